/*
 * Compares the real spherical harmonics, the Legendre functions, the factorials and the grid
 * condition numbers with reference values. These come from closed-form sums, known values at
 * special directions, and the singular values of a Gram matrix built in the test. Directions start
 * as azimuth and elevation pairs in degrees and are converted for the routines that take radians.
 * Harmonic and Legendre outputs are read with one row per harmonic or per m, and one column per
 * direction or point.
 */
#include "spatial/spherical_harmonics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/linalg_decompose.h"
#include "core/matmul.h"
#include "data/direction_grids.h"
#include "support/closed_form_harmonics.h"

namespace {

constexpr int kMaxOrder = 7;
constexpr double kDegToRad = std::numbers::pi / 180.0;

// Directions that reach the poles, the horizon, both hemispheres and every quadrant of azimuth.
const std::vector<float> kDirsDeg = {0, 0, 90, 0, -90, 0, 180, 0, 0, 90, 0, -90, 37, 21, -123, -48, 171, 66, -5, -3};

int count() {
    return static_cast<int>(kDirsDeg.size() / 2);
}

// Turns each (azimuth, elevation) pair in degrees into (azimuth, inclination) in radians, with
// inclination measured down from the upper pole: elevation 90 becomes 0, elevation 0 becomes pi/2
// and -90 becomes pi. The vector must hold whole pairs, because each step handles two entries.
std::vector<float> to_radians_inclination(const std::vector<float>& dirsDeg) {
    std::vector<float> rad(dirsDeg.size());
    for (std::size_t i = 0; i < dirsDeg.size(); i += 2) {
        rad[i] = static_cast<float>(dirsDeg[i] * kDegToRad);
        rad[i + 1] = static_cast<float>(std::numbers::pi / 2 - dirsDeg[i + 1] * kDegToRad);
    }
    return rad;
}

using Routine = void (*)(int, const float*, int, float*);

struct RealCase {
    const char* name;
    Routine routine;
    bool radians;
    double scale;  // closed-form N3D times this
};

class RealHarmonics : public testing::TestWithParam<RealCase> {};

TEST_P(RealHarmonics, MatchTheExplicitSumsUpToOrderSeven) {
    const RealCase& c = GetParam();
    const std::vector<float> dirs = c.radians ? to_radians_inclination(kDirsDeg) : kDirsDeg;
    // -99 lies far outside the range of the harmonics up to order 7, so an entry that the routine
    // leaves unwritten fails the comparison below.
    std::vector<float> Y(sh_count(kMaxOrder) * count(), -99.0f);
    c.routine(kMaxOrder, dirs.data(), count(), Y.data());
    for (int d = 0; d < count(); ++d) {
        const std::vector<double> expected =
            closed_form::acn(kMaxOrder, kDirsDeg[2 * d], kDirsDeg[2 * d + 1], closed_form::n3d);
        for (int q = 0; q < sh_count(kMaxOrder); ++q) {
            // The tolerance is absolute for expected values up to 1 and relative above that, so an
            // expected 3 allows 6e-5. The factor c.scale holds the orthonormal routines to the
            // same relative accuracy as the N3D ones.
            EXPECT_NEAR(Y[q * count() + d], expected[q] * c.scale,
                        2e-5 * c.scale * std::max(1.0, std::fabs(expected[q])))
                << c.name << " q " << q << " direction " << d;
        }
    }
}

const double kOrthonormalScale = 1.0 / std::sqrt(4.0 * std::numbers::pi);

INSTANTIATE_TEST_SUITE_P(AllFour, RealHarmonics,
                         testing::Values(RealCase{"n3d", sh_real_n3d, false, 1.0},
                                         RealCase{"n3d_recursive", sh_real_n3d_recursive, false, 1.0},
                                         RealCase{"orthonormal", sh_real_orthonormal, true, kOrthonormalScale},
                                         RealCase{"orthonormal_recursive", sh_real_orthonormal_recursive, true,
                                                  kOrthonormalScale}),
                         [](const testing::TestParamInfo<RealCase>& p) { return std::string(p.param.name); });

TEST(RealHarmonics, FirstOrderAheadAndAbove) {
    const float ahead[] = {0, 0};
    const float above[] = {0, 90};
    float y[4];
    // The four outputs are the constant, then the harmonics along Y, Z and X. Straight ahead is
    // the X axis, so only y[0] and y[3] are nonzero; for the direction above, the sqrt(3) moves to
    // y[2].
    sh_real_n3d(1, ahead, 1, y);
    EXPECT_FLOAT_EQ(y[0], 1.0f);
    EXPECT_NEAR(y[1], 0.0f, 1e-7);
    EXPECT_NEAR(y[2], 0.0f, 1e-7);
    EXPECT_FLOAT_EQ(y[3], std::sqrt(3.0f));
    sh_real_n3d_recursive(1, above, 1, y);
    EXPECT_NEAR(y[1], 0.0f, 1e-6);
    EXPECT_FLOAT_EQ(y[2], std::sqrt(3.0f));
    EXPECT_NEAR(y[3], 0.0f, 1e-6);
}

TEST(RealHarmonics, NoDirectionsWritesNothing) {
    float y[4] = {5, 5, 5, 5};
    const float dir[] = {10, 10};
    sh_real_n3d(1, dir, 0, y);
    sh_real_n3d_recursive(1, dir, 0, y);
    sh_real_orthonormal(1, dir, 0, y);
    sh_real_orthonormal_recursive(1, dir, 0, y);
    for (float v : y) EXPECT_EQ(v, 5.0f);
}

TEST(Legendre, MatchesTheExplicitSumWithThePhase) {
    const std::vector<double> x = {-0.93, -0.5, 0.0, 0.31, 0.77, 0.999};
    const int nPts = static_cast<int>(x.size());
    for (int n = 0; n <= 9; ++n) {
        std::vector<double> P((n + 1) * nPts);
        sh_legendre(n, x.data(), nPts, P.data());
        for (int m = 0; m <= n; ++m) {
            for (int k = 0; k < nPts; ++k) {
                // sh_legendre includes the factor (-1)^m and the closed form leaves it out, so odd
                // m changes sign here. The recursion test further down compares without this
                // factor.
                const double expected = ((m % 2) ? -1.0 : 1.0) * static_cast<double>(closed_form::legendre(n, m, x[k]));
                EXPECT_NEAR(P[m * nPts + k], expected, 1e-9 * std::max(1.0, std::fabs(expected)))
                    << "n " << n << " m " << m << " x " << x[k];
            }
        }
    }
}

TEST(Legendre, AtThePoles) {
    const double x[] = {1.0, -1.0};
    for (int n = 0; n <= 7; ++n) {
        std::vector<double> P((n + 1) * 2);
        sh_legendre(n, x, 2, P.data());
        EXPECT_DOUBLE_EQ(P[0], 1.0) << n;
        EXPECT_DOUBLE_EQ(P[1], (n % 2) ? -1.0 : 1.0) << n;
        for (int m = 1; m <= n; ++m) {
            EXPECT_LT(std::fabs(P[m * 2]), 1e-18) << n << " " << m;
            EXPECT_LT(std::fabs(P[m * 2 + 1]), 1e-18) << n << " " << m;
        }
    }
}

TEST(Legendre, RecursionStepsChainFromDegreeZero) {
    const std::vector<float> x = {-1.0f, -0.6f, 0.0f, 0.25f, 0.9f, 1.0f};
    const int nPts = static_cast<int>(x.size());
    // Degree 0 has no predecessor and degree 1 has only one, so the first steps receive the data()
    // of empty vectors, which may be null. From degree 1 on, previous holds n rows.
    std::vector<float> beforePrevious, previous, current;
    for (int n = 0; n <= kMaxOrder; ++n) {
        current.assign((n + 1) * nPts, 0.0f);
        sh_legendre_recur_step(n, x.data(), nPts, previous.data(), beforePrevious.data(), current.data());
        for (int m = 0; m <= n; ++m) {
            for (int k = 0; k < nPts; ++k) {
                const double expected = static_cast<double>(closed_form::legendre(n, m, x[k]));
                EXPECT_NEAR(current[m * nPts + k], expected, 2e-6 * std::max(1.0, std::fabs(expected)))
                    << "n " << n << " m " << m << " x " << x[k];
            }
        }
        // This copy must come first: once previous is overwritten, the degree n - 1 values that
        // the next step needs are gone.
        beforePrevious = previous;
        previous = current;
    }
}

TEST(Factorial, TableAndProductAgree) {
    EXPECT_EQ(factorial_f64(0), 1.0);
    EXPECT_EQ(factorial_f64(14), 87178291200.0);
    EXPECT_EQ(factorial_f64(15), 1307674368000.0);
    // 20! still fits a double exactly, since its 18 factors of two leave an odd part below 2^53,
    // so an exact comparison works.
    EXPECT_EQ(factorial_f64(20), 2432902008176640000.0);
}

}  // namespace

namespace {

std::vector<float> tdesign_rad(int degree) {
    std::vector<float> deg(tdesign_dirs_deg_table[degree],
                           tdesign_dirs_deg_table[degree] + 2 * tdesign_npoints[degree]);
    return to_radians_inclination(deg);
}

// The Gram matrix of order k integrates products of two harmonics, which reach degree 2k. A design
// of degree 7 is exact up to k = 3 (degree 6), while k = 4 needs degree 8 and its condition number
// rises. Equal weights scale all singular values alike, so the ratios match the unweighted ones.
TEST(GridConditionNumbers, ADesignOfDegreeTwoKSamplesOrderKPerfectly) {
    const std::vector<float> dirs = tdesign_rad(7);  // 24 points
    const int n = static_cast<int>(dirs.size() / 2);
    const std::vector<float> weights(n, static_cast<float>(4.0 * std::numbers::pi / n));
    for (const float* w : {static_cast<const float*>(nullptr), weights.data()}) {
        float cond[6];
        sh_grid_condition_numbers(5, dirs.data(), n, w, cond);
        for (int k = 0; k <= 3; ++k) EXPECT_NEAR(cond[k], 1.0f, 1e-3f) << k;
        EXPECT_GT(cond[4], 1.5f);
        EXPECT_GT(cond[5], cond[4]);
    }
}

TEST(GridConditionNumbers, EqualTheSingularValueRatiosOfEachOrdersOwnGramMatrix) {
    // An uneven grid with uneven weights, against the definition: the SVD of Yk W Ykt formed for each order.
    constexpr int order = 4, n = 40;
    std::vector<float> deg, weights;
    for (int i = 0; i < n; ++i) {
        deg.insert(deg.end(), {37.0f * i, -80.0f + 4.1f * i});
        weights.push_back(0.2f + 0.03f * static_cast<float>(i % 7));
    }
    const std::vector<float> dirs = to_radians_inclination(deg);
    for (const float* w : {static_cast<const float*>(nullptr), static_cast<const float*>(weights.data())}) {
        float cond[order + 1];
        sh_grid_condition_numbers(order, dirs.data(), n, w, cond);
        for (int k = 0; k <= order; ++k) {
            const int nk = (k + 1) * (k + 1);
            std::vector<float> Y(static_cast<std::size_t>(nk) * n), YW, G(static_cast<std::size_t>(nk) * nk), s(nk);
            sh_real_orthonormal(k, dirs.data(), n, Y.data());
            YW = Y;
            for (int q = 0; q < nk; ++q)
                for (int d = 0; d < n; ++d) YW[static_cast<std::size_t>(q) * n + d] *= w ? w[d] : 1.0f;
            mat_mul_f32(mat_op::none, mat_op::transpose, nk, nk, n, 1.0f, YW.data(), n, Y.data(), n, 0.0f, G.data(),
                        nk);
            linalg_svd_f32(nullptr, G.data(), nk, nk, nullptr, nullptr, nullptr, s.data());
            const auto [smallest, largest] = std::minmax_element(s.begin(), s.end());
            // The small constant keeps the ratio finite when the smallest singular value is 0, and
            // hardly changes it for a well-conditioned matrix.
            const float expected = *largest / (*smallest + 2.23e-7f);
            EXPECT_NEAR(cond[k], expected, 1e-3f * expected) << "order " << k << (w ? ", weighted" : "");
        }
    }
}

// By the definition in the test above, the order-1 Gram matrix of this ring is diagonal: 12 / (4
// pi) = 0.955 for the constant, 1.432 for X and Y, and nearly 0 for Z, so the ratio becomes huge.
TEST(GridConditionNumbers, AHorizontalRingCannotSeeHeight) {
    std::vector<float> ring;
    for (int i = 0; i < 12; ++i) ring.insert(ring.end(), {30.0f * i, 0.0f});
    const std::vector<float> dirs = to_radians_inclination(ring);
    float cond[2];
    sh_grid_condition_numbers(1, dirs.data(), 12, nullptr, cond);
    EXPECT_NEAR(cond[0], 1.0f, 1e-5f);
    EXPECT_GT(cond[1], 1e5f);  // the Z harmonic vanishes on the horizon
}

}  // namespace

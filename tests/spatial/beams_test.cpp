/*
 * Checks beam weights, their steering, the sector pattern sets and the quadrature weights of a
 * grid. Axisymmetric weights are turned into coefficients for a look direction, and the value of
 * those coefficients at another direction is compared with a Legendre sum that needs only the
 * angle between the two. Velocity patterns must equal the same beam multiplied by x, y or z.
 * Sector sets are then compared with individually steered beams, up to the scale that the call
 * returns.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "data/direction_grids.h"
#include "spatial/beams.h"
#include "spatial/spherical_harmonics.h"

namespace {

using c32 = std::complex<float>;

// The axisymmetric pattern sum_n w_n sqrt((2n+1)/4pi) P_n(cos angle), with P_n from the standard library.
double pattern(const std::vector<float>& w, double cosAngle) {
    // On axis P_n is 1 for every degree. For the first-order cardioid both terms have the factor
    // 0.5, giving 0.5 + 0.5 cos: 1 in front and 0 at the back.
    double sum = 0.0;
    for (int n = 0; n < static_cast<int>(w.size()); ++n)
        sum += w[n] * std::sqrt((2 * n + 1) / (4 * std::numbers::pi)) * std::legendre(n, cosAngle);
    return sum;
}

struct Direction {
    float azimuth, inclination;
    double x() const { return std::sin(inclination) * std::cos(azimuth); }
    double y() const { return std::sin(inclination) * std::sin(azimuth); }
    double z() const { return std::cos(inclination); }
    // Both are unit vectors, so this is the cosine of the angle between them, the argument that
    // pattern takes.
    double dot(const Direction& o) const { return x() * o.x() + y() * o.y() + z() * o.z(); }
};

// Real coefficients evaluated at a direction.
double evaluate(int N, const float* coefficients, int stride, const Direction& d) {
    // The stride lets the same sum read interleaved sets: with stride 3, coefficient q of one axis
    // lies at 3q from the pointer passed in.
    std::vector<float> Y((N + 1) * (N + 1));
    const float dir[2] = {d.azimuth, d.inclination};
    sh_real_orthonormal(N, dir, 1, Y.data());
    double sum = 0.0;
    for (int q = 0; q < (N + 1) * (N + 1); ++q) sum += coefficients[q * stride] * Y[q];
    return sum;
}

}  // namespace

TEST(BeamWeights, ClosedFormsAtFirstOrderAndUnitOnAxisMaxRe) {
    std::vector<float> w(2);
    beam_cardioid_weights(1, w.data());
    EXPECT_NEAR(w[0], std::sqrt(4 * std::numbers::pi) / 2, 1e-5);
    EXPECT_NEAR(w[1], std::sqrt(12 * std::numbers::pi) / 6, 1e-5);
    beam_hypercardioid_weights(1, w.data());
    // These weights amount to 0.25 + 0.75 cos, again 1 on axis.
    EXPECT_NEAR(w[0], std::sqrt(4 * std::numbers::pi) / 4, 1e-5);
    EXPECT_NEAR(w[1], std::sqrt(12 * std::numbers::pi) / 4, 1e-5);
    beam_max_re_weights(1, w.data());
    EXPECT_NEAR(w[0], 1.302, 1e-3);
    EXPECT_NEAR(w[1], 1.295, 1e-3);
    for (int N = 1; N <= 7; ++N) {
        std::vector<float> m(N + 1), c(N + 1);
        beam_max_re_weights(N, m.data());
        beam_cardioid_weights(N, c.data());
        EXPECT_NEAR(pattern(m, 1.0), 1.0, 1e-5) << "max-rE on axis, order " << N;
        EXPECT_NEAR(pattern(c, -1.0), 0.0, 1e-5) << "cardioid null at the back, order " << N;
    }
}

TEST(BeamSteering, SteeredPatternsDependOnTheAngleToTheLookDirectionAlone) {
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> az(-3.1f, 3.1f), incl(0.05f, 3.1f);
    const int N = 4, nSH = 25;
    std::vector<float> w(N + 1);
    beam_max_re_weights(N, w.data());
    for (int trial = 0; trial < 10; ++trial) {
        const Direction look{az(rng), incl(rng)}, at{az(rng), incl(rng)};
        std::vector<float> real(nSH);
        // The inclination comes before the azimuth here, whereas beam_velocity_rotate_real below
        // takes the azimuth first and then the elevation. All are floats, so a swap would compile
        // without complaint.
        beam_rotate_real(N, w.data(), look.inclination, look.azimuth, real.data());
        EXPECT_NEAR(evaluate(N, real.data(), 1, at), pattern(w, look.dot(at)), 1e-4);
        std::vector<c32> complex(nSH);
        beam_rotate_complex(N, w.data(), look.inclination, look.azimuth, complex.data());
        EXPECT_NEAR(complex[0].real(), w[0], 1e-5) << "degree 0 does not turn";
    }
}

TEST(BeamSteering, VelocityPatternsAreTheBeamTimesEachAxis) {
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> az(-3.1f, 3.1f), incl(0.05f, 3.1f);
    for (int N : {1, 3}) {
        // Multiplying by x, y or z raises the degree by one, so the output has the size of order N
        // + 1: 4 coefficients become 9 for N = 1, and 16 become 25 for N = 3.
        const int nIn = (N + 1) * (N + 1), nOut = (N + 2) * (N + 2);
        std::vector<c32> A(nOut * nIn * 3);
        beam_velocity_coeff_matrix(N, A.data());
        std::vector<float> w(N + 1), v(nOut * 3);
        beam_cardioid_weights(N, w.data());
        const Direction look{az(rng), incl(rng)};
        beam_velocity_rotate_real(N, w.data(), look.azimuth, 1.5707964f - look.inclination, A.data(), v.data());
        for (int trial = 0; trial < 8; ++trial) {
            const Direction at{az(rng), incl(rng)};
            const double beam = pattern(w, look.dot(at));
            // The three axes are interleaved, so the start offset 0, 1 or 2 picks the axis and the
            // stride of 3 steps through its coefficients.
            EXPECT_NEAR(evaluate(N + 1, &v[0], 3, at), at.x() * beam, 1e-4) << "x, order " << N;
            EXPECT_NEAR(evaluate(N + 1, &v[1], 3, at), at.y() * beam, 1e-4) << "y, order " << N;
            EXPECT_NEAR(evaluate(N + 1, &v[2], 3, at), at.z() * beam, 1e-4) << "z, order " << N;
        }
    }
}

TEST(BeamSectors, PatternSetsAndTheirScales) {
    const float sectors[4] = {30, 10, -120, -20};
    float first[16];
    // At order 0 one set of four patterns with four coefficients each is expected, even though two
    // sectors are passed, and no velocity matrix is needed. The first pattern is sqrt(4 pi) on
    // degree 0, which is 1 in all directions. The others put sqrt(4 pi / 3) on harmonics 3, 1 and
    // 2, which gives plain x, y and z.
    EXPECT_EQ(beam_sector_patterns(0, nullptr, 2, sectors, 2, first), 1.0f);
    const float expected[16] = {3.5449078f, 0, 0, 0, 0, 0, 0, 2.0466535f, 0, 2.0466535f, 0, 0, 0, 0, 2.0466535f, 0};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(first[i], expected[i]) << i;

    const int N = 2, nIn = 9, nOut = 16;
    std::vector<c32> A(nOut * nIn * 3);
    beam_velocity_coeff_matrix(N, A.data());
    // Per sector there are four patterns of nOut coefficients, the beam first and then its x, y
    // and z versions.
    std::vector<float> out(2 * 4 * nOut), normalised(out.size());
    EXPECT_FLOAT_EQ(beam_sector_patterns(N, A.data(), BEAM_MAX_RE, sectors, 2, out.data()), 1.5f);
    std::vector<float> w(N + 1), steered(nIn);
    beam_max_re_weights(N, w.data());
    // Steers the second sector by hand: azimuth -120 and elevation -20, that is, an inclination of
    // 110 degrees. Its beam starts at 4 * nOut, after the first sector's four patterns, and is
    // zero from coefficient 9 on, because the beam itself is only of order 2.
    beam_rotate_real(N, w.data(), 1.5707964f + 20 * 3.1415927f / 180, -120 * 3.1415927f / 180, steered.data());
    for (int q = 0; q < nOut; ++q) EXPECT_NEAR(out[4 * nOut + q], q < nIn ? 1.5f * steered[q] : 0.0f, 1e-5f);

    float energy = 0;
    for (float v : w) energy += v * v;
    // The harmonics are orthonormal, so the sum of squared weights is the beam's energy over the
    // sphere, and b is 4 pi divided by it.
    const float b = 12.566371f / energy;
    EXPECT_NEAR(beam_sector_patterns_normalised(N, A.data(), BEAM_MAX_RE, sectors, 2, normalised.data()), b / 2, 1e-5f);
    // Dividing by 1.5 takes off the first call's scale, leaving the bare patterns; the normalised
    // call scales those by the root of the b / 2 it returns.
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(normalised[i], out[i] / 1.5f * std::sqrt(b / 2), 1e-5f);
    // The same b / 2 in closed form for N = 2: the hypercardioid has b = (N + 1)^2 = 9, and the
    // cardioid below has b = 2N + 1 = 5.
    EXPECT_FLOAT_EQ(beam_sector_patterns_normalised(N, A.data(), BEAM_HYPERCARDIOID, sectors, 2, normalised.data()),
                    4.5f);
    EXPECT_FLOAT_EQ(beam_sector_patterns_normalised(N, A.data(), BEAM_CARDIOID, sectors, 2, normalised.data()), 2.5f);

    // The buffer still holds the max-rE patterns, so the zeros must really be written, not merely
    // left in place.
    EXPECT_EQ(beam_sector_patterns(N, A.data(), 7, sectors, 2, out.data()), 0.0f) << "no weights for type 7";
    for (float v : out) EXPECT_EQ(v, 0.0f);
}

TEST(QuadratureWeights, DesignOfDegreeSevenIntegratesOrderThree) {
    const int n = tdesign_npoints[7];
    std::vector<float> rad(2 * n);
    for (int i = 0; i < n; ++i) {
        rad[2 * i] = tdesign_dirs_deg_table[7][2 * i] * 3.1415927f / 180;
        rad[2 * i + 1] = 1.5707964f - tdesign_dirs_deg_table[7][2 * i + 1] * 3.1415927f / 180;
    }
    std::vector<float> w(n);
    // Checking order N integrates products of two harmonics up to degree 2N. Order 3 needs degree
    // 6, which a design of degree 7 covers with equal weights; order 4 would need 8, which is
    // where the search with -1 ends.
    EXPECT_EQ(sh_grid_quadrature_weights(rad.data(), n, 3, w.data()), 3);
    for (float v : w) EXPECT_NEAR(v, 4 * std::numbers::pi / n, 1e-4);
    EXPECT_EQ(sh_grid_quadrature_weights(rad.data(), n, -1, w.data()), 3) << "the search stops where order 4 fails";
}

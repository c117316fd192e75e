#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <vector>

#include "data/direction_grids.h"

namespace {

constexpr double kDegToRad = std::numbers::pi / 180.0;
constexpr double kRadToDeg = 180.0 / std::numbers::pi;

struct Unit {
    double x, y, z;
};

Unit unit_vector(double azimuth_deg, double elevation_deg) {
    const double az = azimuth_deg * kDegToRad, el = elevation_deg * kDegToRad;
    return {std::cos(el) * std::cos(az), std::cos(el) * std::sin(az), std::sin(el)};
}

std::vector<Unit> unit_vectors(const float* dirs, int count) {
    std::vector<Unit> out;
    for (int i = 0; i < count; ++i) out.push_back(unit_vector(dirs[2 * i], dirs[2 * i + 1]));
    return out;
}

double dot(Unit a, Unit b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Largest magnitude of the mean over the set of a real N3D harmonic of degree 1..degree. Fully normalised
// associated Legendre recurrences, so that degree 100 stays exact in double precision.
double worst_harmonic_mean(const std::vector<Unit>& points, int degree) {
    const int nsh = (degree + 1) * (degree + 1);
    std::vector<double> sums(nsh, 0.0);
    for (Unit p : points) {
        const double z = p.z, s = std::hypot(p.x, p.y), phi = std::atan2(p.y, p.x);
        double pmm = 1.0;
        for (int m = 0; m <= degree; ++m) {
            if (m > 0) pmm *= std::sqrt((2.0 * m + 1) / (2.0 * m)) * s;
            const double c = m > 0 ? std::numbers::sqrt2 * std::cos(m * phi) : 1.0;
            const double sn = std::numbers::sqrt2 * std::sin(m * phi);
            double prev = 0.0, cur = pmm;
            for (int n = m; n <= degree; ++n) {
                if (n == m + 1) {
                    prev = cur;
                    cur = std::sqrt(2.0 * m + 3) * z * pmm;
                } else if (n > m + 1) {
                    const double a = std::sqrt((4.0 * n * n - 1) / (1.0 * n * n - 1.0 * m * m));
                    const double b = std::sqrt(((n - 1.0) * (n - 1.0) - 1.0 * m * m) / (4.0 * (n - 1) * (n - 1) - 1));
                    const double next = a * (z * cur - b * prev);
                    prev = cur;
                    cur = next;
                }
                sums[n * n + n + m] += cur * c;
                if (m > 0) sums[n * n + n - m] += cur * sn;
            }
        }
    }
    double worst = 0.0;
    for (int q = 1; q < nsh; ++q) worst = std::max(worst, std::abs(sums[q]) / points.size());
    return worst;
}

double min_separation_deg(const std::vector<Unit>& points) {
    double closest = -1.0;
    for (size_t i = 0; i < points.size(); ++i)
        for (size_t j = i + 1; j < points.size(); ++j) closest = std::max(closest, dot(points[i], points[j]));
    return std::acos(std::min(closest, 1.0)) * kRadToDeg;
}

// The covering radius is reached at a vertex of the spherical Voronoi diagram: the centre of a circle through
// three set points with no set point inside it. Every triple is tried, both centres of its circle.
double covering_radius_deg(const std::vector<Unit>& p) {
    const size_t n = p.size();
    double worst_cos = 1.0;
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            for (size_t k = j + 1; k < n; ++k) {
                const Unit u{p[j].x - p[i].x, p[j].y - p[i].y, p[j].z - p[i].z};
                const Unit v{p[k].x - p[i].x, p[k].y - p[i].y, p[k].z - p[i].z};
                Unit c{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
                const double len = std::sqrt(dot(c, c));
                if (len < 1e-12) continue;
                for (double sign : {1.0, -1.0}) {
                    const Unit centre{sign * c.x / len, sign * c.y / len, sign * c.z / len};
                    const double r = dot(centre, p[i]);
                    const bool empty =
                        std::none_of(p.begin(), p.end(), [&](Unit q) { return dot(centre, q) > r + 1e-9; });
                    if (empty) worst_cos = std::min(worst_cos, r);
                }
            }
    return std::acos(worst_cos) * kRadToDeg;
}

void expect_rows(std::span<const float> dirs, const std::vector<std::array<float, 2>>& rows) {
    ASSERT_GE(dirs.size(), 2 * rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_FLOAT_EQ(dirs[2 * i], rows[i][0]) << "row " << i;
        EXPECT_FLOAT_EQ(dirs[2 * i + 1], rows[i][1]) << "row " << i;
    }
}

}  // namespace

TEST(Tdesigns, EveryHarmonicOfTheDegreeAveragesToZeroOverDistinctPoints) {
    for (int t = 1; t <= kTdesignMaxDegree; ++t) {
        ASSERT_NE(tdesign_dirs_deg_table[t], nullptr) << "degree " << t;
        const auto points = unit_vectors(tdesign_dirs_deg_table[t], tdesign_npoints[t]);
        EXPECT_LT(worst_harmonic_mean(points, t), 1e-5) << "degree " << t;
        EXPECT_GT(min_separation_deg(points), 1.0) << "degree " << t;
    }
}

TEST(Tdesigns, LargeDesignsAverageEveryHarmonicOfTheirDegreeToZero) {
    const auto d480 = unit_vectors(tdesign480_dirs_deg[0], 480);
    EXPECT_LT(worst_harmonic_mean(d480, 30), 1e-5);
    EXPECT_GT(min_separation_deg(d480), 1.0);
    const auto d5100 = unit_vectors(tdesign5100_dirs_deg[0], 5100);
    EXPECT_LT(worst_harmonic_mean(d5100, 100), 1e-5);
    EXPECT_GT(min_separation_deg(d5100), 1.0);
}

TEST(Tdesigns, NoSetIsADesignOfOneDegreeMore) {
    // Guards the means test against a harmonic recurrence that vanishes everywhere: one degree past each set's
    // own, the means are far from zero. Degrees 4 and 6 are designs of 5 and 7, so they are skipped.
    for (int t : {1, 2, 3, 5, 7, 8, 9, 10, 12, 16, 21}) {
        const auto points = unit_vectors(tdesign_dirs_deg_table[t], tdesign_npoints[t]);
        EXPECT_GT(worst_harmonic_mean(points, t + 1), 1e-3) << "degree " << t;
    }
}

TEST(Tdesigns, DegreesFiveAndSevenShareTheSetsBelowThemAndTheClassicalSetsAreKept) {
    EXPECT_EQ(tdesign_dirs_deg_table[0], nullptr);
    EXPECT_EQ(tdesign_dirs_deg_table[5], tdesign_dirs_deg_table[4]);
    EXPECT_EQ(tdesign_dirs_deg_table[7], tdesign_dirs_deg_table[6]);
    expect_rows({tdesign_dirs_deg_table[1], 4}, {{0, 0}, {180, 0}});
    expect_rows({tdesign_dirs_deg_table[2], 8},
                {{45, 35.26439f}, {-45, -35.26439f}, {135, -35.26439f}, {-135, 35.26439f}});
    expect_rows({tdesign_dirs_deg_table[3], 12}, {{0, 0}, {180, 0}, {90, 0}, {-90, 0}, {0, 90}, {0, -90}});
    expect_rows({tdesign_dirs_deg_table[4], 24}, {{0, -31.717474f}, {-58.282524f, 0}, {-90, 58.282524f}});
    expect_rows({tdesign_dirs_deg_table[6], 48}, {{26.001167f, 15.464151f}, {-26.001167f, -15.464151f}});
    expect_rows({tdesign_dirs_deg_table[6] + 46, 2}, {{-122.25446f, -60.025383f}});
}

TEST(Coverings, RadiiMatchTheKnownOnesAndNeverGrowWithThePointCount) {
    const std::vector<std::pair<int, double>> known = {{4, 70.53}, {5, 63.44},  {6, 54.74},  {7, 51.03}, {8, 48.14},
                                                       {9, 45.88}, {10, 42.31}, {12, 37.38}, {16, 32.90}};
    for (int n = 0; n < kCoveringMinPoints; ++n) EXPECT_EQ(covering_dirs_deg_table[n], nullptr);
    std::vector<double> radius(kCoveringMaxPoints + 1, 180.0);
    for (int n = kCoveringMinPoints; n <= kCoveringMaxPoints; ++n) {
        ASSERT_NE(covering_dirs_deg_table[n], nullptr) << n << " points";
        radius[n] = covering_radius_deg(unit_vectors(covering_dirs_deg_table[n], n));
        EXPECT_LE(radius[n], radius[n - 1] + 1e-4) << n << " points";
    }
    for (auto [n, expected] : known) EXPECT_NEAR(radius[n], expected, 0.1) << n << " points";
    // A covering of n points cannot beat the bound of n equal caps covering the sphere's area without overlap.
    for (int n = kCoveringMinPoints; n <= kCoveringMaxPoints; ++n)
        EXPECT_GT(radius[n], std::acos(1.0 - 2.0 / n) * kRadToDeg) << n << " points";
}

/*
 * Checks the Wigner 3j symbols, the Gaunt table and the recurrence matrices of the spherical
 * harmonics against independent mathematics. The 3j symbols are held to closed forms and their
 * orthogonality sum, the Gaunt table to a numerical integral over a spherical design. The
 * recurrence diagonals are multiplied with harmonics evaluated at one direction and must reproduce
 * cos and sin of the inclination times the harmonic. Harmonics are indexed by n^2 + n + m
 * throughout.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "data/direction_grids.h"
#include "spatial/angular_momentum.h"
#include "spatial/sh_complex.h"

namespace {

using c32 = std::complex<float>;

// Degree n starts at n^2 with m = -n, so (2, -1) is 4 + 2 - 1 = 5.
int acn(int n, int m) {
    return n * n + n + m;
}

}  // namespace

TEST(Wigner3j, KnownValuesSelectionRulesAndOrthogonality) {
    EXPECT_NEAR(sh_wigner_3j(1, 1, 0, 0, 0, 0), -1.0 / std::sqrt(3.0), 1e-6);
    EXPECT_NEAR(sh_wigner_3j(1, 1, 2, 0, 0, 0), std::sqrt(2.0 / 15.0), 1e-6);
    EXPECT_NEAR(sh_wigner_3j(2, 2, 2, 0, 0, 0), -std::sqrt(2.0 / 35.0), 1e-6);
    EXPECT_NEAR(sh_wigner_3j(1, 1, 1, 1, -1, 0), 1.0 / std::sqrt(6.0), 1e-6);
    // These three are compared exactly: a broken selection rule has to give a true zero, not a
    // small remainder.
    EXPECT_EQ(sh_wigner_3j(1, 1, 1, 1, 1, 0), 0.0f) << "m1 + m2 + m3 != 0";
    EXPECT_EQ(sh_wigner_3j(1, 1, 3, 0, 0, 0), 0.0f) << "triangle rule";
    EXPECT_EQ(sh_wigner_3j(1, 2, 2, 2, -2, 0), 0.0f) << "|m1| > j1";

    // sum over m1, m2 of (2 j3 + 1) W(j1 j2 j3; m1 m2 m3) W(j1 j2 j3'; m1 m2 m3') = delta
    const int j1 = 3, j2 = 2;
    // The triangle rule allows j3 from |3 - 2| = 1 to 3 + 2 = 5, and m3 = 1 is valid for each of
    // them. The loops run over all m1 and m2, since terms with m1 + m2 other than 1 are zero and
    // add nothing.
    for (int j3 = 1; j3 <= 5; ++j3)
        for (int j3b = 1; j3b <= 5; ++j3b) {
            const int m3 = 1;
            double sum = 0.0;
            for (int m1 = -j1; m1 <= j1; ++m1)
                for (int m2 = -j2; m2 <= j2; ++m2)
                    sum += (2 * j3 + 1) * double(sh_wigner_3j(j1, j2, j3, m1, m2, -m3)) *
                           sh_wigner_3j(j1, j2, j3b, m1, m2, -m3);
            EXPECT_NEAR(sum, j3 == j3b ? 1.0 : 0.0, 1e-5) << j3 << " " << j3b;
        }
}

TEST(Gaunt, TableIsTheIntegralOfTwoHarmonicsAgainstAThird) {
    // A design of degree 21 integrates the products (degree <= 2 + 1 + 3) exactly.
    const int N1 = 2, N2 = 1, N = 3, n1 = 9, n2 = 4, n3 = 16;
    // Indexed as [q1][q2][q], with q running fastest; 9, 4 and 16 are the harmonic counts of
    // orders 2, 1 and 3.
    std::vector<float> G(n1 * n2 * n3);
    sh_gaunt_table(N1, N2, N, G.data());
    const int nGrid = tdesign_npoints[21];
    std::vector<float> rad(2 * nGrid);
    for (int g = 0; g < nGrid; ++g) {
        // The design stores azimuth and elevation in degrees, while the harmonics take azimuth and
        // inclination in radians, hence the subtraction from pi / 2.
        rad[2 * g] = tdesign_dirs_deg_table[21][2 * g] * 3.14159265f / 180;
        rad[2 * g + 1] = 1.57079633f - tdesign_dirs_deg_table[21][2 * g + 1] * 3.14159265f / 180;
    }
    // One order-3 evaluation serves all three factors, because the harmonics of orders 1 and 2 are
    // its first 4 and 9 rows.
    std::vector<c32> Y(n3 * nGrid);
    sh_complex_orthonormal(N, rad.data(), nGrid, Y.data());
    for (int q1 = 0; q1 < n1; ++q1)
        for (int q2 = 0; q2 < n2; ++q2)
            for (int q = 0; q < n3; ++q) {
                std::complex<double> integral = 0;
                for (int g = 0; g < nGrid; ++g)
                    integral += std::complex<double>(Y[q1 * nGrid + g]) * std::complex<double>(Y[q2 * nGrid + g]) *
                                std::conj(std::complex<double>(Y[q * nGrid + g]));
                // Points of a spherical design weigh the same, so the sum only needs the share of
                // the sphere per point, 4 pi / nGrid.
                integral *= 4 * std::numbers::pi / nGrid;
                ASSERT_NEAR(G[(q1 * n2 + q2) * n3 + q], integral.real(), 2e-5) << q1 << " " << q2 << " " << q;
                ASSERT_NEAR(integral.imag(), 0.0, 2e-5);
            }
}

TEST(Recurrences, DiagonalsAndIndexPairsGiveTheHarmonicRecurrences) {
    // cos(incl) Y_n^m = z(n+1, m) Y_{n+1}^m + z(n, m) Y_{n-1}^m and
    // sin(incl) e^(i az) Y_n^m = -xy(n+1, -m-1) Y_{n+1}^{m+1} + xy(n, m) Y_{n-1}^{m+1}, for n < K.
    const int K = 4, size = K * K, N = K;
    const float dir[2] = {0.7f, 1.1f};  // azimuth, inclination
    // Harmonics go up to degree 4, one beyond the matrices, because the upward terms of n = 3
    // reach n + 1 = 4.
    std::vector<c32> Y((N + 1) * (N + 1));
    sh_complex_orthonormal(N, dir, 1, Y.data());
    std::vector<double> up(size * size), down(size * size), xyUp(size * size), xyDown(size * size);
    sh_recur_diag_z(K, 1, 0, up.data());
    sh_recur_diag_z(K, 0, 0, down.data());
    sh_recur_diag_xy(K, 0, 1, -1, xyUp.data());
    sh_recur_diag_xy(K, 1, 0, 0, xyDown.data());
    std::vector<int> first(size), second(size);
    const int upPairs = sh_recur_index_pairs(K, 1, 0, first.data(), second.data());
    EXPECT_EQ(upPairs, size) << "every (n, m) has an (n + 1, m)";
    for (int p = 0; p < upPairs; ++p) {
        // Recovers (n, m) from the index: 6 gives n = 2 and m = 6 - 4 - 2 = 0, whose partner is
        // (3, 0) at 12.
        const int n = static_cast<int>(std::sqrt(first[p])), m = first[p] - n * n - n;
        EXPECT_EQ(second[p], acn(n + 1, m));
    }
    const int downPairs = sh_recur_index_pairs(K, -1, 0, first.data(), second.data());
    // For K = 4 that is 1 + 3 + 5 = 9 pairs, from degrees 1, 2 and 3.
    EXPECT_EQ(downPairs, (K - 1) * (K - 1)) << "only |m| <= n - 1 has an (n - 1, m)";

    const std::complex<double> turn = std::polar(1.0, double(dir[0]));
    for (int n = 0; n < K; ++n)
        for (int m = -n; m <= n; ++m) {
            const int q = acn(n, m);
            // Neighbours with |m| above their degree do not exist and count as zero, which drops
            // their term at the edges of the recurrence.
            auto y = [&](int nn, int mm) {
                return nn >= std::abs(mm) ? std::complex<double>(Y[acn(nn, mm)]) : std::complex<double>(0);
            };
            const std::complex<double> z =
                up[q * size + q] * y(n + 1, m) + (n > 0 ? down[q * size + q] * y(n - 1, m) : 0.0);
            EXPECT_NEAR(std::abs(z - std::cos(double(dir[1])) * y(n, m)), 0.0, 1e-5) << n << " " << m;
            // An entry that is not finite is replaced by 0, because multiplying it by the zero of
            // an absent neighbour would still give NaN and spoil the sum.
            const double below = n > 0 && std::isfinite(xyDown[q * size + q]) ? xyDown[q * size + q] : 0.0;
            const std::complex<double> xy = -xyUp[q * size + q] * y(n + 1, m + 1) + below * y(n - 1, m + 1);
            EXPECT_NEAR(std::abs(xy - std::sin(double(dir[1])) * turn * y(n, m)), 0.0, 1e-5) << n << " " << m;
        }
}

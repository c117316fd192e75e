/*
 * Checks a packed Hermitian eigensolver against LAPACK's hpev driver and against the definition of
 * an eigendecomposition. Random matrices of chosen order and rank are built in full form and
 * packed separately for each solver. The full matrix is kept to test the residual of every
 * eigenpair, and the vectors are tested for orthonormality.
 */
#include "core/hermitian_eigen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "core/lapack_services.h"

namespace {

// Column-major Hermitian matrix: a sum of `rank` random outer products, so that low ranks give the
// clusters of zero eigenvalues that a band covariance has.
std::vector<c32> random_hermitian(int n, int rank, std::mt19937& gen) {
    std::normal_distribution<float> normal;
    std::vector<c32> a(static_cast<std::size_t>(n) * n);
    for (int r = 0; r < rank; ++r) {
        std::vector<c32> x(n);
        for (c32& v : x) v = {normal(gen), normal(gen)};
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) a[j * n + i] += x[i] * std::conj(x[j]);
    }
    return a;
}

// Stores the upper triangle column by column, which puts entry (i, j) at i + j (j + 1) / 2: entry
// (1, 2) lands at 1 + 3 = 4.
std::vector<c32> pack_upper(const std::vector<c32>& a, int n) {
    std::vector<c32> packed;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i <= j; ++i) packed.push_back(a[j * n + i]);
    return packed;
}

TEST(HermitianEigen, DecomposesAsTheComplexDriverDoes) {
    std::mt19937 gen(7);
    struct Case {
        int n, rank;
    };
    const Case cases[] = {{1, 1}, {2, 1}, {4, 1}, {4, 12}, {9, 3}, {16, 2}, {16, 48}, {25, 10}};
    for (const Case& c : cases) {
        // With a leading dimension larger than n, code that took the vectors to lie n apart would
        // fail here.
        const int n = c.n, ldz = n + 3;
        const auto a = random_hermitian(n, c.rank, gen);
        float scale = 0.0f;
        // Rounding errors grow with the size of the entries, so the largest one scales the
        // eigenvalue and residual tolerances.
        for (const c32& v : a) scale = std::max(scale, std::abs(v));
        const hermitian_eigen_work_size size = hermitian_eigen_packed_work(n);
        std::vector<c32> work(size.complexCount), z(static_cast<std::size_t>(ldz) * n);
        std::vector<float> rwork(size.realCount), w(n);
        auto packed = pack_upper(a, n);
        ASSERT_EQ(hermitian_eigen_packed(n, packed.data(), w.data(), z.data(), ldz, work.data(), rwork.data()), 0);

        // The complex driver's eigenvalues, from its own copy.
        auto driverPacked = pack_upper(a, n);
        std::vector<float> driverW(n), driverRWork(3 * n);
        std::vector<c32> driverZ(static_cast<std::size_t>(n) * n), driverWork(2 * n);
        ASSERT_EQ(lapack::hpev_upper(n, driverPacked.data(), driverW.data(), driverZ.data(), n, driverWork.data(),
                                     driverRWork.data()),
                  0);
        for (int k = 0; k < n; ++k) {
            EXPECT_NEAR(w[k], driverW[k], 1e-5f * scale) << "n " << n << ", eigenvalue " << k;
            if (k > 0) {
                EXPECT_LE(w[k - 1], w[k]);
            }
            // The vectors are not compared with the driver's: each is fixed only up to a phase,
            // and repeated eigenvalues allow any orthonormal basis of their space. The residual
            // and the inner products hold for every valid choice.
            for (int i = 0; i < n; ++i) {
                c32 az = 0.0f;
                for (int j = 0; j < n; ++j) az += a[j * n + i] * z[k * ldz + j];
                EXPECT_LT(std::abs(az - w[k] * z[k * ldz + i]), 1e-5f * scale) << "n " << n << ", vector " << k;
            }
            for (int l = 0; l <= k; ++l) {
                c32 dot = 0.0f;
                for (int i = 0; i < n; ++i) dot += std::conj(z[l * ldz + i]) * z[k * ldz + i];
                EXPECT_LT(std::abs(dot - (k == l ? 1.0f : 0.0f)), 1e-5f) << "n " << n << ", vectors " << l << ", " << k;
            }
        }
    }
}

TEST(HermitianEigen, EmptyAndIllegalOrders) {
    EXPECT_EQ(hermitian_eigen_packed(0, nullptr, nullptr, nullptr, 1, nullptr, nullptr), 0);
    EXPECT_NE(hermitian_eigen_packed(-1, nullptr, nullptr, nullptr, 1, nullptr, nullptr), 0);
}

}  // namespace

/*
 * Checks a harmonic fit against a second route to the same coefficients, a pseudo-inverse from
 * singular values. One fit object is built for 64 channels and then asked for the first 4 to 64 of
 * them. Both routes get the same harmonics and random functions, and the largest difference must
 * stay below 1e-5 of the largest coefficient.
 */
#include "modules/meters/harmonic_fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "core/linalg_decompose.h"
#include "core/matmul.h"
#include "data/direction_grids.h"
#include "spatial/grid2562_harmonics.h"

namespace {

constexpr int kPoints = grid2562_count;
constexpr int kChannels = 64;
constexpr int kRows = 12;

/// The fit as a pseudo-inverse by singular values: functions · pinv(Y_n).
std::vector<float> FitByPseudoInverse(const std::vector<float>& Y, const std::vector<float>& F, int n) {
    std::vector<float> pinv(static_cast<std::size_t>(kPoints) * n);
    // Y holds one row of kPoints values per channel, so its first n rows serve a lower order
    // without a copy; the inverse is [kPoints][n].
    linalg_pinv_f32(nullptr, Y.data(), n, kPoints, pinv.data());
    std::vector<float> out(static_cast<std::size_t>(kRows) * n);
    mat_mul_f32(mat_op::none, mat_op::none, kRows, n, kPoints, 1.0f, F.data(), kPoints, pinv.data(), n, 0.0f,
                out.data(), n);
    return out;
}

TEST(HarmonicFit, MatchesThePseudoInverseAtEveryOrder) {
    const std::span<const double> grid = grid2562_sh_real();
    std::vector<float> Y(grid.size());
    // The factor is sqrt(4 pi).
    for (std::size_t i = 0; i < Y.size(); ++i) Y[i] = static_cast<float>(grid[i]) * 3.5449078f;  // N3D
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    std::vector<float> F(static_cast<std::size_t>(kRows) * kPoints);
    for (float& f : F) f = value(rng);
    const HarmonicFit fit(Y.data(), kChannels, kPoints);
    for (int order = 1; order <= 7; ++order) {
        // Order 7 needs 8 * 8 = 64 channels, which is exactly kChannels; a higher order would read
        // past Y.
        const int n = (order + 1) * (order + 1);
        std::vector<float> got(static_cast<std::size_t>(kRows) * n);
        fit.fit(F.data(), kRows, n, got.data());
        const std::vector<float> want = FitByPseudoInverse(Y, F, n);
        float largest = 0.0f, error = 0.0f;
        for (std::size_t i = 0; i < want.size(); ++i) {
            largest = std::max(largest, std::abs(want[i]));
            error = std::max(error, std::abs(got[i] - want[i]));
        }
        EXPECT_LT(error, 1e-5f * largest) << "order " << order << ", largest " << largest;
    }
}

}  // namespace

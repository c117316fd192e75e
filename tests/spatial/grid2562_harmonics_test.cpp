/*
 * Checks the stored table of spherical harmonics on the 2562-point grid in two ways. The first
 * test compares sampled columns with independently computed closed forms, row by row. The second
 * checks the sum of squares at every point, which says nothing about signs or row order but covers
 * the points that the first one skips.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "data/direction_grids.h"
#include "spatial/grid2562_harmonics.h"
#include "support/closed_form_harmonics.h"

namespace {

constexpr int kRows = (kGrid2562ShOrder + 1) * (kGrid2562ShOrder + 1);

double table(int q, int point) {
    // One row per harmonic, one column per grid point.
    return grid2562_sh_real()[q * grid2562_count + point];
}

}  // namespace

TEST(Grid2562Harmonics, MatchTheExplicitSumsAtTheGridPoints) {
    ASSERT_EQ(grid2562_sh_real().size(), static_cast<size_t>(kRows * grid2562_count));
    // N3D harmonics have a mean square of 1 over the sphere and orthonormal ones a squared
    // integral of 1, so they differ by the root of the sphere's area: the factor is about 0.2821.
    const double orthonormal_from_n3d = 1.0 / std::sqrt(4.0 * std::numbers::pi);
    const auto dirs = grid2562_dirs_deg();
    for (int point = 0; point < grid2562_count; point += 41) {
        const auto expected =
            closed_form::acn(kGrid2562ShOrder, dirs[2 * point], dirs[2 * point + 1], closed_form::n3d);
        for (int q = 0; q < kRows; ++q)
            EXPECT_NEAR(table(q, point), expected[q] * orthonormal_from_n3d, 2e-6) << "row " << q << " point " << point;
    }
}

TEST(Grid2562Harmonics, EveryColumnHoldsTheEnergyOfTheAdditionTheorem) {
    // sum over the harmonics of degree n of Y^2 is (2n + 1) / (4 pi) at every point: 64 / (4 pi) for orders 0..7.
    const double expected = kRows / (4.0 * std::numbers::pi);
    for (int point = 0; point < grid2562_count; ++point) {
        double energy = 0.0;
        for (int q = 0; q < kRows; ++q) energy += table(q, point) * table(q, point);
        ASSERT_NEAR(energy, expected, 1e-5) << "point " << point;
    }
}

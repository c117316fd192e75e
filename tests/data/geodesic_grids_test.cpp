#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <set>

#include "data/direction_grids.h"

namespace {

constexpr double kDegToRad = std::numbers::pi / 180.0;

std::array<double, 3> unit(std::span<const float> dirs, int i) {
    const double az = dirs[2 * i] * kDegToRad, el = dirs[2 * i + 1] * kDegToRad;
    return {std::cos(el) * std::cos(az), std::cos(el) * std::sin(az), std::sin(el)};
}

double dot(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Unit vectors rounded to 1e-4: two grid points that fall on one key are the same point.
size_t distinct_points(std::span<const float> dirs) {
    std::set<std::array<long, 3>> keys;
    for (int i = 0; 2 * i < static_cast<int>(dirs.size()); ++i) {
        const auto u = unit(dirs, i);
        keys.insert({std::lround(u[0] * 1e4), std::lround(u[1] * 1e4), std::lround(u[2] * 1e4)});
    }
    return keys.size();
}

}  // namespace

TEST(GeodesicGrids, SizesFollowTheFrequencyAndEveryPointIsDistinct) {
    for (int e = 0; e < kGeodesicGridCount; ++e) {
        const int k = e == 0 ? 1 : e;
        const int ico = e == 1 ? 32 : 10 * k * k + 2, oct = e == 1 ? 14 : 4 * k * k + 2;
        EXPECT_EQ(geodesic_ico_sizes[e], ico) << "entry " << e;
        EXPECT_EQ(geodesic_oct_sizes[e], oct) << "entry " << e;
        ASSERT_EQ(geodesic_ico_dirs(e).size(), 2u * ico) << "entry " << e;
        ASSERT_EQ(geodesic_oct_dirs(e).size(), 2u * oct) << "entry " << e;
        EXPECT_EQ(distinct_points(geodesic_ico_dirs(e)), static_cast<size_t>(ico)) << "entry " << e;
        EXPECT_EQ(distinct_points(geodesic_oct_dirs(e)), static_cast<size_t>(oct)) << "entry " << e;
    }
    EXPECT_TRUE(geodesic_ico_dirs(-1).empty());
    EXPECT_TRUE(geodesic_oct_dirs(kGeodesicGridCount).empty());
}

TEST(GeodesicGrids, EveryGridBeginsWithItsSolidsVertices) {
    const float ico[12][2] = {{31.717474f, 0},  {148.28253f, 0},   {-148.28253f, 0},   {-31.717474f, 0},
                              {0, 58.282524f},  {0, -58.282524f},  {180, -58.282524f}, {180, 58.282524f},
                              {90, 31.717474f}, {-90, 31.717474f}, {-90, -31.717474f}, {90, -31.717474f}};
    const float oct[6][2] = {{0, 0}, {180, 0}, {90, 0}, {-90, 0}, {0, 90}, {0, -90}};
    for (int e = 0; e < kGeodesicGridCount; ++e) {
        for (int i = 0; i < 12; ++i) {
            EXPECT_FLOAT_EQ(geodesic_ico_dirs(e)[2 * i], ico[i][0]) << "entry " << e << " row " << i;
            EXPECT_FLOAT_EQ(geodesic_ico_dirs(e)[2 * i + 1], ico[i][1]) << "entry " << e << " row " << i;
        }
        for (int i = 0; i < 6; ++i) {
            EXPECT_FLOAT_EQ(geodesic_oct_dirs(e)[2 * i], oct[i][0]) << "entry " << e << " row " << i;
            EXPECT_FLOAT_EQ(geodesic_oct_dirs(e)[2 * i + 1], oct[i][1]) << "entry " << e << " row " << i;
        }
    }
}

TEST(GeodesicGrids, EntryOneAddsTheDualSolidsVertices) {
    // Dodecahedron vertices lie 37.377 degrees from the nearest icosahedron vertex, cube vertices 54.736 degrees
    // from the nearest octahedron vertex.
    auto nearest_vertex_deg = [](std::span<const float> dirs, int vertices, int i) {
        double best = -1;
        for (int v = 0; v < vertices; ++v) best = std::max(best, dot(unit(dirs, i), unit(dirs, v)));
        return std::acos(std::min(best, 1.0)) / kDegToRad;
    };
    for (int i = 12; i < 32; ++i) EXPECT_NEAR(nearest_vertex_deg(geodesic_ico_dirs(1), 12, i), 37.377, 1e-3);
    for (int i = 6; i < 14; ++i) EXPECT_NEAR(nearest_vertex_deg(geodesic_oct_dirs(1), 6, i), 54.736, 1e-3);
}

TEST(GeodesicGrids, NamedGridsAreTheLastEntriesInTheSameOrder) {
    const auto oct = geodesic_oct_dirs(kGeodesicGridCount - 1);
    ASSERT_EQ(grid1026_dirs_deg().size(), 2u * grid1026_count);
    ASSERT_EQ(grid1026_xyz().size(), 3u * grid1026_count);
    for (int i = 0; i < grid1026_count; ++i) {
        EXPECT_EQ(grid1026_dirs_deg()[2 * i], oct[2 * i]);
        const double az = oct[2 * i] * kDegToRad, el = oct[2 * i + 1] * kDegToRad;
        EXPECT_NEAR(grid1026_xyz()[3 * i], std::cos(el) * std::cos(az), 1e-6) << "point " << i;
        EXPECT_NEAR(grid1026_xyz()[3 * i + 1], std::cos(el) * std::sin(az), 1e-6) << "point " << i;
        EXPECT_NEAR(grid1026_xyz()[3 * i + 2], std::sin(el), 1e-6) << "point " << i;
    }
    const auto ico = geodesic_ico_dirs(kGeodesicGridCount - 1);
    ASSERT_EQ(grid2562_dirs_deg().size(), 2u * grid2562_count);
    for (int i = 0; i < 2 * grid2562_count; ++i) EXPECT_EQ(static_cast<float>(grid2562_dirs_deg()[i]), ico[i]);
}

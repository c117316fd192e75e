/*
 * Turns the grid's degrees into radians, evaluates the harmonics there in single precision, and
 * keeps the widened result in a function-local static that later calls share.
 */
#include "spatial/grid2562_harmonics.h"

#include <numbers>
#include <vector>

#include "data/direction_grids.h"
#include "spatial/spherical_harmonics.h"

std::span<const double> grid2562_sh_real() {
    static const std::vector<double> table = [] {
        constexpr double kRadPerDeg = std::numbers::pi / 180.0;
        const auto grid = grid2562_dirs_deg();
        std::vector<float> dirs_rad(grid.size());
        for (int i = 0; i < grid2562_count; ++i) {
            dirs_rad[2 * i] = static_cast<float>(grid[2 * i] * kRadPerDeg);
            // Elevation +90 becomes inclination 0, the horizon pi/2 and elevation -90 pi.
            dirs_rad[2 * i + 1] = static_cast<float>((90.0 - grid[2 * i + 1]) * kRadPerDeg);  // inclination
        }
        std::vector<float> y(sh_count(kGrid2562ShOrder) * grid2562_count);
        sh_real_orthonormal(kGrid2562ShOrder, dirs_rad.data(), grid2562_count, y.data());
        return std::vector<double>(y.begin(), y.end());
    }();
    return table;
}

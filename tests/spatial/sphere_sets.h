#pragma once

#include <cmath>
#include <numbers>
#include <vector>

// Direction sets for the geometry tests: (azimuth, elevation) pairs in degrees.
namespace sphere_sets {

/// n directions on a golden-angle spiral: well spread, no four of them co-circular.
inline std::vector<float> spiral(int n) {
    std::vector<float> dirs;
    const double golden = std::numbers::pi * (3.0 - std::sqrt(5.0));
    for (int i = 0; i < n; ++i) {
        const double z = 1.0 - (2.0 * i + 1.0) / n;
        const double azimuth = std::remainder(i * golden, 2.0 * std::numbers::pi);
        dirs.push_back(static_cast<float>(azimuth * 180.0 / std::numbers::pi));
        dirs.push_back(static_cast<float>(std::asin(z) * 180.0 / std::numbers::pi));
    }
    return dirs;
}

/// Rings of equally spaced directions at the given elevations (aligned azimuths, so neighbouring
/// rings make co-circular quadruples), with the poles when asked.
inline std::vector<float> rings(const std::vector<float>& elevations, int perRing, bool poles) {
    std::vector<float> dirs;
    for (float el : elevations)
        for (int k = 0; k < perRing; ++k) dirs.insert(dirs.end(), {-180.0f + 360.0f * k / perRing, el});
    if (poles) dirs.insert(dirs.end(), {0.0f, 90.0f, 0.0f, -90.0f});
    return dirs;
}

inline std::vector<double> unit_vectors(const std::vector<float>& dirs) {
    std::vector<double> xyz;
    for (std::size_t i = 0; i + 1 < dirs.size(); i += 2) {
        const double az = dirs[i] * std::numbers::pi / 180.0, el = dirs[i + 1] * std::numbers::pi / 180.0;
        xyz.insert(xyz.end(), {std::cos(el) * std::cos(az), std::cos(el) * std::sin(az), std::sin(el)});
    }
    return xyz;
}

}  // namespace sphere_sets

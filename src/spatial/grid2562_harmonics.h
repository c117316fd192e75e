#pragma once

#include <span>

// The harmonics that the direction-of-arrival meter scans the sphere with.

/// Highest order of grid2562_sh_real: 64 harmonics.
inline constexpr int kGrid2562ShOrder = 7;

/// Orthonormal real harmonics of orders 0..7 (ACN row q, no Condon-Shortley phase) at the points of
/// grid2562_dirs_deg, row-major double[64][2562]: row q, one column per point in the grid's order. The values are
/// those of sh_real_orthonormal, so they carry single-precision rounding. Built on the first call, safely against
/// concurrent first calls; read-only after, from any thread, until the library is unloaded.
std::span<const double> grid2562_sh_real();

#pragma once

// The spread encoder's two caches over the built-in 1026-point grid: the cosines between one direction and
// every grid point, and the N3D harmonics of the grid points that sums have needed lately.

#include <vector>

inline constexpr int kSpreadGridPoints = 1026;

/// map[j] is the cosine of the angle between (azimuth, elevation) and grid point j; len is 0 or 1026.
struct ambi_enc_spread_cosmap {
    float azimuth = 0;    ///< degrees, the direction of the last fill
    float elevation = 0;  ///< degrees
    int len = 0;
    std::vector<float> map;
};

/// Up to capacity harmonic vectors of grid points, each of stride floats; slot[j] is the vector of point j or
/// null. When full, the vector of the lowest cached grid index is taken over.
struct ambi_enc_spread_shcache {
    int len = 0;  ///< grid points, 1026
    int order = 0;
    int capacity = 0;
    int stride = 0;  ///< (order+1)^2 rounded up to a multiple of 8
    std::vector<float> data;
    int used = 0;
    std::vector<float*> slot;
    int lowest = 0;  ///< no slot below this index is set
};

/// The built-in grid as the spread encoder sees it.
struct ambi_enc_spread_grid {
    int n = 0;
    const float* xyz = nullptr;       ///< [n][3] unit vectors
    const float* dirs_deg = nullptr;  ///< [n][2] (azimuth, elevation) degrees
};

/// A zeroed map record / its array freed, the record freed and the pointer cleared.
void ambi_enc_spread_cosmap_create(ambi_enc_spread_cosmap** map);
void ambi_enc_spread_cosmap_destroy(ambi_enc_spread_cosmap** map);
/// Zeroes the record / frees the array and sets len 0.
void ambi_enc_spread_cosmap_init(ambi_enc_spread_cosmap* map);
void ambi_enc_spread_cosmap_clear(ambi_enc_spread_cosmap* map);
/// Fills the map for dir (azimuth, elevation degrees) unless it already holds that direction. -1 for a null
/// map, else 0. Allocates only on its first fill.
int ambi_enc_spread_cosmap_update(ambi_enc_spread_cosmap* map, const float dir[2]);

/// An empty cache for the given order and capacity (no storage when either is 0).
void ambi_enc_spread_shcache_init(ambi_enc_spread_shcache* cache, int order, int capacity);
void ambi_enc_spread_shcache_clear(ambi_enc_spread_shcache* cache);
/// The N3D harmonics of grid point shIdx; null for an empty cache or an index outside the grid.
const float* ambi_enc_spread_shcache_get(ambi_enc_spread_shcache* cache, int shIdx);

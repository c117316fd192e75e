/*
 * Fills the cosine map with dot products against the grid's unit vectors, and computes harmonic
 * vectors one grid point at a time, on first request, into a pool of fixed size. An index means
 * the same grid point in both caches. The harmonic cache returns null until it is initialised with
 * a positive order and capacity, and initialising it again drops every vector.
 */
#include "modules/encoding/ambi_enc_spread_internal.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "data/direction_grids.h"
#include "spatial/spherical_harmonics.h"

namespace {

constexpr int kStrideMultiple = 8;

float radians(float degrees) {
    return static_cast<float>(degrees * std::numbers::pi / 180.0);
}

}  // namespace

void ambi_enc_spread_cosmap_create(ambi_enc_spread_cosmap** map) {
    *map = std::make_unique<ambi_enc_spread_cosmap>().release();
}

void ambi_enc_spread_cosmap_destroy(ambi_enc_spread_cosmap** map) {
    if (map == nullptr) return;
    delete *map;
    *map = nullptr;
}

void ambi_enc_spread_cosmap_init(ambi_enc_spread_cosmap* map) {
    *map = ambi_enc_spread_cosmap{};
}

void ambi_enc_spread_cosmap_clear(ambi_enc_spread_cosmap* map) {
    map->map.clear();
    map->map.shrink_to_fit();
    map->len = 0;
}

int ambi_enc_spread_cosmap_update(ambi_enc_spread_cosmap* map, const float dir[2]) {
    if (map == nullptr) return -1;
    bool fill = false;
    // The length doubles as the filled flag: clearing sets it to 0, which forces a refill even for
    // the direction still stored.
    if (map->len != kSpreadGridPoints) {
        map->map.resize(kSpreadGridPoints);
        map->len = kSpreadGridPoints;
        fill = true;
    }
    if (!fill && dir[0] == map->azimuth && dir[1] == map->elevation) return 0;
    map->azimuth = dir[0];
    map->elevation = dir[1];
    const float az = radians(dir[0]), el = radians(dir[1]);
    const float u[3] = {std::cos(el) * std::cos(az), std::cos(el) * std::sin(az), std::sin(el)};
    const float* xyz = grid1026_xyz().data();
    for (int j = 0; j < kSpreadGridPoints; ++j)
        map->map[j] = u[0] * xyz[3 * j] + u[1] * xyz[3 * j + 1] + u[2] * xyz[3 * j + 2];
    return 0;
}

void ambi_enc_spread_shcache_init(ambi_enc_spread_shcache* cache, int order, int capacity) {
    *cache = ambi_enc_spread_shcache{};
    cache->len = kSpreadGridPoints;
    cache->order = order;
    cache->capacity = capacity;
    if (order <= 0 || capacity <= 0) return;
    const int nSH = (order + 1) * (order + 1);
    // Order 2 has 9 harmonics, so the stride is (9 + 7) / 8 * 8 = 16.
    cache->stride = (nSH + kStrideMultiple - 1) / kStrideMultiple * kStrideMultiple;
    cache->data.assign(static_cast<size_t>(capacity) * cache->stride, 0.0f);
    cache->slot.assign(kSpreadGridPoints, nullptr);
}

void ambi_enc_spread_shcache_clear(ambi_enc_spread_shcache* cache) {
    *cache = ambi_enc_spread_shcache{};
}

// Once the cache is full, a later call for an uncached point may overwrite the returned vector, so
// use it before asking for another.
const float* ambi_enc_spread_shcache_get(ambi_enc_spread_shcache* cache, int shIdx) {
    if (cache == nullptr || cache->data.empty() || shIdx < 0 || shIdx >= cache->len) return nullptr;
    if (cache->slot[shIdx] != nullptr) return cache->slot[shIdx];
    float* vector = nullptr;
    if (cache->used < cache->capacity) {
        vector = cache->data.data() + static_cast<size_t>(cache->used) * cache->stride;
        ++cache->used;
    } else {
        // A full cache has at least one slot set and none below lowest, so the scan ends inside
        // the grid. With capacity 2 and points 5 and 9 cached, asking for 3 evicts 5; lowest
        // becomes 6, then 3.
        int i = cache->lowest;
        while (cache->slot[i] == nullptr) ++i;
        vector = cache->slot[i];
        cache->slot[i] = nullptr;
        cache->lowest = i + 1;
    }
    cache->slot[shIdx] = vector;
    cache->lowest = std::min(cache->lowest, shIdx);
    sh_real_n3d_recursive(cache->order, grid1026_dirs_deg().data() + 2 * shIdx, 1, vector);
    return vector;
}

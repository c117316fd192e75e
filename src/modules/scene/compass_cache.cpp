/*
 * Keeps results for lists of indices in a fixed pool of equal entries and reuses the stalest entry
 * when no list matches. compass_cache_init cuts one zeroed block into entries;
 * compass_cache_find_or_claim then looks up the key, compares the stored list, falls back to the
 * oldest entry and claims it. Key 0 means empty, so a list that hashes to 0 is not cached. Ages
 * grow only in compass_cache_age, so without calls to it claimed entries all stay at age 0 and
 * replacement loses its order.
 */
#include "modules/scene/compass_cache.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kMaxPackedValues = 65535;

}  // namespace

void compass_cache_init(compass_cache* cache, int count, std::uint64_t entryBytes) {
    // Emptying the cache first and building in locals means that a throwing allocation leaves no
    // half-made cache behind.
    compass_cache_free(cache);
    const auto n = static_cast<std::size_t>(std::max(count, 0));
    std::vector<compass_cache_entry> entries(n);
    auto block = std::make_unique<std::byte[]>(n * entryBytes);  // value-initialised: zeroed
    // The data pointers survive the move of block below, because moving a unique_ptr leaves its
    // array in place. With 64-byte entries, entry 2 starts at byte 128.
    for (std::size_t i = 0; i < n; ++i) entries[i] = {0, kCompassNeverClaimed, block.get() + i * entryBytes};
    cache->entries = std::move(entries);
    cache->block = std::move(block);
    cache->count = static_cast<int>(n);
    cache->entryBytes = entryBytes;
}

void compass_cache_free(compass_cache* cache) {
    if (!cache) return;
    *cache = compass_cache{};
}

int compass_cache_get_count(const compass_cache* cache) {
    return cache ? cache->count : 0;
}

std::uint64_t compass_cache_get_entry_bytes(const compass_cache* cache) {
    return cache ? cache->entryBytes : 0;
}

compass_cache_entry* compass_cache_find(compass_cache* cache, std::uint64_t key) {
    if (!cache) return nullptr;
    for (compass_cache_entry& e : cache->entries)
        if (e.key == key) return &e;
    return nullptr;
}

compass_cache_entry* compass_cache_oldest(compass_cache* cache) {
    if (!cache || cache->entries.empty()) return nullptr;
    compass_cache_entry* oldest = &cache->entries[0];
    for (compass_cache_entry& e : cache->entries)
        if (e.age > oldest->age) oldest = &e;
    return oldest;
}

void compass_cache_age(compass_cache* cache) {
    if (!cache) return;
    // Ageing stops at kCompassNeverClaimed, so a claimed entry can tie with an unused one but
    // never pass it.
    for (compass_cache_entry& e : cache->entries)
        if (e.key != 0 && e.age != kCompassNeverClaimed) ++e.age;
}

std::byte* compass_cache_claim(compass_cache_entry* entry, std::uint64_t key) {
    if (!entry || key == 0) return nullptr;
    // The bytes are not cleared: after a miss they still hold the former list's results until the
    // user overwrites them.
    entry->key = key;
    entry->age = 0;
    return entry->data;
}

std::byte* compass_cache_entry_data(const compass_cache_entry* entry) {
    return entry ? entry->data : nullptr;
}

std::uint32_t compass_cache_rotl(std::uint32_t v, int shift) {
    // The mask maps a shift of -1 to 31. Shift 0 is handled apart because shifting 32 bits by 32
    // is undefined.
    const unsigned s = static_cast<unsigned>(shift) & 31u;
    return s == 0 ? v : (v << s) | (v >> (32u - s));
}

std::uint32_t compass_cache_hash_int(std::uint32_t v) {
    // Unsigned arithmetic wraps mod 2^32 here. The value 0 mixes to 0xCAA3CAA3, so the list {0}
    // still gets a usable key.
    std::uint32_t a = (v << 15) + ~v;
    a ^= a >> 12;
    a *= 5u;
    a ^= a >> 4;
    a *= 2057u;
    return a ^ (a >> 16);
}

std::uint32_t compass_cache_hash_list(const int* values, int n) {
    if (!values || n <= 0) return 0;
    std::uint32_t h = 0;
    for (int i = 0; i < n; ++i)
        h = compass_cache_rotl(h, 11) ^ compass_cache_hash_int(static_cast<std::uint32_t>(values[i]));
    return h;
}

int compass_cache_pack_list(std::uint16_t* out, const int* values, int n) {
    if (!out || n < 0 || n > kMaxPackedValues) return -1;
    if (!values) {
        out[0] = 0;
        return 0;
    }
    out[0] = static_cast<std::uint16_t>(n);
    // out needs n + 1 slots, the count included.
    for (int i = 0; i < n; ++i) out[i + 1] = static_cast<std::uint16_t>(values[i]);
    return 0;
}

int compass_cache_unpack_list(int* out, const std::uint16_t* packed) {
    if (!out || !packed) return 0;
    const int n = packed[0];
    for (int i = 0; i < n; ++i) out[i] = packed[i + 1];
    return n;
}

std::uint64_t compass_cache_list_bytes(int n) {
    return (static_cast<std::uint64_t>(n) + 1) * 2;
}

int compass_cache_compare_lists(const std::uint16_t* a, const std::uint16_t* b) {
    if (a == b) return 0;
    if (!a || !b) return 1;
    if (a[0] != b[0]) return 1;
    return std::memcmp(a + 1, b + 1, static_cast<std::size_t>(a[0]) * sizeof(std::uint16_t)) != 0 ? 1 : 0;
}

void compass_cache_copy_list(std::uint16_t* dst, const std::uint16_t* src) {
    if (!dst || !src || dst == src) return;
    std::memcpy(dst, src, (static_cast<std::size_t>(src[0]) + 1) * sizeof(std::uint16_t));
}

std::byte* compass_cache_find_or_claim(compass_cache* cache, const std::uint16_t* packed, std::uint64_t key,
                                       bool* hit) {
    *hit = false;
    if (key == 0) return nullptr;
    compass_cache_entry* e = compass_cache_find(cache, key);
    // When the key matches but the list differs, that same entry is overwritten, so a key never
    // occupies two entries.
    const bool same = e && compass_cache_compare_lists(
                               reinterpret_cast<const std::uint16_t*>(compass_cache_entry_data(e)), packed) == 0;
    if (!e) e = compass_cache_oldest(cache);
    std::byte* bytes = compass_cache_claim(e, key);
    if (!bytes) return nullptr;
    // Entries must hold at least the packed list, 8 bytes for three indices; results have to go
    // behind it, or later comparisons fail.
    if (!same) compass_cache_copy_list(reinterpret_cast<std::uint16_t*>(bytes), packed);
    *hit = same;
    return bytes;
}

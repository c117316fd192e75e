#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Results of the parametric analysis and synthesis that depend only on a short list of direction indices,
// kept in a fixed number of equal-sized entries keyed by a 32-bit hash of the list and replaced least recently
// used. Index lists are stored packed, a 16-bit count followed by 16-bit values; the stored list guards
// against hash collisions and is the stored form of index results.

/// One entry: key 0 marks it empty; age counts the frames since it was last claimed, and kNeverClaimed marks
/// an entry that never was.
struct compass_cache_entry {
    std::uint64_t key = 0;
    std::uint64_t age = 0;
    std::byte* data = nullptr;
};

inline constexpr std::uint64_t kCompassNeverClaimed = 0xFFFFFFFFu;

struct compass_cache {
    int count = 0;
    std::uint64_t entryBytes = 0;
    std::vector<compass_cache_entry> entries;
    std::unique_ptr<std::byte[]> block;  // count x entryBytes, each entry 32-byte aligned when entryBytes is
};

/// (Re)makes count entries of entryBytes each, all empty and never claimed. [set-up] Allocates; throws
/// std::bad_alloc, leaving the cache empty.
void compass_cache_init(compass_cache* cache, int count, std::uint64_t entryBytes);
void compass_cache_free(compass_cache* cache);
int compass_cache_get_count(const compass_cache* cache);
std::uint64_t compass_cache_get_entry_bytes(const compass_cache* cache);
/// The lowest-index entry holding key; null when none (or for a null cache).
compass_cache_entry* compass_cache_find(compass_cache* cache, std::uint64_t key);
/// The entry of greatest age, the lowest index on ties; never-claimed entries come first.
compass_cache_entry* compass_cache_oldest(compass_cache* cache);
/// Ages every claimed entry by one frame.
void compass_cache_age(compass_cache* cache);
/// Gives the entry the key and age 0 and returns its bytes; null for key 0 or a null entry.
std::byte* compass_cache_claim(compass_cache_entry* entry, std::uint64_t key);
std::byte* compass_cache_entry_data(const compass_cache_entry* entry);

/// The key of a list: h := rotl(h, 11) xor hash_int(v) over the values in order, from h = 0. 0 for a null or
/// empty list.
std::uint32_t compass_cache_hash_list(const int* values, int n);
/// Thomas Wang's 32-bit integer mix.
std::uint32_t compass_cache_hash_int(std::uint32_t v);
/// Rotation left by shift mod 32.
std::uint32_t compass_cache_rotl(std::uint32_t v, int shift);

/// out := n, then the values narrowed to 16 bits (n := 0 for null values). 0, or -1 with nothing written for a
/// null out or n outside 0..65535.
int compass_cache_pack_list(std::uint16_t* out, const int* values, int n);
/// Widens a packed list into out and returns its count; 0 when either pointer is null.
int compass_cache_unpack_list(int* out, const std::uint16_t* packed);
/// (n + 1) x 2.
std::uint64_t compass_cache_list_bytes(int n);
/// 0 when a and b are the same pointer or hold equal lists, else non-zero (also when one of them is null).
int compass_cache_compare_lists(const std::uint16_t* a, const std::uint16_t* b);
/// Copies the packed list src into dst when both are set and distinct.
void compass_cache_copy_list(std::uint16_t* dst, const std::uint16_t* src);

/// The find-or-claim step of the users, for a packed list with its key: the entry that holds the list, or
/// else the oldest one, claimed as the youngest. *hit tells whether it already held this very list; on a miss
/// the list is copied into the entry's first bytes. Null when the key is 0 (nothing can be cached) or the
/// cache has no entries.
std::byte* compass_cache_find_or_claim(compass_cache* cache, const std::uint16_t* packed, std::uint64_t key, bool* hit);

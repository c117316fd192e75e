/*
 * Builds arrays of two to six dimensions as one heap block: the pointer tables come first, then
 * all elements in row-major order, so that a[i][j][k] works and a single free releases everything.
 * Each allocation first computes its size with overflow checks, then obtains the block, then
 * writes the tables. The tables hold absolute addresses, so they are rewritten after every
 * realloc. The keeping forms also carry elements over by index, and the aligned 2-D form starts
 * its rows on a 32-byte boundary.
 */
#include "core/block_array.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

namespace {

// Sizes the index arrays in copy_overlap, so a form with more dimensions must raise it first.
constexpr std::size_t kMaxDims = 6;
constexpr std::size_t kRowAlignBytes = 32;
constexpr std::size_t kPointerBytes = sizeof(void*);

using Dims = std::span<const std::size_t>;

// a·b, or false when it does not fit in a size_t.
bool checked_mul(std::size_t a, std::size_t b, std::size_t& out) {
    // The test for zero guards the division. out is written only on success and may be the same
    // variable as a, as extent_of does with level.
    if (a != 0 && b > SIZE_MAX / a) return false;
    out = a * b;
    return true;
}

bool checked_add(std::size_t a, std::size_t b, std::size_t& out) {
    // Compares against the remaining room because a + b itself would wrap to a small value and
    // pass.
    if (b > SIZE_MAX - a) return false;
    out = a + b;
    return true;
}

// Number of table entries and elements of an array; false when its block would exceed the address space.
struct Extent {
    std::size_t table_entries = 0;  // d1 + d1·d2 + … + d1·…·d(N-1)
    std::size_t elements = 0;       // d1·…·dN
    std::size_t block_bytes = 0;
};

// Expects a fresh Extent, since table_entries accumulates. Example with 8-byte pointers:
// dimensions 2, 3, 4 and s = 4 give level 2 then 6, so 2 + 6 = 8 table entries, 24 elements and 64
// + 96 = 160 bytes.
bool extent_of(Dims dims, std::size_t s, Extent& extent) {
    std::size_t level = 1;
    for (std::size_t k = 0; k + 1 < dims.size(); ++k) {
        if (!checked_mul(level, dims[k], level)) return false;
        if (!checked_add(extent.table_entries, level, extent.table_entries)) return false;
    }
    std::size_t element_bytes = 0, table_bytes = 0;
    if (!checked_mul(level, dims.back(), extent.elements) || !checked_mul(extent.elements, s, element_bytes) ||
        !checked_mul(extent.table_entries, kPointerBytes, table_bytes) ||
        !checked_add(table_bytes, element_bytes, extent.block_bytes))
        return false;
    // A block of no bytes must still be a distinct allocation that the caller can free.
    extent.block_bytes = std::max<std::size_t>(extent.block_bytes, 1);
    return true;
}

// Writes the pointer tables of an array at the start of block: level k entry (i1 … ik) points to the first
// entry of level k+1 (or, at the last table, the first element) of that sub-array.
void write_tables(void* block, Dims dims, std::size_t s) {
    // With no first dimension there are no tables, and the block may be a single byte, so nothing
    // may be written.
    if (dims[0] == 0) return;
    auto** level = static_cast<void**>(block);
    std::size_t level_count = dims[0];
    for (std::size_t k = 0; k + 1 < dims.size(); ++k) {
        void** next = level + level_count;
        // Entries of the last table step in bytes, because elements are s bytes wide; earlier
        // tables step in whole pointers. For 2 x 3 x 4 elements of 4 bytes, the first table points
        // to entries 2 and 5 of the block, and the six entries after it point to bytes 64, 80, 96
        // and so on up to 144.
        const bool last = k + 2 == dims.size();
        const std::size_t stride = dims[k + 1];
        for (std::size_t f = 0; f < level_count; ++f) {
            if (last)
                level[f] = reinterpret_cast<unsigned char*>(next) + f * stride * s;
            else
                level[f] = next + f * stride;
        }
        level = next;
        level_count *= stride;
    }
}

// The elements follow the tables without padding, so their start is a multiple of the pointer size
// and no more.
std::size_t element_offset_bytes(const Extent& extent) {
    return extent.table_entries * kPointerBytes;
}

void* allocate(Dims dims, std::size_t s, bool zeroed) {
    Extent extent;
    if (!extent_of(dims, s, extent)) return nullptr;
    // calloc clears the whole block, and the tables are then written over its front, so the
    // elements stay zero.
    void* block = zeroed ? std::calloc(1, extent.block_bytes) : std::malloc(extent.block_bytes);
    if (block != nullptr) write_tables(block, dims, s);
    return block;
}

// Keeps bytes, not index positions. Growing 2 x 4 floats to 3 x 4 lengthens the table from 16 to
// 24 bytes, so the new a[0][0] lies where a[0][2] was. On null the old block is still valid and
// still the caller's; a null array acts as a plain malloc.
void* reallocate(void* array, Dims dims, std::size_t s) {
    Extent extent;
    if (!extent_of(dims, s, extent)) return nullptr;
    void* block = std::realloc(array, extent.block_bytes);
    if (block != nullptr) write_tables(block, dims, s);
    return block;
}

// Copies, for every index within both shapes, the last-dimension run of the old element area into the new.
void copy_overlap(const unsigned char* old_elements, Dims old_dims, unsigned char* new_elements, Dims new_dims,
                  std::size_t s) {
    const std::size_t n = old_dims.size();
    std::array<std::size_t, kMaxDims> common{};
    for (std::size_t k = 0; k < n; ++k) common[k] = std::min(old_dims[k], new_dims[k]);
    // The loop below copies before it tests its index, so an empty overlap has to leave here.
    for (std::size_t k = 0; k < n; ++k)
        if (common[k] == 0) return;
    const std::size_t run_bytes = common[n - 1] * s;
    std::array<std::size_t, kMaxDims> index{};
    while (true) {
        // Each shape gets its own row-major row number. From 2 x 3 to 3 x 2 the overlap is 2 x 2,
        // and row 1 is copied from old element 3 to new element 2, two elements long.
        std::size_t old_flat = 0, new_flat = 0;
        for (std::size_t k = 0; k + 1 < n; ++k) {
            old_flat = old_flat * old_dims[k] + index[k];
            new_flat = new_flat * new_dims[k] + index[k];
        }
        std::memcpy(new_elements + new_flat * new_dims[n - 1] * s, old_elements + old_flat * old_dims[n - 1] * s,
                    run_bytes);
        // Next index over the leading n-1 dimensions, last one fastest.
        std::size_t k = n - 1;
        // Counts like an odometer: a dimension that reaches its limit returns to 0 and carries to
        // the one before it, and a carry out of dimension 0 ends the copy. This needs at least two
        // dimensions; with one, the return would never be reached.
        while (k > 0) {
            --k;
            if (++index[k] < common[k]) break;
            index[k] = 0;
            if (k == 0) return;
        }
    }
}

// old_dims must be the shape the array was made with, because the position of its elements is
// derived from it. Elements outside the overlap are not initialised. On null the original array is
// unchanged and still belongs to the caller.
void* reallocate_keeping(void* array, Dims new_dims, Dims old_dims, std::size_t s) {
    Extent old_extent, new_extent;
    if (!extent_of(old_dims, s, old_extent) || !extent_of(new_dims, s, new_extent)) return nullptr;
    const std::size_t old_bytes = old_extent.elements * s;
    // The elements are saved first because the new tables may overwrite them after the realloc.
    // The extra byte keeps an empty array from asking for 0 bytes, where malloc may return null
    // without having failed. It cannot wrap, since extent_of has already fitted the tables on top
    // of these bytes.
    std::unique_ptr<unsigned char, mem_free_deleter> saved(static_cast<unsigned char*>(std::malloc(old_bytes + 1)));
    if (!saved) return nullptr;
    if (array != nullptr && old_bytes > 0)
        std::memcpy(saved.get(), static_cast<unsigned char*>(array) + element_offset_bytes(old_extent), old_bytes);

    void* block = reallocate(array, new_dims, s);
    // A null array has no old elements, so the new block goes back uninitialised.
    if (block == nullptr || array == nullptr) return block;
    copy_overlap(saved.get(), old_dims, static_cast<unsigned char*>(block) + element_offset_bytes(new_extent), new_dims,
                 s);
    return block;
}

// Aligned 2-D form: count row pointers, then the rows from the first 32-byte boundary after the table.
bool aligned_block_bytes(std::size_t count, std::size_t n, std::size_t s, std::size_t& bytes) {
    // Every row is charged its data plus one pointer, and 31 bytes cover the worst padding before
    // the first row. Three rows of five 4-byte elements take 3 x (20 + 8) + 31 = 115 bytes.
    std::size_t row_bytes = 0;
    if (!checked_mul(n, s, row_bytes) || !checked_add(row_bytes, kPointerBytes, row_bytes) ||
        !checked_mul(count, row_bytes, bytes) || !checked_add(bytes, kRowAlignBytes - 1, bytes))
        return false;
    return true;
}

// Only the first row is sure to start on the boundary. Rows are packed n * s bytes apart, so the
// others are aligned only when that is a multiple of 32; rows of 20 bytes are not.
void write_aligned_rows(void* block, std::size_t count, std::size_t n, std::size_t s) {
    auto** rows = static_cast<void**>(block);
    auto* first = static_cast<unsigned char*>(mem_align_ptr32(rows + count));
    for (std::size_t i = 0; i < count; ++i) rows[i] = first + i * n * s;
}

}  // namespace

// The malloc forms leave the elements uninitialised; only the pointer tables are ready for use.
void* mem_malloc_2d(std::size_t d1, std::size_t d2, std::size_t s) {
    const std::size_t dims[] = {d1, d2};
    return allocate(dims, s, false);
}
void* mem_malloc_3d(std::size_t d1, std::size_t d2, std::size_t d3, std::size_t s) {
    const std::size_t dims[] = {d1, d2, d3};
    return allocate(dims, s, false);
}
void* mem_malloc_4d(std::size_t d1, std::size_t d2, std::size_t d3, std::size_t d4, std::size_t s) {
    const std::size_t dims[] = {d1, d2, d3, d4};
    return allocate(dims, s, false);
}
void* mem_malloc_5d(std::size_t d1, std::size_t d2, std::size_t d3, std::size_t d4, std::size_t d5, std::size_t s) {
    const std::size_t dims[] = {d1, d2, d3, d4, d5};
    return allocate(dims, s, false);
}
void* mem_malloc_6d(std::size_t d1, std::size_t d2, std::size_t d3, std::size_t d4, std::size_t d5, std::size_t d6,
                    std::size_t s) {
    const std::size_t dims[] = {d1, d2, d3, d4, d5, d6};
    return allocate(dims, s, false);
}

void* mem_calloc_2d(std::size_t d1, std::size_t d2, std::size_t s) {
    const std::size_t dims[] = {d1, d2};
    return allocate(dims, s, true);
}
void* mem_calloc_3d(std::size_t d1, std::size_t d2, std::size_t d3, std::size_t s) {
    const std::size_t dims[] = {d1, d2, d3};
    return allocate(dims, s, true);
}
void* mem_calloc_4d(std::size_t d1, std::size_t d2, std::size_t d3, std::size_t d4, std::size_t s) {
    const std::size_t dims[] = {d1, d2, d3, d4};
    return allocate(dims, s, true);
}
void* mem_calloc_5d(std::size_t d1, std::size_t d2, std::size_t d3, std::size_t d4, std::size_t d5, std::size_t s) {
    const std::size_t dims[] = {d1, d2, d3, d4, d5};
    return allocate(dims, s, true);
}
void* mem_calloc_6d(std::size_t d1, std::size_t d2, std::size_t d3, std::size_t d4, std::size_t d5, std::size_t d6,
                    std::size_t s) {
    const std::size_t dims[] = {d1, d2, d3, d4, d5, d6};
    return allocate(dims, s, true);
}

// In this family the caller must treat element values as lost whenever the shape changes; the keep
// forms below preserve them.
void* mem_realloc_2d(void* array, std::size_t d1, std::size_t d2, std::size_t s) {
    const std::size_t dims[] = {d1, d2};
    return reallocate(array, dims, s);
}
void* mem_realloc_3d(void* array, std::size_t d1, std::size_t d2, std::size_t d3, std::size_t s) {
    const std::size_t dims[] = {d1, d2, d3};
    return reallocate(array, dims, s);
}
void* mem_realloc_4d(void* array, std::size_t d1, std::size_t d2, std::size_t d3, std::size_t d4, std::size_t s) {
    const std::size_t dims[] = {d1, d2, d3, d4};
    return reallocate(array, dims, s);
}
void* mem_realloc_5d(void* array, std::size_t d1, std::size_t d2, std::size_t d3, std::size_t d4, std::size_t d5,
                     std::size_t s) {
    const std::size_t dims[] = {d1, d2, d3, d4, d5};
    return reallocate(array, dims, s);
}
void* mem_realloc_6d(void* array, std::size_t d1, std::size_t d2, std::size_t d3, std::size_t d4, std::size_t d5,
                     std::size_t d6, std::size_t s) {
    const std::size_t dims[] = {d1, d2, d3, d4, d5, d6};
    return reallocate(array, dims, s);
}

// The new shape comes before the old one. All are plain sizes, so a swapped call still compiles.
void* mem_realloc_2d_keep(void* array, std::size_t new_d1, std::size_t new_d2, std::size_t old_d1, std::size_t old_d2,
                          std::size_t s) {
    const std::size_t new_dims[] = {new_d1, new_d2};
    const std::size_t old_dims[] = {old_d1, old_d2};
    return reallocate_keeping(array, new_dims, old_dims, s);
}

void* mem_realloc_3d_keep(void* array, std::size_t new_d1, std::size_t new_d2, std::size_t new_d3, std::size_t old_d1,
                          std::size_t old_d2, std::size_t old_d3, std::size_t s) {
    const std::size_t new_dims[] = {new_d1, new_d2, new_d3};
    const std::size_t old_dims[] = {old_d1, old_d2, old_d3};
    return reallocate_keeping(array, new_dims, old_dims, s);
}

void* mem_malloc_2d_aligned(std::size_t count, std::size_t n, std::size_t s) {
    std::size_t bytes = 0;
    if (!aligned_block_bytes(count, n, s, bytes)) return nullptr;
    void* block = std::malloc(bytes);
    if (block != nullptr) write_aligned_rows(block, count, n, s);
    return block;
}

void* mem_calloc_2d_aligned(std::size_t count, std::size_t n, std::size_t s) {
    void* block = mem_malloc_2d_aligned(count, n, s);
    // Rows are contiguous, so one memset from row 0 clears them all. With a count of 0 there is no
    // row pointer to read.
    if (block != nullptr && count > 0) std::memset(static_cast<void**>(block)[0], 0, count * n * s);
    return block;
}

void* mem_realloc_2d_aligned(void* array, std::size_t count, std::size_t n, std::size_t s) {
    std::size_t bytes = 0;
    if (!aligned_block_bytes(count, n, s, bytes)) return nullptr;
    void* block = std::realloc(array, bytes);
    // The padding depends on the block's address, so a block that moves may hold its old data at a
    // different distance from the new row starts. Old contents are therefore not reliable by
    // index.
    if (block != nullptr) write_aligned_rows(block, count, n, s);
    return block;
}

// b must be a power of two, as the mask relies on b - 1 having all lower bits set: 13 aligned to 8
// is 20 with the low three bits cleared, which is 16.
std::uint64_t mem_align_up(std::uint64_t a, std::uint64_t b) {
    return (a + b - 1) & ~(b - 1);
}

void* mem_align_ptr32(void* address) {
    const auto value = reinterpret_cast<std::uintptr_t>(address);
    const std::uintptr_t aligned = (value + kRowAlignBytes - 1) & ~std::uintptr_t{kRowAlignBytes - 1};
    // Moves the original pointer by the difference instead of casting the integer back. Address 40
    // rounds to 64 and moves by 24; an aligned address stays.
    return static_cast<unsigned char*>(address) + (aligned - value);
}

std::int32_t math_ceil_pow2_i32(std::int32_t a) {
    // Must come before the cast: the lowest int32 would turn into 2^31, pass as a power of two and
    // come back negative.
    if (a < 0) return 0;
    return static_cast<std::int32_t>(math_ceil_pow2_u32(static_cast<std::uint32_t>(a)));
}

std::uint32_t math_ceil_pow2_u32(std::uint32_t a) {
    constexpr std::uint32_t kLargestPower = 1u << 31;
    if (a > kLargestPower) return 0;  // no power of two fits; 0 rather than a wrapped value
    // std::bit_ceil is undefined when its result does not fit, so the check above must come first.
    // 0 gives 1, 5 gives 8, and 8 stays 8.
    return std::bit_ceil(std::max<std::uint32_t>(a, 1));
}

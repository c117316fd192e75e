#pragma once

// N-D arrays in one heap block: the pointer tables for a[i][j]... indexing come first, the elements follow
// them as one contiguous row-major array, so that a[0] (2-D), a[0][0] (3-D) and so on is also a flat view
// that BLAS and the vector kernels take without copying. Every array made here is released with one
// std::free on the address returned; there is no destroy function.
//
// The functions keep no state and may be called from any thread. Sizes are element counts, s is the
// element size in bytes. An allocation failure, or sizes whose block would not fit in memory, returns null;
// a failed resize leaves the old array valid and owned by the caller, as realloc does.
//
// Usage: float** a = static_cast<float**>(mem_calloc_2d(rows, cols, sizeof(float)));

#include <cstddef>
#include <cstdint>
#include <cstdlib>

/// Takes an array made here into a std::unique_ptr, so that it is freed on every path.
struct mem_free_deleter {
    void operator()(void* block) const noexcept { std::free(block); }
};

/// New arrays, elements uninitialised. A zero d1 gives a bare block without tables, to be freed as usual.
void* mem_malloc_2d(std::size_t d1, std::size_t d2, std::size_t s);
void* mem_malloc_3d(std::size_t d1, std::size_t d2, std::size_t d3, std::size_t s);
void* mem_malloc_4d(std::size_t d1, std::size_t d2, std::size_t d3, std::size_t d4, std::size_t s);
void* mem_malloc_5d(std::size_t d1, std::size_t d2, std::size_t d3, std::size_t d4, std::size_t d5, std::size_t s);
void* mem_malloc_6d(std::size_t d1, std::size_t d2, std::size_t d3, std::size_t d4, std::size_t d5, std::size_t d6,
                    std::size_t s);

/// New arrays with every element zero.
void* mem_calloc_2d(std::size_t d1, std::size_t d2, std::size_t s);
void* mem_calloc_3d(std::size_t d1, std::size_t d2, std::size_t d3, std::size_t s);
void* mem_calloc_4d(std::size_t d1, std::size_t d2, std::size_t d3, std::size_t d4, std::size_t s);
void* mem_calloc_5d(std::size_t d1, std::size_t d2, std::size_t d3, std::size_t d4, std::size_t d5, std::size_t s);
void* mem_calloc_6d(std::size_t d1, std::size_t d2, std::size_t d3, std::size_t d4, std::size_t d5, std::size_t d6,
                    std::size_t s);

/// Resizes in one reallocation and rewrites the tables; element bytes stay at their offsets from the block
/// start, so an element keeps its value only while every size but the last is unchanged (and, in 2-D,
/// only in row 0 unless d2 is unchanged too). Refill the array afterwards, or use a keeping form.
/// A null array allocates a new one.
void* mem_realloc_2d(void* array, std::size_t d1, std::size_t d2, std::size_t s);
void* mem_realloc_3d(void* array, std::size_t d1, std::size_t d2, std::size_t d3, std::size_t s);
void* mem_realloc_4d(void* array, std::size_t d1, std::size_t d2, std::size_t d3, std::size_t d4, std::size_t s);
void* mem_realloc_5d(void* array, std::size_t d1, std::size_t d2, std::size_t d3, std::size_t d4, std::size_t d5,
                     std::size_t s);
void* mem_realloc_6d(void* array, std::size_t d1, std::size_t d2, std::size_t d3, std::size_t d4, std::size_t d5,
                     std::size_t d6, std::size_t s);

/// Resizes so that element [i][j] keeps its value for i < min(old d1, new d1) and j < min(old d2, new d2);
/// the other elements are uninitialised. The old sizes must be those the array was made with.
void* mem_realloc_2d_keep(void* array, std::size_t new_d1, std::size_t new_d2, std::size_t old_d1, std::size_t old_d2,
                          std::size_t s);
/// The same in three dimensions.
void* mem_realloc_3d_keep(void* array, std::size_t new_d1, std::size_t new_d2, std::size_t new_d3, std::size_t old_d1,
                          std::size_t old_d2, std::size_t old_d3, std::size_t s);

/// 2-D arrays of count rows of n elements whose element area starts on a 32-byte boundary. Rows are not
/// padded, so only row 0 is sure to be aligned. The block is count·(n·s + one pointer) + 31 bytes.
void* mem_malloc_2d_aligned(std::size_t count, std::size_t n, std::size_t s);
/// As above with the count·n·s element bytes zeroed.
void* mem_calloc_2d_aligned(std::size_t count, std::size_t n, std::size_t s);
/// Resizes and rebuilds the row pointers from the new block's first 32-byte boundary. Element bytes are
/// not moved, so their values are lost whenever the boundary lies elsewhere in the new block.
void* mem_realloc_2d_aligned(void* array, std::size_t count, std::size_t n, std::size_t s);

/// The smallest multiple of b not below a. b must be a power of two.
std::uint64_t mem_align_up(std::uint64_t a, std::uint64_t b);
/// The smallest multiple of 32 not below the address.
void* mem_align_ptr32(void* address);

/// 0 for a < 0, 1 for a < 2, else the smallest power of two >= a (a at most 2^30).
std::int32_t math_ceil_pow2_i32(std::int32_t a);
/// 1 for a < 2, else the smallest power of two >= a (a at most 2^31).
std::uint32_t math_ceil_pow2_u32(std::uint32_t a);

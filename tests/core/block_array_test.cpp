/*
 * Checks arrays of two to six dimensions that live in one allocation: the pointer tables come
 * first, then the elements, contiguous and in row-major order. The tests compare addresses to pin
 * that layout, then cover resizing, empty shapes, refused sizes and 32-byte alignment. A Block
 * frees tables and elements together. A resize that succeeds takes over the old pointer, so the
 * tests hand it a raw or released one and wrap the result again.
 */
#include "core/block_array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace {

using Block = std::unique_ptr<void, mem_free_deleter>;

// As integers, addresses can be compared in bytes, whatever the pointer types of the tables and
// the elements.
std::uintptr_t address(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p);
}

}  // namespace

TEST(BlockArray, TwoDimensionalElementsFollowTheRowTable) {
    Block block(mem_malloc_2d(3, 4, sizeof(float)));
    auto** a = static_cast<float**>(block.get());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(address(a[0]), address(a) + 3 * sizeof(void*));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(&a[i][j], a[0] + i * 4 + j);
}

TEST(BlockArray, HigherDimensionsAreRowMajorBehindAllTables) {
    Block block3(mem_calloc_3d(2, 3, 5, sizeof(double)));
    auto*** a = static_cast<double***>(block3.get());
    ASSERT_NE(a, nullptr);
    // Two tables lie ahead of the elements: 2 pointers for the first dimension and 2 x 3 for the
    // second.
    EXPECT_EQ(address(a[0][0]), address(a) + (2 + 6) * sizeof(void*));
    // Row-major offset: (1 x 3 + 2) x 5 = 25.
    EXPECT_EQ(a[1][2], a[0][0] + 25);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(a[0][0][i], 0.0);

    const std::size_t d[6] = {2, 3, 1, 4, 2, 3};
    Block block6(mem_calloc_6d(d[0], d[1], d[2], d[3], d[4], d[5], sizeof(int)));
    auto****** b = static_cast<int******>(block6.get());
    ASSERT_NE(b, nullptr);
    const int* flat = b[0][0][0][0][0];
    for (std::size_t i0 = 0; i0 < d[0]; ++i0)
        for (std::size_t i1 = 0; i1 < d[1]; ++i1)
            for (std::size_t i3 = 0; i3 < d[3]; ++i3)
                for (std::size_t i4 = 0; i4 < d[4]; ++i4)
                    for (std::size_t i5 = 0; i5 < d[5]; ++i5) {
                        // The third dimension has length 1, so its index is always 0 and adds no
                        // term, though its length still multiplies.
                        const std::size_t offset = ((((i0 * d[1] + i1) * d[2]) * d[3] + i3) * d[4] + i4) * d[5] + i5;
                        ASSERT_EQ(&b[i0][i1][0][i3][i4][i5], flat + offset);
                    }
    // Each table holds the running product of the lengths: 2, 2 x 3, 6 x 1, 6 x 4 and 24 x 2, or
    // 86 pointers. The last dimension needs none, as its elements are the data.
    const std::size_t tables = 2 + 6 + 6 + 24 + 48;
    EXPECT_EQ(address(flat), address(b) + tables * sizeof(void*));
}

TEST(BlockArray, FourAndFiveDimensionsIndexLikeNestedArrays) {
    Block block4(mem_malloc_4d(2, 2, 3, 2, sizeof(short)));
    Block block5(mem_malloc_5d(1, 2, 2, 2, 3, sizeof(char)));
    auto**** a = static_cast<short****>(block4.get());
    auto***** b = static_cast<char*****>(block5.get());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Both offsets are the last of 24 elements: ((1 x 2 + 1) x 3 + 2) x 2 + 1 = 23 here, and 7 x 3
    // + 2 = 23 below.
    EXPECT_EQ(&a[1][1][2][1], a[0][0][0] + 23);
    EXPECT_EQ(&b[0][1][1][1][2], b[0][0][0][0] + 23);
}

TEST(BlockArray, KeepingResizeKeepsTheOverlap) {
    auto** a = static_cast<float**>(mem_malloc_2d(2, 3, sizeof(float)));
    ASSERT_NE(a, nullptr);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) a[i][j] = static_cast<float>(10 * i + j);
    // The new shape comes before the old one. Going from 3 columns to 2 moves a[1][0] from flat
    // place 3 to 2, so a plain copy of the bytes would not pass.
    Block block(mem_realloc_2d_keep(a, 4, 2, 2, 3, sizeof(float)));
    auto** b = static_cast<float**>(block.get());
    ASSERT_NE(b, nullptr);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) EXPECT_EQ(b[i][j], static_cast<float>(10 * i + j));
    EXPECT_EQ(&b[3][1], b[0] + 7);

    auto*** c = static_cast<int***>(mem_malloc_3d(2, 2, 2, sizeof(int)));
    ASSERT_NE(c, nullptr);
    for (int i = 0; i < 8; ++i) c[0][0][i] = i;
    // The shapes 2 x 2 x 2 and 3 x 1 x 4 overlap in 2 x 1 x 2, so 0, 1, 4 and 5 survive, while 2,
    // 3, 6 and 7 lose their place.
    Block grown(mem_realloc_3d_keep(c, 3, 1, 4, 2, 2, 2, sizeof(int)));
    auto*** g = static_cast<int***>(grown.get());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g[0][0][0], 0);
    EXPECT_EQ(g[0][0][1], 1);
    EXPECT_EQ(g[1][0][0], 4);
    EXPECT_EQ(g[1][0][1], 5);
}

TEST(BlockArray, PlainResizeKeepsTheFlatPrefixAndRewritesTables) {
    auto** a = static_cast<int**>(mem_malloc_2d(2, 3, sizeof(int)));
    ASSERT_NE(a, nullptr);
    for (int i = 0; i < 6; ++i) a[0][i] = i;
    // Without the old shape the elements keep their flat order, not their indices: the 3 that was
    // a[1][0] is now b[0][3].
    Block block(mem_realloc_2d(a, 2, 5, sizeof(int)));
    auto** b = static_cast<int**>(block.get());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b[1], b[0] + 5);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(b[0][i], i);
}

TEST(BlockArray, EmptyShapesAreFreeableBlocks) {
    Block no_rows(mem_malloc_2d(0, 5, sizeof(float)));
    Block no_columns(mem_calloc_3d(2, 0, 4, sizeof(float)));
    EXPECT_NE(no_rows.get(), nullptr);
    EXPECT_NE(no_columns.get(), nullptr);
    // The overlap with a shape of no rows is empty, so only the allocation is checked, not its
    // contents.
    Block kept(mem_realloc_2d_keep(no_rows.release(), 2, 2, 0, 5, sizeof(float)));
    EXPECT_NE(kept.get(), nullptr);
}

TEST(BlockArray, SizesBeyondMemoryAreRefused) {
    EXPECT_EQ(mem_malloc_2d(SIZE_MAX / 4, 8, 8), nullptr);
    // 2^93 elements, a count that a 64-bit size_t cannot hold.
    EXPECT_EQ(mem_calloc_3d(1u << 31, 1u << 31, 1u << 31, 4), nullptr);
    EXPECT_EQ(mem_malloc_2d_aligned(SIZE_MAX / 8, 4, 4), nullptr);
    Block block(mem_malloc_2d(2, 2, 4));
    // Passed with get(), not release(): after a refused resize the Block still owns the old memory
    // and frees it.
    EXPECT_EQ(mem_realloc_2d(block.get(), SIZE_MAX / 2, 4, 4), nullptr);  // old block stays valid
}

TEST(BlockArray, AlignedRowsStartOnA32ByteBoundary) {
    // Repeated because a single allocation could land on the boundary by chance.
    for (int attempt = 0; attempt < 8; ++attempt) {
        Block block(mem_calloc_2d_aligned(5, 3, sizeof(float)));
        auto** a = static_cast<float**>(block.get());
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(address(a[0]) % 32, 0u);
        EXPECT_GE(address(a[0]), address(a + 5));
        // The padding between the row table and the elements stays under 32 bytes.
        EXPECT_LT(address(a[0]), address(a + 5) + 32);
        // Only the first row is aligned; the others follow without gaps, 3 floats or 12 bytes
        // apart.
        EXPECT_EQ(address(a[1]), address(a[0]) + 12);
        for (int i = 0; i < 15; ++i) EXPECT_EQ(a[0][i], 0.0f);
        Block resized(mem_realloc_2d_aligned(block.release(), 7, 9, sizeof(float)));
        auto** b = static_cast<float**>(resized.get());
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(address(b[0]) % 32, 0u);
        EXPECT_EQ(b[6], b[0] + 54);
    }
}

TEST(BlockArray, AlignmentAndPowerHelpers) {
    EXPECT_EQ(mem_align_up(33, 8), 40u);
    EXPECT_EQ(mem_align_up(32, 8), 32u);
    EXPECT_EQ(mem_align_up(0, 32), 0u);
    // Aligning the buffer itself fixes the expected results: its start is a boundary and the next
    // one is 32 bytes on.
    alignas(32) unsigned char bytes[64];
    EXPECT_EQ(mem_align_ptr32(bytes), bytes);
    EXPECT_EQ(mem_align_ptr32(bytes + 1), bytes + 32);
    EXPECT_EQ(mem_align_ptr32(bytes + 32), bytes + 32);

    // Powers of two map to themselves and 0 maps to 1, but a negative value gives 0. The last case
    // is the largest power of two that the signed type holds.
    const std::int32_t signed_cases[][2] = {{-1, 0}, {0, 1}, {1, 1}, {2, 2}, {5, 8}, {8, 8}, {1 << 30, 1 << 30}};
    for (const auto& [a, expected] : signed_cases) EXPECT_EQ(math_ceil_pow2_i32(a), expected) << a;
    const std::uint32_t unsigned_cases[][2] = {{0, 1}, {1, 1}, {3, 4}, {1000, 1024}, {1u << 31, 1u << 31}};
    for (const auto& [a, expected] : unsigned_cases) EXPECT_EQ(math_ceil_pow2_u32(a), expected) << a;
}

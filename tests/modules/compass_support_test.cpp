#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "modules/scene/ambi_compass_analysis.h"
#include "modules/scene/compass_cache.h"
#include "modules/scene/compass_doa.h"
#include "modules/scene/scratch_stack.h"

namespace {

TEST(ScratchStack, PushesWithinBytesAndCapacityAndPopsInReverse) {
    alignas(32) std::byte block[256];
    scratch_stack stack;
    stack_init(&stack, block, {192, 7});
    EXPECT_EQ(stack_is_empty(&stack), 1);
    stack_pop(&stack);  // nothing pushed: nothing changes
    EXPECT_EQ(stack_top(&stack), block);
    EXPECT_EQ(stack_push(&stack, 224), nullptr);
    std::byte* a = stack_push(&stack, 160);
    EXPECT_EQ(a, block);
    EXPECT_EQ(stack_push(&stack, 64), nullptr) << "one more than is left";
    EXPECT_EQ(stack_push(&stack, 32), block + 160) << "exactly what is left";
    EXPECT_EQ(stack.left, 0u);
    stack_pop(&stack);
    stack_pop(&stack);
    EXPECT_EQ(stack_top(&stack), block);
    for (int i = 0; i < 6; ++i) EXPECT_NE(stack_push(&stack, 0), nullptr) << i;
    EXPECT_EQ(stack_push(&stack, 0), nullptr) << "capacity 7 holds six";
    stack_pop(&stack);
    EXPECT_NE(stack_push(&stack, 0), nullptr);
    stack_free(&stack);
    EXPECT_EQ(stack_push(&stack, 0), nullptr);
}

TEST(CompassCache, HashesPacksAndComparesLists) {
    const int ab[] = {1, 2}, ba[] = {2, 1};
    EXPECT_EQ(compass_cache_hash_list(ab, 2), 0x95F3AF73u);
    EXPECT_EQ(compass_cache_hash_list(ba, 2), 0x722922DBu);
    EXPECT_EQ(compass_cache_hash_list(ab, 0), 0u);
    EXPECT_EQ(compass_cache_hash_list(nullptr, 2), 0u);
    EXPECT_EQ(compass_cache_rotl(0x80000001u, 33), 0x00000003u);

    std::vector<std::uint16_t> packed(4), other(4);
    std::vector<int> many(65536, 1);
    EXPECT_EQ(compass_cache_pack_list(packed.data(), many.data(), 65536), -1);
    EXPECT_EQ(compass_cache_pack_list(packed.data(), nullptr, 3), 0);
    EXPECT_EQ(packed[0], 0);
    compass_cache_pack_list(packed.data(), ab, 2);
    EXPECT_EQ(compass_cache_compare_lists(packed.data(), packed.data()), 0);
    EXPECT_NE(compass_cache_compare_lists(packed.data(), nullptr), 0);
    compass_cache_copy_list(other.data(), packed.data());
    EXPECT_EQ(compass_cache_compare_lists(packed.data(), other.data()), 0);
    other[2] = 7;
    EXPECT_NE(compass_cache_compare_lists(packed.data(), other.data()), 0);
    int back[2] = {};
    EXPECT_EQ(compass_cache_unpack_list(back, packed.data()), 2);
    EXPECT_EQ(back[1], 2);
    EXPECT_EQ(compass_cache_list_bytes(3), 8u);
}

TEST(CompassCache, ReplacesTheLeastRecentlyClaimedEntry) {
    compass_cache cache;
    compass_cache_init(&cache, 4, 16);
    EXPECT_EQ(compass_cache_oldest(&cache), &cache.entries[0]);
    compass_cache_claim(compass_cache_oldest(&cache), 11);
    compass_cache_claim(compass_cache_oldest(&cache), 12);
    EXPECT_EQ(compass_cache_oldest(&cache), &cache.entries[2]) << "never-claimed entries go first";
    compass_cache_claim(&cache.entries[2], 13);
    compass_cache_claim(&cache.entries[3], 14);
    for (int frame = 0; frame < 3; ++frame) {
        compass_cache_age(&cache);
        compass_cache_claim(compass_cache_find(&cache, 11), 11);  // a hit makes it the youngest
        compass_cache_claim(compass_cache_find(&cache, 12), 12);
        compass_cache_claim(compass_cache_find(&cache, 13), 13);
    }
    EXPECT_EQ(compass_cache_oldest(&cache), &cache.entries[3]) << "the last entry, claimed longest ago";
    EXPECT_EQ(cache.entries[3].age, 3u);
    EXPECT_EQ(compass_cache_claim(&cache.entries[3], 0), nullptr);
    EXPECT_EQ(compass_cache_find(&cache, 99), nullptr);
    compass_cache_free(&cache);
    EXPECT_EQ(compass_cache_get_count(&cache), 0);
}

TEST(CompassRng, FollowsTheMinimalStandardSequenceExactly) {
    std::unique_ptr<int> state;
    int* s = compass_rng_create(state);
    std::int64_t expected = 47483647;
    for (int i = 0; i < 10000; ++i) {
        ASSERT_EQ(compass_rng_next(s), static_cast<int>((expected >> 6) & 0xFFFF)) << i;
        expected = expected * 16807 % 2147483647;
        ASSERT_EQ(*s, expected) << i;
    }
    int zero = 0;
    EXPECT_EQ(compass_rng_next(&zero), static_cast<int>(0xFFFFFFFFu));
}

TEST(CompassCounts, SorteGapAndDiffuseness) {
    compass_sorte* sorte = nullptr;
    const std::size_t bytes = ambi_compass_analysis_sorte_create(&sorte, 5);
    std::vector<float> work(bytes / sizeof(float));
    const float lambda[] = {10, 1, 0.5f, 0.25f, 0.125f};
    std::vector<float> ratios(3);
    EXPECT_EQ(ambi_compass_analysis_count_sources_sorte(sorte, work.data(), lambda, 5, ratios.data()), 1);
    EXPECT_TRUE(std::isinf(ratios[2]));
    EXPECT_EQ(ambi_compass_analysis_count_sources_sorte(sorte, work.data(), lambda, 2, nullptr), 0);
    ambi_compass_analysis_sorte_destroy(&sorte);

    const float one[] = {4, 0.01f, 0.01f, 0.01f}, equal[] = {1, 1, 1, 1};
    EXPECT_EQ(ambi_compass_analysis_count_sources_gap(one, 4.03f, 4, nullptr), 1);
    EXPECT_EQ(ambi_compass_analysis_count_sources_gap(equal, 4, 4, nullptr), 0);
    EXPECT_EQ(ambi_compass_analysis_count_sources_gap(equal, 1e-5f, 4, nullptr), 4);
    EXPECT_FLOAT_EQ(ambi_compass_analysis_diffuseness(equal, 4, 1), 1.0f);
    const float single[] = {4, 0, 0, 0};
    EXPECT_NEAR(ambi_compass_analysis_diffuseness(single, 4, 1), 0.0f, 1e-6f);
}

TEST(CompassMerge, JoinsCloseDirectionsMostSimilarFirst) {
    std::vector<float> work(16), out(12);
    const float same[] = {1, 0, 0, 1, 0, 0};
    EXPECT_EQ(ambi_compass_analysis_merge_doas(work.data(), out.data(), same, 2, 0.9f), 1);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    const float opposite[] = {1, 0, 0, -1, 0, 0};
    EXPECT_EQ(ambi_compass_analysis_merge_doas(work.data(), out.data(), opposite, 2, 0.9f), 2);
    // Directions 0 and 2 are 10 degrees apart, direction 1 far from both.
    const float c = std::cos(0.17453293f), s = std::sin(0.17453293f);
    const float three[] = {1, 0, 0, 0, 0, 1, c, s, 0};
    EXPECT_EQ(ambi_compass_analysis_merge_doas(work.data(), out.data(), three, 3, 0.9f), 2);
    const float half = 0.08726646f;
    EXPECT_NEAR(out[0], std::cos(half), 1e-6f);
    EXPECT_NEAR(out[1], std::sin(half), 1e-6f);
    EXPECT_FLOAT_EQ(out[5], 1.0f);
}

TEST(CompassSnap, NearestGridPointTakesTheFirstOnTies) {
    const float grid[] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float h = std::sqrt(0.5f);
    const float dirs[] = {h, h, 0, 0, 0.1f, 0.99f};
    std::vector<float> work(6);
    int idx[2] = {-1, -1};
    ambi_compass_analysis_nearest_grid_batched(work.data(), 1, idx, grid, 3, dirs, 2);
    EXPECT_EQ(idx[0], 0);
    EXPECT_EQ(idx[1], 2);
}

}  // namespace

/*
 * Tests the building blocks of a direction-of-arrival analysis one by one: a scratch stack, a
 * cache keyed by hashed lists, a random generator, source counting, merging of directions,
 * snapping to a grid and the spectral peak search. Most checks use small inputs whose results can
 * be worked out by hand. The peak search is instead compared with a slow double-precision version
 * on a random grid, and that grid also serves to compare two ways of snapping. Where an analysis
 * routine needs working memory, the caller provides it, and two of the create calls return its
 * size in bytes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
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
    // The stack was given 192 bytes, so 224 is refused, and the refusal must leave it untouched:
    // the next push still starts at the block. After 160 bytes 32 remain, so 64 is refused and 32
    // fits at offset 160.
    EXPECT_EQ(stack_push(&stack, 224), nullptr);
    std::byte* a = stack_push(&stack, 160);
    EXPECT_EQ(a, block);
    EXPECT_EQ(stack_push(&stack, 64), nullptr) << "one more than is left";
    EXPECT_EQ(stack_push(&stack, 32), block + 160) << "exactly what is left";
    EXPECT_EQ(stack.left, 0u);
    stack_pop(&stack);
    stack_pop(&stack);
    EXPECT_EQ(stack_top(&stack), block);
    // Pushes of zero bytes use no space but still take an entry each, so here the entry count is
    // the limit and not the bytes.
    for (int i = 0; i < 6; ++i) EXPECT_NE(stack_push(&stack, 0), nullptr) << i;
    EXPECT_EQ(stack_push(&stack, 0), nullptr) << "capacity 7 holds six";
    stack_pop(&stack);
    EXPECT_NE(stack_push(&stack, 0), nullptr);
    stack_free(&stack);
    EXPECT_EQ(stack_push(&stack, 0), nullptr);
}

TEST(CompassCache, HashesPacksAndComparesLists) {
    const int ab[] = {1, 2}, ba[] = {2, 1};
    // The exact values pin the hash itself, and the two lists differ only in order, so order must
    // count. An empty or null list gives 0.
    EXPECT_EQ(compass_cache_hash_list(ab, 2), 0x95F3AF73u);
    EXPECT_EQ(compass_cache_hash_list(ba, 2), 0x722922DBu);
    EXPECT_EQ(compass_cache_hash_list(ab, 0), 0u);
    EXPECT_EQ(compass_cache_hash_list(nullptr, 2), 0u);
    // The rotation count wraps at 32 bits, so 33 acts as 1: the top bit comes round to bit 0 and
    // the old bit 0 moves to bit 1.
    EXPECT_EQ(compass_cache_rotl(0x80000001u, 33), 0x00000003u);

    std::vector<std::uint16_t> packed(4), other(4);
    std::vector<int> many(65536, 1);
    // A packed list starts with its length in 16 bits, which ends at 65535, so 65536 items are
    // refused. A null list packs as length 0.
    EXPECT_EQ(compass_cache_pack_list(packed.data(), many.data(), 65536), -1);
    EXPECT_EQ(compass_cache_pack_list(packed.data(), nullptr, 3), 0);
    EXPECT_EQ(packed[0], 0);
    compass_cache_pack_list(packed.data(), ab, 2);
    EXPECT_EQ(compass_cache_compare_lists(packed.data(), packed.data()), 0);
    EXPECT_NE(compass_cache_compare_lists(packed.data(), nullptr), 0);
    compass_cache_copy_list(other.data(), packed.data());
    EXPECT_EQ(compass_cache_compare_lists(packed.data(), other.data()), 0);
    // Packed, {1, 2} is 2, 1, 2 with the length in front, so index 2 is the last item.
    other[2] = 7;
    EXPECT_NE(compass_cache_compare_lists(packed.data(), other.data()), 0);
    int back[2] = {};
    EXPECT_EQ(compass_cache_unpack_list(back, packed.data()), 2);
    EXPECT_EQ(back[1], 2);
    // Four 16-bit values: the length and three items.
    EXPECT_EQ(compass_cache_list_bytes(3), 8u);
}

TEST(CompassCache, ReplacesTheLeastRecentlyClaimedEntry) {
    compass_cache cache;
    compass_cache_init(&cache, 4, 16);
    // All entries are equally old after the set-up, and the first one wins the tie.
    EXPECT_EQ(compass_cache_oldest(&cache), &cache.entries[0]);
    compass_cache_claim(compass_cache_oldest(&cache), 11);
    compass_cache_claim(compass_cache_oldest(&cache), 12);
    EXPECT_EQ(compass_cache_oldest(&cache), &cache.entries[2]) << "never-claimed entries go first";
    compass_cache_claim(&cache.entries[2], 13);
    compass_cache_claim(&cache.entries[3], 14);
    // Each round ages the four entries by one and then claims three of them again. Entry 3 is
    // never renewed, so it reaches age 3 and becomes the one to replace.
    for (int frame = 0; frame < 3; ++frame) {
        compass_cache_age(&cache);
        compass_cache_claim(compass_cache_find(&cache, 11), 11);  // a hit makes it the youngest
        compass_cache_claim(compass_cache_find(&cache, 12), 12);
        compass_cache_claim(compass_cache_find(&cache, 13), 13);
    }
    EXPECT_EQ(compass_cache_oldest(&cache), &cache.entries[3]) << "the last entry, claimed longest ago";
    EXPECT_EQ(cache.entries[3].age, 3u);
    // Key 0 cannot be claimed; it is also the hash of an empty or null list.
    EXPECT_EQ(compass_cache_claim(&cache.entries[3], 0), nullptr);
    EXPECT_EQ(compass_cache_find(&cache, 99), nullptr);
    compass_cache_free(&cache);
    EXPECT_EQ(compass_cache_get_count(&cache), 0);
}

TEST(CompassRng, FollowsTheMinimalStandardSequenceExactly) {
    std::unique_ptr<int> state;
    int* s = compass_rng_create(state);
    // Held in 64 bits because the state times 16807 can reach about 3.6e13 before the modulo, far
    // beyond 32 bits.
    std::int64_t expected = 47483647;
    for (int i = 0; i < 10000; ++i) {
        // A draw returns bits 6 to 21 of the state as it was before the step, and only then is the
        // state advanced.
        ASSERT_EQ(compass_rng_next(s), static_cast<int>((expected >> 6) & 0xFFFF)) << i;
        expected = expected * 16807 % 2147483647;
        ASSERT_EQ(*s, expected) << i;
    }
    // Multiplying can never leave a state of zero, so this case is pinned on its own: the draw
    // gives -1.
    int zero = 0;
    EXPECT_EQ(compass_rng_next(&zero), static_cast<int>(0xFFFFFFFFu));
}

TEST(CompassCounts, SorteGapAndDiffuseness) {
    compass_sorte* sorte = nullptr;
    // Returns the size of the working memory in bytes, which the caller must allocate and pass to
    // each count.
    const std::size_t bytes = ambi_compass_analysis_sorte_create(&sorte, 5);
    std::vector<float> work(bytes / sizeof(float));
    // The gaps between neighbours are 9, 0.5, 0.25 and 0.125. The one large gap follows the first
    // eigenvalue, which means one source.
    const float lambda[] = {10, 1, 0.5f, 0.25f, 0.125f};
    std::vector<float> ratios(3);
    EXPECT_EQ(ambi_compass_analysis_count_sources_sorte(sorte, work.data(), lambda, 5, ratios.data()), 1);
    EXPECT_TRUE(std::isinf(ratios[2]));
    // Five eigenvalues give three ratios, two fewer than values; two eigenvalues leave none, so
    // the count is 0. The ratio output may be null.
    EXPECT_EQ(ambi_compass_analysis_count_sources_sorte(sorte, work.data(), lambda, 2, nullptr), 0);
    ambi_compass_analysis_sorte_destroy(&sorte);

    // The second argument below is the sum of the eigenvalues, 4 + 3 * 0.01 = 4.03 for the first
    // list. With a sum of only 1e-5 the count is all four.
    const float one[] = {4, 0.01f, 0.01f, 0.01f}, equal[] = {1, 1, 1, 1};
    EXPECT_EQ(ambi_compass_analysis_count_sources_gap(one, 4.03f, 4, nullptr), 1);
    EXPECT_EQ(ambi_compass_analysis_count_sources_gap(equal, 4, 4, nullptr), 0);
    EXPECT_EQ(ambi_compass_analysis_count_sources_gap(equal, 1e-5f, 4, nullptr), 4);
    // The two ends of the scale: equal eigenvalues are fully diffuse, and a single non-zero one is
    // not diffuse at all.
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
    // Directions 0 and 2 have a cosine of about 0.985, above the limit of 0.9, and join into a
    // unit vector half-way, at 5 degrees. It takes the first slot, and direction 1 moves up to the
    // second, so its z is out[5].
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
    // The first direction lies exactly between grid points 0 and 1, so the tie must go to index 0.
    // The second is closest to the z axis, point 2.
    const float dirs[] = {h, h, 0, 0, 0.1f, 0.99f};
    std::vector<float> work(6);
    int idx[2] = {-1, -1};
    // A batch of one makes the two directions go through in separate passes.
    ambi_compass_analysis_nearest_grid_batched(work.data(), 1, idx, grid, 3, dirs, 2);
    EXPECT_EQ(idx[0], 0);
    EXPECT_EQ(idx[1], 2);
}

// A grid of random unit vectors with random "harmonics" of a longer row than the search reads: the search
// is plain arithmetic on them, which the slow double-precision form below repeats.
struct RandomGrid {
    static constexpr int kSize = 300, kRow = 20, kOrder = 3, kSH = 16;
    std::vector<float> xyz, sh;
    explicit RandomGrid(unsigned seed) {
        std::mt19937 gen(seed);
        std::normal_distribution<float> normal;
        for (int g = 0; g < kSize; ++g) {
            float v[3] = {normal(gen), normal(gen), normal(gen)};
            compass_mat_normalise3(v);
            // Unit length matters, because dot products between grid vectors are used as cosines
            // further down.
            xyz.insert(xyz.end(), v, v + 3);
            for (int r = 0; r < kRow; ++r) sh.push_back(0.3f * normal(gen));
        }
    }
};

// The MUSIC spectrum of the first nSH - nSrc columns of V and its peaks under the von Mises-Fisher notch.
void slow_search(const RandomGrid& grid, const std::vector<c32>& V, int nSrc, std::vector<double>& P,
                 std::vector<int>& peaks) {
    const int m = RandomGrid::kSH, G = RandomGrid::kSize;
    // The small start value keeps the reciprocal below finite where the projections vanish.
    P.assign(G, 2.23e-10);
    for (int g = 0; g < G; ++g)
        for (int i = 0; i < m - nSrc; ++i) {
            std::complex<double> dot = 0.0;
            for (int r = 0; r < m; ++r)
                dot += double(grid.sh[g * RandomGrid::kRow + r]) * std::complex<double>(V[i * m + r]);
            P[g] += std::norm(dot);
        }
    // The reciprocal turns directions with little energy in those columns into peaks.
    for (double& p : P) p = 1.0 / p;
    // The notches go into a copy, so the caller gets the spectrum without them.
    std::vector<double> notched = P;
    const double kappa = 50.0, density = kappa / (4.0 * std::numbers::pi * std::sinh(kappa));
    peaks.clear();
    for (int i = 0; i < nSrc; ++i) {
        int peak = 0;
        // The strict comparison keeps the first grid point when several are equally high.
        for (int g = 1; g < G; ++g)
            if (notched[g] > notched[peak]) peak = g;
        peaks.push_back(peak);
        for (int g = 0; g < G; ++g) {
            double c = 0.0;
            for (int k = 0; k < 3; ++k) c += double(grid.xyz[3 * g + k]) * grid.xyz[3 * peak + k];
            // The density is about 7.96 at the peak, so the peak is scaled by about 1.3e-6. The
            // factor is back to one half some 43 degrees away and practically 1 on the far side.
            // Notches of successive peaks multiply.
            notched[g] *= 1e-5 / (density * std::exp(kappa * c) + 1e-5);
        }
    }
}

TEST(CompassSearch, SpectrumAndPeaksMatchTheSlowForm) {
    const RandomGrid grid(11);
    compass_doa_search* search = nullptr;
    const std::size_t bytes = ambi_compass_analysis_doa_search_create(
        &search, RandomGrid::kOrder, grid.xyz.data(), grid.sh.data(), RandomGrid::kSize, RandomGrid::kRow);
    ASSERT_NE(search, nullptr);
    std::vector<float> work(bytes / sizeof(float));
    std::mt19937 gen(12);
    std::normal_distribution<float> normal;
    // With no sources all sixteen columns enter the spectrum and no peak is sought; with eight,
    // half the columns are used.
    for (int nSrc : {0, 1, 3, 8}) {
        std::vector<c32> V(RandomGrid::kSH * RandomGrid::kSH);
        // The columns are random and not orthonormal, which is enough here since both forms do the
        // same sums on them.
        for (c32& v : V) v = {0.25f * normal(gen), 0.25f * normal(gen)};
        std::vector<float> spectrum(RandomGrid::kSize);
        // One element more than there are sources, preset to -1, to catch a write past the last
        // peak.
        std::vector<int> peaks(static_cast<std::size_t>(nSrc) + 1, -1);
        ambi_compass_analysis_doa_search(search, work.data(), V.data(), nSrc, spectrum.data(), peaks.data());
        std::vector<double> expectedP;
        std::vector<int> expectedPeaks;
        slow_search(grid, V, nSrc, expectedP, expectedPeaks);
        for (int g = 0; g < RandomGrid::kSize; ++g)
            ASSERT_NEAR(spectrum[g], expectedP[g], 1e-5 * expectedP[g]) << nSrc << " sources, grid point " << g;
        for (int i = 0; i < nSrc; ++i) EXPECT_EQ(peaks[i], expectedPeaks[i]) << nSrc << " sources, peak " << i;
        EXPECT_EQ(peaks[nSrc], -1);  // nothing past the sources
    }
    ambi_compass_analysis_doa_search_destroy(&search);
}

TEST(CompassSnap, TheSearchRecordsGridGivesTheSameIndices) {
    const RandomGrid grid(21);
    compass_doa_search* search = nullptr;
    ambi_compass_analysis_doa_search_create(&search, RandomGrid::kOrder, grid.xyz.data(), grid.sh.data(),
                                            RandomGrid::kSize, RandomGrid::kRow);
    const RandomGrid directions(22);  // its unit vectors serve as the directions to snap
    // Forty directions in batches of sixteen leave a last batch of eight, so a partly filled batch
    // is covered too.
    constexpr int kDirections = 40, kBatch = 16;
    std::vector<float> work(static_cast<std::size_t>(kBatch) * RandomGrid::kSize);
    // The two start values differ, so an index that neither call writes cannot compare as equal.
    std::vector<int> plain(kDirections, -1), fromRecord(kDirections, -2);
    ambi_compass_analysis_nearest_grid_batched(work.data(), kBatch, plain.data(), grid.xyz.data(), RandomGrid::kSize,
                                               directions.xyz.data(), kDirections);
    EXPECT_EQ(compass_doa_nearest_grid_batched(search, work.data(), kBatch, fromRecord.data(), directions.xyz.data(),
                                               kDirections),
              kBatch);
    EXPECT_EQ(fromRecord, plain);
    for (int i = 0; i < kDirections; ++i) {
        // Below the cosine of any two unit vectors, so the first grid point always replaces it.
        // Cosines are compared instead of indices, so two points equally near within rounding are
        // both accepted.
        float best = -2.0f;
        for (int g = 0; g < RandomGrid::kSize; ++g) {
            float c = 0.0f;
            for (int k = 0; k < 3; ++k) c += grid.xyz[3 * g + k] * directions.xyz[3 * i + k];
            best = std::max(best, c);
        }
        float chosen = 0.0f;
        for (int k = 0; k < 3; ++k) chosen += grid.xyz[3 * plain[i] + k] * directions.xyz[3 * i + k];
        EXPECT_NEAR(chosen, best, 1e-6f) << "direction " << i;
    }
    ambi_compass_analysis_doa_search_destroy(&search);
}

}  // namespace

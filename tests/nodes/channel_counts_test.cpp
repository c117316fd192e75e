/*
 * Checks the conversions between ambisonic order, channel count and packed layout code against
 * values worked out independently, and that CodecMapImpl creates nothing for certain key types.
 */
#include "nodes/channel_counts.h"

#include <gtest/gtest.h>

#include <memory>

#include "nodes/codec_map.h"

namespace {

TEST(ChannelCounts, OrderOfEveryCount) {
    // Ten channels give order 2, since 9 fit and 16 do not; counts outside 1 to 64 give 0.
    for (int n = -2; n <= 70; ++n) {
        int expected = 0;
        if (n >= 1 && n <= 64)
            for (int order = 0; order <= 7; ++order)
                if ((order + 1) * (order + 1) <= n) expected = order;
        EXPECT_EQ(OrderFromChannelCount(n), expected) << n;
    }
    for (int order : {-1, 8, 100}) EXPECT_EQ(ChannelCountFromOrder(order), 0) << order;
    for (int order = 0; order <= 7; ++order) EXPECT_EQ(ChannelCountFromOrder(order), (order + 1) * (order + 1));
}

TEST(ChannelCounts, SquareCounts) {
    const int squares[] = {4, 9, 16, 25, 36};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(OrderFromSquareChannelCount(squares[i]), i + 1);
    // Counts other than the five squares above fall back to 1, even 49 and 64.
    for (int n : {0, 1, 5, 49, 64}) EXPECT_EQ(OrderFromSquareChannelCount(n), 1) << n;
}

TEST(ChannelCounts, LayoutCodesMaskEveryField) {
    // 5 + (1 << 12) = 4101: the count fills the low twelve bits and the variant starts above them.
    EXPECT_EQ(MakeLayoutCode(5, 1, 0), 4101);
    EXPECT_EQ(GetLayoutVariant(4101), 1);
    EXPECT_EQ(GetLayoutChannelCount(4101), 5);
    const LayoutCode code = MakeLayoutCode(0x1234, 0x1ab, 0x7f);
    EXPECT_EQ(GetLayoutChannelCount(code), 0x234);
    EXPECT_EQ(GetLayoutVariant(code), 0xab);
    EXPECT_EQ(GetLayoutExtra(code), 0x3f);
    EXPECT_EQ(GetLayoutChannelCount(-1), 0xfff);
}

TEST(CodecMap, UnknownTypesStoreNothing) {
    ambisonics::CodecMapImpl map;
    for (NodeKey type : {0u, 4u, 5u, 6u, 7u}) {
        // The type sits in the low three bits.
        const NodeKey key = type | (3u << 3) | (5u << 8);
        EXPECT_EQ(map.GetOrCreate(key), nullptr) << type;
        EXPECT_TRUE(map.IsFree(key));
        map.Remove(key);
    }
    map.Clear();
}

}  // namespace

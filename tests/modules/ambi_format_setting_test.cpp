/*
 * Tests the stored choice of channel order and normalisation and the conversions that follow from
 * it. Frames are converted in place from ACN/N3D to the chosen format and back, channel after
 * channel in one flat buffer. The same conversion is also available as a routing of source
 * channels and gains, which is compared with the in-place result.
 */
#include "modules/common/ambi_format_setting.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

using F = AmbiFormatSetting;

TEST(AmbiFormatSetting, FumaOnlyAtFirstOrder) {
    F format;
    EXPECT_EQ(format.channel_order(), F::kOrderAcn);
    EXPECT_EQ(format.normalisation(), F::kNormSn3d);
    format.set_channel_order(F::kOrderFuma, /*firstOrder=*/false);
    format.set_normalisation(F::kNormFuma, false);
    EXPECT_EQ(format.channel_order(), F::kOrderAcn);
    EXPECT_EQ(format.normalisation(), F::kNormSn3d);
    // N3D is accepted whatever the order; only the FuMa choices above are turned down.
    format.set_normalisation(F::kNormN3d, false);
    EXPECT_EQ(format.normalisation(), F::kNormN3d);

    format.set_channel_order(F::kOrderFuma, true);
    format.set_normalisation(F::kNormFuma, true);
    format.follow_order(true);
    EXPECT_EQ(format.channel_order(), F::kOrderFuma);
    EXPECT_EQ(format.normalisation(), F::kNormFuma);
    // Going above first order replaces the stored FuMa choices by ACN and SN3D.
    format.follow_order(false);
    EXPECT_EQ(format.channel_order(), F::kOrderAcn);
    EXPECT_EQ(format.normalisation(), F::kNormSn3d);
}

TEST(AmbiFormatSetting, FumaOutputOfAFirstOrderFrame) {
    F format;
    format.set_channel_order(F::kOrderFuma, true);
    format.set_normalisation(F::kNormFuma, true);
    // ACN/N3D W, Y, Z, X of a source ahead: 1, 0, 0, sqrt(3).
    std::vector<float> frame = {1, 0, 0, std::sqrt(3.0f)};
    // One sample per channel. X moves from index 3 to index 1 and is divided by sqrt(3); W is
    // divided by sqrt(2).
    format.from_acn_n3d(frame.data(), 1, 1);
    EXPECT_NEAR(frame[0], 1 / std::sqrt(2.0f), 1e-6);  // W
    EXPECT_NEAR(frame[1], 1.0f, 1e-6);                 // X
    EXPECT_NEAR(frame[2], 0.0f, 1e-6);                 // Y
    EXPECT_NEAR(frame[3], 0.0f, 1e-6);                 // Z
    format.to_acn_n3d(frame.data(), 1, 1);
    EXPECT_NEAR(frame[0], 1.0f, 1e-6);
    EXPECT_NEAR(frame[3], std::sqrt(3.0f), 1e-6);
}

TEST(AmbiFormatSetting, RoundTripsEverySetting) {
    for (int order : {1, 3}) {
        for (int norm : {F::kNormN3d, F::kNormSn3d, F::kNormFuma}) {
            for (int channels : {F::kOrderAcn, F::kOrderFuma}) {
                F format;
                // At order 3 the flag is false, so FuMa requests leave the defaults in place; the
                // round trip must hold for those settings as well.
                format.set_channel_order(channels, order == 1);
                format.set_normalisation(norm, order == 1);
                std::vector<float> frame((order + 1) * (order + 1) * 2);
                // No value is zero, so the relative tolerance below never shrinks to nothing, and
                // distinct values expose a swapped channel.
                for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = 0.5f + static_cast<float>(i);
                const std::vector<float> original = frame;
                format.from_acn_n3d(frame.data(), order, 2);
                format.to_acn_n3d(frame.data(), order, 2);
                for (std::size_t i = 0; i < frame.size(); ++i)
                    EXPECT_NEAR(frame[i], original[i], 1e-5f * original[i]) << order << norm << channels << i;
            }
        }
    }
}

// The routing is the conversion taken apart, for mixes that write each channel once: it must give the same
// frame as converting in place, for every setting and order.
TEST(AmbiFormatSetting, RoutingGivesTheConvertedFrame) {
    constexpr int kLen = 3;
    for (int order = 0; order <= 7; ++order) {
        for (int norm : {F::kNormN3d, F::kNormSn3d, F::kNormFuma}) {
            for (int channels : {F::kOrderAcn, F::kOrderFuma}) {
                F format;
                format.set_channel_order(channels, order == 1);
                format.set_normalisation(norm, order == 1);
                const int count = (order + 1) * (order + 1);
                std::vector<float> frame(static_cast<std::size_t>(count) * kLen);
                for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = 0.25f + 1.5f * static_cast<float>(i);
                const std::vector<float> acn = frame;
                format.from_acn_n3d(frame.data(), order, kLen);
                // 64 entries are just enough for order 7, the highest in the loop.
                std::array<int, 64> source{};
                std::array<float, 64> gain{};
                format.from_acn_n3d_routing(order, source, gain);
                for (int c = 0; c < count; ++c)
                    for (int k = 0; k < kLen; ++k) {
                        // source[c] is the ACN channel that output c reads, and a negative one
                        // means silence. In FuMa at first order, output 1 reads channel 3, samples
                        // 9 to 11 of acn, with gain 1/sqrt(3).
                        const float routed = source[c] < 0 ? 0.0f : gain[c] * acn[source[c] * kLen + k];
                        // Compared exactly, so even a gain that differs in its last bit from the
                        // in-place conversion can fail here.
                        ASSERT_EQ(routed, frame[c * kLen + k]) << order << norm << channels << " at " << c;
                    }
            }
        }
    }
}

}  // namespace

/*
 * Checks which loudspeakers DecoderSpectral hands to its ambi_dec module and how the fold-down map
 * mixes them into the real outputs. A map entry sends one decoded source to one target with a
 * gain. Virtual loudspeakers at the poles come after the real ones in the module's numbering, so
 * removing one shifts the indices behind it, and the map has to follow.
 */
#include "nodes/decoder_spectral.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "modules/decoding/ambi_dec.h"

namespace {

using ambisonics::DecoderSpectral;

// Returns -1 when no entry joins the pair, which keeps a missing entry apart from a gain of zero.
float Gain(const DecoderSpectral& d, int target, int source) {
    for (const FoldEntry& e : d.FoldDownMap())
        if (e.target == target && e.source == source) return e.gain;
    return -1.0f;  // no entry
}

void Configure(DecoderSpectral& d, int order, LayoutCode layout) {
    d.SetOrder(order);
    d.SetLayout(layout);
    // Reset applies the order and layout at once, so the map and the module can be read before any
    // audio is processed.
    d.Reset();
}

TEST(DecoderSpectral, StereoFoldDownOfFourLoudspeakers) {
    DecoderSpectral d;
    // 8193 is 1 + (2 << 12): one delivered channel, variant 2. Four loudspeakers are decoded and
    // all fold into target 0.
    Configure(d, 1, 8193);
    EXPECT_EQ(ambi_dec_get_num_loudspeakers(d.Module()), 4);
    EXPECT_EQ(d.RealCount(), 1);
    EXPECT_EQ(d.GetLatency(), 1664);
    EXPECT_EQ(Gain(d, 0, 0), 0.72443f);
    EXPECT_EQ(Gain(d, 0, 1), 0.75f * 0.72443f);
    EXPECT_EQ(Gain(d, 0, 2), 0.75f * 0.72443f);
    EXPECT_EQ(Gain(d, 0, 3), 0.72443f * 0.70711f);
}

TEST(DecoderSpectral, PoleFillAddsTheMissingPoles) {
    DecoderSpectral d;
    Configure(d, 3, 9);  // 5 loudspeakers at 0 and 4 at 45 degrees
    EXPECT_EQ(ambi_dec_get_num_loudspeakers(d.Module()), 11);
    // Nine real loudspeakers take 0 to 8, then come the top pole at 9 and the bottom pole at 10.
    // The bottom gives 0.5 / 5 = 0.1 to each low loudspeaker, the top 1 / 4 = 0.25 to each high
    // one.
    ASSERT_EQ(d.VirtualSpeakers(), (std::vector<int>{9, 10}));
    for (int k = 0; k < 9; ++k) EXPECT_EQ(Gain(d, k, k), 1.0f);
    for (int k = 0; k < 5; ++k) {
        EXPECT_FLOAT_EQ(Gain(d, k, 10), 0.1f) << "bottom pole: half shared by the five lowest";
        EXPECT_EQ(Gain(d, k, 9), -1.0f);
    }
    for (int k = 5; k < 9; ++k) EXPECT_FLOAT_EQ(Gain(d, k, 9), 0.25f) << "top pole: shared by the four highest";

    DecoderSpectral withTop;
    Configure(withTop, 3, 22);  // has a loudspeaker at the top
    ASSERT_EQ(withTop.VirtualSpeakers().size(), 1u);
    const int bottom = withTop.VirtualSpeakers()[0];
    EXPECT_EQ(withTop.FindTopVirtualSpeaker(), -1);
    int shares = 0;
    for (int k = 0; k < withTop.RealCount(); ++k)
        if (Gain(withTop, k, bottom) > 0.0f) {
            EXPECT_FLOAT_EQ(Gain(withTop, k, bottom), 0.5f / 3.0f);
            ++shares;
        }
    EXPECT_EQ(shares, 3);
}

TEST(DecoderSpectral, MovingALoudspeakerOntoAPoleDropsThatVirtualOne) {
    DecoderSpectral d;
    Configure(d, 3, 9);
    // At 90 degrees elevation loudspeaker 5 is itself the top, so the virtual one goes and the
    // module's count falls from 11 to 10.
    d.SetDirection(5, 0.0f, 90.0f, 1.0f);
    EXPECT_EQ(d.FindTopVirtualSpeaker(), -1);
    EXPECT_EQ(ambi_dec_get_num_loudspeakers(d.Module()), 10);
    for (const FoldEntry& e : d.FoldDownMap()) EXPECT_NE(e.source, 10) << "nothing refers to the old index";
    EXPECT_FLOAT_EQ(Gain(d, 0, 9), 0.1f) << "the bottom pole moved to index 9";
}

TEST(DecoderSpectral, FixedMapFollowsARemovedPole) {
    // 4103: virtual top 7 and bottom 8. Moving a loudspeaker to the top removes 7; the bottom loudspeaker's
    // entries follow it to index 7, so the bottom signal still reaches the ear-level loudspeakers only.
    DecoderSpectral d;
    Configure(d, 1, 4103);
    d.SetDirection(5, 90.0f, 90.0f, 1.0f);
    EXPECT_EQ(ambi_dec_get_num_loudspeakers(d.Module()), 8);
    for (int k = 0; k < 5; ++k) EXPECT_FLOAT_EQ(Gain(d, k, 7), 0.1f) << k;
    EXPECT_EQ(Gain(d, 5, 7), -1.0f) << "the top's share is gone with it";
    EXPECT_EQ(Gain(d, 6, 7), -1.0f);
    for (const FoldEntry& e : d.FoldDownMap()) EXPECT_LT(e.source, 8);
}

TEST(DecoderSpectral, HandTunedLayoutsIgnoreDirectionsAndRealOnesTakeThem) {
    DecoderSpectral fixed;
    Configure(fixed, 1, 5);
    const float before = fixed.GetAzimuth(0);
    fixed.SetDirection(0, 10.0f, 0.0f, 1.0f);
    EXPECT_EQ(fixed.GetAzimuth(0), before);

    DecoderSpectral free;
    Configure(free, 1, 4097);
    EXPECT_EQ(free.RealCount(), 4);
    free.SetDirection(3, 170.0f, 0.0f, 1.0f);
    EXPECT_EQ(free.GetAzimuth(3), 170.0f);
    // Only indices 0 to 3 exist in this layout; the one past them reads as 0.
    EXPECT_EQ(free.GetAzimuth(4), 0.0f);
    free.SetDirection(2, NAN, 0.0f, 1.0f);
    EXPECT_EQ(free.GetAzimuth(2), -90.0f) << "a non-finite azimuth is ignored";
    // Leads to a reconfiguration that the Process call below carries out, and the 170 degrees set
    // by hand are lost with it.
    free.SetSampleRate(44100);
    // Order 1 needs four input channels, stored one after another; layout 4097 delivers a single
    // output.
    std::vector<float> in(4 * 256, 0.0f), out(256);
    const float* pi[4] = {&in[0], &in[256], &in[512], &in[768]};
    float* po[1] = {out.data()};
    EXPECT_TRUE(free.Process(po, pi, 256));
    EXPECT_EQ(free.GetAzimuth(3), 180.0f) << "a reconfiguration restores the layout";
}

}  // namespace

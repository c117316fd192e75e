/*
 * Drives the bypass and rotator nodes through planar buses, one float pointer per channel, and
 * checks return values, output samples and settings. Processing is refused until an order is set,
 * so each case that expects output sets one first. The rotator is also run in place and with
 * separate buffers on the same input, block by block, and the two results must match bit for bit.
 * A last case feeds three node kinds sample rates they have to refuse.
 */
#include <gtest/gtest.h>

#include <vector>

#include "nodes/node_factories.h"
#include "nodes/transformer_bypass.h"
#include "nodes/transformer_rotator.h"

namespace ambisonics {
namespace {

// Holds the samples in data and one pointer per channel in ptrs, the form Process takes. The
// implicit copy duplicates both vectors, so the ptrs of a copy still point into the bus it came
// from until they are set again.
struct Bus {
    Bus(int channels, int frames, float fill)
        : data(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames), fill)) {
        for (auto& ch : data) ptrs.push_back(ch.data());
    }
    std::vector<std::vector<float>> data;
    std::vector<float*> ptrs;
};

TEST(TransformerBypass, CopiesTheChannelsOfItsOrderThroughTheGainRamp) {
    TransformerBypass bypass;
    Bus in(4, 32, 2.0f), out(4, 32, 0.0f);
    EXPECT_FALSE(bypass.Process(out.ptrs.data(), in.ptrs.data(), 32)) << "no order yet";
    bypass.SetOrder(1);
    EXPECT_TRUE(bypass.Process(out.ptrs.data(), in.ptrs.data(), 0));
    EXPECT_FALSE(bypass.Process(out.ptrs.data(), in.ptrs.data(), -1));
    EXPECT_FALSE(bypass.Process(nullptr, in.ptrs.data(), 32));
    // With no ramp state passed, the gain is expected to apply in full from the first frame: 2.0 *
    // 0.5 gives 1.0 in all 32 frames.
    EXPECT_TRUE(bypass.ProcessWithGain(out.ptrs.data(), in.ptrs.data(), 32, 0.5f, nullptr));
    EXPECT_EQ(out.data, Bus(4, 32, 1.0f).data);
    // Order 8 would need (8 + 1)^2 = 81 channels and the buses have 4, so the refusal must come
    // before a fifth pointer is read.
    bypass.SetOrder(8);
    EXPECT_FALSE(bypass.Process(out.ptrs.data(), in.ptrs.data(), 32));
}

TEST(TransformerBypass, InPlaceScalesOrLeavesAccumulatedBuffersAlone) {
    TransformerBypass bypass;
    bypass.SetOrder(1);
    Bus buffers(4, 16, 2.0f);
    EXPECT_TRUE(bypass.ProcessWithGain(buffers.ptrs.data(), buffers.ptrs.data(), 16, 0.25f, nullptr));
    EXPECT_EQ(buffers.data, Bus(4, 16, 0.5f).data);
    bypass.SetAccumulate(true);
    float state = 0.3f;
    // In accumulate mode with input and output the same, neither the samples nor the ramp state
    // may move, even though the target gain of 1.0 differs from the state's 0.3.
    EXPECT_TRUE(bypass.ProcessInPlaceWithGain(buffers.ptrs.data(), 16, 1.0f, &state));
    EXPECT_EQ(buffers.data, Bus(4, 16, 0.5f).data);
    EXPECT_EQ(state, 0.3f);
}

TEST(TransformerRotator, ReconfiguringKeepsTheRotationAndRestoresTheNonOmniGain) {
    TransformerRotatorImpl rotator;
    EXPECT_EQ(rotator.GetLatency(), 64);
    // Nine channels are what order 2 needs further down; order 1 uses four of them.
    Bus in(9, 100, 1.0f), out(9, 100, 0.0f);
    EXPECT_FALSE(rotator.Process(out.ptrs.data(), in.ptrs.data(), 100)) << "no order yet";
    rotator.SetOrder(1);
    rotator.SetYawPitchRoll(30.0f, -10.0f, 5.0f);
    EXPECT_EQ(rotator.SetNonOmniGain(0.5f), 1.0f);
    EXPECT_EQ(rotator.GetNonOmniGain(), 0.5f);
    EXPECT_TRUE(rotator.Process(out.ptrs.data(), in.ptrs.data(), 100));
    rotator.SetOrder(2);
    EXPECT_TRUE(rotator.ProcessInPlace(in.ptrs.data(), 100));
    EXPECT_EQ(rotator.GetNonOmniGain(), 1.0f);
    EXPECT_FLOAT_EQ(rotator.GetYaw(), 30.0f);
    EXPECT_FLOAT_EQ(rotator.GetPitch(), -10.0f);
    EXPECT_FLOAT_EQ(rotator.GetRoll(), 5.0f);
    rotator.SetOrder(8);
    EXPECT_FALSE(rotator.Process(out.ptrs.data(), in.ptrs.data(), 100));
}

TEST(TransformerRotator, InPlaceEqualsSeparateBuffers) {
    auto separate = CreateTransformerNode(TransformerKind::Rotator);
    auto inPlace = CreateTransformerNode(TransformerKind::Rotator);
    for (Transformer* t : {separate.get(), inPlace.get()}) {
        t->SetOrder(3);
        dynamic_cast<Rotation&>(*t).SetYawPitchRoll(120.0f, 33.0f, -70.0f);
    }
    Bus in(16, 300, 0.0f);
    for (size_t c = 0; c < 16; ++c)
        for (size_t i = 0; i < 300; ++i) in.data[c][i] = float((c * 7 + i * 13) % 17) - 8.0f;
    Bus out(16, 300, 0.0f);
    Bus buffers = in;
    for (size_t c = 0; c < 16; ++c) buffers.ptrs[c] = buffers.data[c].data();
    // Four calls of 75 frames cover the 300. As 75 is no multiple of the 64-frame latency, the
    // calls do not line up with it, and what each rotator carries from call to call has to agree
    // too.
    for (int start = 0; start < 300; start += 75) {
        std::vector<const float*> ip;
        std::vector<float*> op, bp;
        for (size_t c = 0; c < 16; ++c) {
            ip.push_back(in.data[c].data() + start);
            op.push_back(out.data[c].data() + start);
            bp.push_back(buffers.data[c].data() + start);
        }
        ASSERT_TRUE(separate->Process(op.data(), ip.data(), 75));
        ASSERT_TRUE(inPlace->ProcessInPlace(bp.data(), 75));
    }
    EXPECT_EQ(buffers.data, out.data);
}

TEST(Transformers, RefuseSampleRatesTheyCannotRun) {
    for (TransformerKind kind : {TransformerKind::Bypass, TransformerKind::Rotator, TransformerKind::Upmix}) {
        auto t = CreateTransformerNode(kind);
        // The node is new for each kind, so 48000 is the rate it starts with; the accepted 96000
        // below shows that the setter does take effect.
        for (int rate : {0, -48000, 768001}) {
            t->SetSampleRate(rate);
            EXPECT_EQ(t->GetSampleRate(), 48000) << static_cast<int>(kind) << ", rate " << rate;
        }
        t->SetSampleRate(96000);
        EXPECT_EQ(t->GetSampleRate(), 96000) << static_cast<int>(kind);
    }
}

}  // namespace
}  // namespace ambisonics

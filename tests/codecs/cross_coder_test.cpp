#include "codecs/cross_coder.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "nodes/transformer_bypass.h"
#include "nodes/transformer_rotator.h"
#include "support/test_noise.h"

namespace {

constexpr int kChannels = 16;  // order 3

// Planar host buffers and their pointer array.
struct Bus {
    explicit Bus(int frames) : data(kChannels, std::vector<float>(static_cast<size_t>(frames))) {
        for (auto& ch : data) ptrs.push_back(ch.data());
    }
    std::vector<std::vector<float>> data;
    std::vector<float*> ptrs;
};

// A host block: its length and gain, its gain state, and how its buffers lie.
struct Block {
    int frames;
    float gain;
    std::optional<float> startFrom;  // sets both paths' gain states before the block (else they carry on)
    bool useState;                   // passes the gain state (else none)
    bool inPlace;
    bool missingInput;  // a null input channel
};

// The codec's blocks equal those of a bypass and a rotator chained by hand through buffers of their own, as
// the codec's first stage is described: also the blocks whose copy it skips, and the ramp steps after them.
TEST(CrossCoder, BlocksEqualTheTwoStagesChainedThroughBuffers) {
    QZAmbisonicsCrossCoder coder(kChannels, kChannels);
    ASSERT_EQ(coder.SetIO(kChannels, kChannels, -1), 1);
    coder.SetRotation(30.0f, -10.0f, 45.0f);
    ambisonics::TransformerBypass bypass;
    ambisonics::TransformerRotatorImpl rotator;
    bypass.SetOrder(3);
    bypass.Reset();
    rotator.SetOrder(3);
    rotator.Reset();  // configured before the angles arrive, as the codec's rotator is
    rotator.SetYawPitchRoll(30.0f, -10.0f, 45.0f);

    const std::vector<Block> blocks = {
        {512, 1.0f, std::nullopt, false, false, false},  // a copy at unity: skipped
        {203, 1.0f, std::nullopt, false, false, false},  // the ramp's phase moves on by 203 samples
        {300, 0.5f, 1.0f, true, false, false},           // ramps down from the phase reached
        {130, 1.0f, std::nullopt, true, false, false},   // ramps back up: copied
        {100, 1.0f, 1.0f, true, false, false},           // at unity with a state: skipped
        {77, 0.25f, std::nullopt, true, false, false},  {256, 1.0f, 1.0f, true, true, false},  // in place
        {96, 1.0f, std::nullopt, false, false, true},  // a missing input reads as silence
    };
    float codecState = 1.0f, chainState = 1.0f;
    TestNoise noise(17);
    for (size_t b = 0; b < blocks.size(); ++b) {
        const Block& block = blocks[b];
        if (block.startFrom) codecState = chainState = *block.startFrom;
        const std::vector<std::vector<float>> x = noise.Channels(kChannels, block.frames);
        Bus hostIn(block.frames), codecOut(block.frames), chainOut(block.frames), middle(block.frames);
        hostIn.data = x;
        if (block.missingInput) hostIn.ptrs[5] = nullptr;
        Bus inPlace(block.frames);
        inPlace.data = x;
        std::vector<const float*> in(hostIn.ptrs.begin(), hostIn.ptrs.end());
        std::vector<const float*> inPlaceIn(inPlace.ptrs.begin(), inPlace.ptrs.end());
        float* codecStateArg = block.useState ? &codecState : nullptr;
        float* chainStateArg = block.useState ? &chainState : nullptr;

        if (block.inPlace) {
            ASSERT_TRUE(coder.Process(inPlaceIn.data(), inPlace.ptrs.data(), block.frames, block.gain, codecStateArg));
            codecOut.data = inPlace.data;
        } else {
            ASSERT_TRUE(coder.Process(in.data(), codecOut.ptrs.data(), block.frames, block.gain, codecStateArg));
        }
        ASSERT_TRUE(bypass.ProcessWithGain(middle.ptrs.data(), in.data(), block.frames, block.gain, chainStateArg));
        std::vector<const float*> mid(middle.ptrs.begin(), middle.ptrs.end());
        ASSERT_TRUE(rotator.ProcessWithGain(chainOut.ptrs.data(), mid.data(), block.frames, 1.0f, nullptr));

        EXPECT_EQ(codecOut.data, chainOut.data) << "block " << b;
        EXPECT_EQ(codecState, chainState) << "block " << b;
    }
}

}  // namespace

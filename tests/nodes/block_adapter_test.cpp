/*
 * Streams noise through BlockAdapter with ScaleFrame as the per-frame callback and compares the
 * result with the input, or with a second run that must agree sample for sample. Stream and Drive
 * cut long channels into host blocks and keep one adapter across them, since samples that do not
 * fill a frame wait for the next call. Output therefore comes kFrame samples late, starting with
 * silence. The later tests watch where frames are written, what Reset discards, and how a node
 * built on FramedNode puts off its configuration until it has to process.
 */
#include "nodes/block_adapter.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "nodes/framed_node.h"

namespace {

// Tests pick block lengths around this value, so blocks end before, on and after a frame boundary.
constexpr int kFrame = 16;

// Output channel c of a frame is input channel (c % nIn) times (c + 1), so every output depends on its
// frame's input and on nothing else.
void ScaleFrame(const float* const* in, float* const* out, int nIn, int nOut) {
    // With two inputs and three outputs, output 2 is input 0 times 3; the distinct factors expose
    // swapped channels.
    for (int c = 0; c < nOut; ++c)
        for (int k = 0; k < kFrame; ++k) out[c][k] = static_cast<float>(c + 1) * in[c % nIn][k];
}

using Channels = std::vector<std::vector<float>>;

// The fixed seed makes runs repeatable, and one generator fills the channels in turn, so they
// differ from each other.
Channels Noise(int channels, int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    Channels x(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(n)));
    for (auto& channel : x)
        for (float& s : channel) s = dist(rng);
    return x;
}

// Runs x through a fresh adapter in blocks of `block` samples.
Channels Stream(const Channels& x, int outputs, int block) {
    ambisonics::BlockAdapter adapter;
    adapter.Configure(static_cast<int>(x.size()), outputs, kFrame);
    const int n = static_cast<int>(x[0].size());
    // Noise lies within one of zero and the largest factor used here is 3, so a sample that Run
    // leaves unwritten keeps -7 and cannot pass for a result.
    Channels y(static_cast<size_t>(outputs), std::vector<float>(static_cast<size_t>(n), -7.0f));
    for (int start = 0; start < n; start += block) {
        // The last block is cut to what is left: 645 samples in blocks of 163 end with one of 156.
        const int len = std::min(block, n - start);
        std::vector<const float*> in;
        std::vector<float*> out;
        for (const auto& c : x) in.push_back(c.data() + start);
        for (auto& c : y) out.push_back(c.data() + start);
        // EXPECT rather than ASSERT, because the fatal macros of GoogleTest return without a value
        // and so need a void function. Gain 1 with no ramp state and no accumulation makes Run a
        // plain overwrite.
        EXPECT_TRUE(adapter.Run(out.data(), in.data(), len, 1.0f, nullptr, false, ScaleFrame));
    }
    return y;
}

// The 645 samples are five more than 40 frames, so the stream ends inside a frame and its tail
// stays in the adapter.
TEST(BlockAdapter, EveryBlockLengthGivesTheInputOneFrameLater) {
    const Channels x = Noise(2, 40 * kFrame + 5, 11);
    const int n = static_cast<int>(x[0].size());
    for (int block : {1, kFrame - 1, kFrame, kFrame + 1, 10 * kFrame + 3, n}) {
        const Channels y = Stream(x, 3, block);
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < n; ++k) {
                // Sample 20 of output 2 must be 3 * x[0][4]. Exact equality holds because
                // ScaleFrame does the same float multiplication.
                const float expected = k < kFrame ? 0.0f : static_cast<float>(c + 1) * x[c % 2][k - kFrame];
                ASSERT_EQ(y[c][k], expected) << "block " << block << " channel " << c << " sample " << k;
            }
    }
}

TEST(BlockAdapter, InPlaceBuffersGiveWhatSeparateOnesGive) {
    const Channels x = Noise(2, 6 * kFrame, 5);
    for (int block : {kFrame, 2 * kFrame, 3}) {
        ambisonics::BlockAdapter adapter;
        adapter.Configure(2, 2, kFrame);
        // The copy is both input and output, so each Run replaces the block it has just read while
        // later blocks still hold input.
        Channels buffers = x;
        for (int start = 0; start < 6 * kFrame; start += block) {
            const int len = std::min(block, 6 * kFrame - start);
            float* io[2] = {buffers[0].data() + start, buffers[1].data() + start};
            ASSERT_TRUE(adapter.Run(io, io, len, 1.0f, nullptr, false, ScaleFrame));
        }
        // The reference run uses the same block length with separate buffers, which leaves sharing
        // as the only difference.
        EXPECT_EQ(buffers, Stream(x, 2, block)) << "block " << block;
    }
}

TEST(BlockAdapter, AnOutputThatOverlapsAnyInputReadsTheInputFirst) {
    // Eight inputs lie apart in one buffer, in an order unlike their channel order; one output overlaps the
    // input that sorts in the middle by a shift of less than a block, the others lie elsewhere. The outputs
    // must be those of separate buffers, whichever input the overlap hits and from whichever side.
    constexpr int kIn = 8, kBlock = 2 * kFrame, kGap = 4 * kBlock;
    // Input c starts at slot order[c] + 1 of kGap = 128 samples. Slot 0 stays empty so that a
    // negative shift still lands inside the memory; the outputs start at slot 9.
    const int order[kIn] = {5, 2, 7, 0, 3, 6, 1, 4};
    // A block has 32 samples, so even a shift of 31 either way leaves one sample in common.
    for (int shift : {-(kBlock - 1), -1, 0, 1, kBlock - 1}) {
        std::vector<float> memory(static_cast<size_t>(2 * kIn + 2) * kGap);
        const Channels x = Noise(kIn, kBlock, 9);
        const float* in[kIn];
        float* out[kIn];
        for (int c = 0; c < kIn; ++c) {
            float* place = memory.data() + static_cast<size_t>(order[c] + 1) * kGap;
            std::copy(x[c].begin(), x[c].end(), place);
            in[c] = place;
            out[c] = memory.data() + static_cast<size_t>(kIn + 1 + c) * kGap;
        }
        // Output 6 is computed from input 6, yet its memory covers input 3. If it were written
        // before input 3 had been read, output 3, which is four times input 3, would come out
        // wrong.
        out[6] = memory.data() + static_cast<size_t>(order[3] + 1) * kGap + shift;  // meets input 3

        ambisonics::BlockAdapter shared, apart;
        shared.Configure(kIn, kIn, kFrame);
        apart.Configure(kIn, kIn, kFrame);
        Channels expected(kIn, std::vector<float>(kBlock));
        std::vector<float*> separate;
        for (auto& channel : expected) separate.push_back(channel.data());
        std::vector<const float*> inputs;
        for (const auto& channel : x) inputs.push_back(channel.data());
        // The reference reads x and writes to vectors of its own, so nothing done in the shared
        // memory can reach it.
        ASSERT_TRUE(apart.Run(separate.data(), inputs.data(), kBlock, 1.0f, nullptr, false, ScaleFrame));
        ASSERT_TRUE(shared.Run(out, in, kBlock, 1.0f, nullptr, false, ScaleFrame));
        for (int c = 0; c < kIn; ++c)
            EXPECT_EQ(std::vector<float>(out[c], out[c] + kBlock), expected[c]) << "shift " << shift << " output " << c;
    }
}

using Outputs = ambisonics::BlockAdapter::FrameOutputs;

// The host's side of a stream: block lengths taken in turn, a gain that moves every few blocks with the ramp
// state carried over, output buffers that hold something beforehand, and optionally one null output.
Channels Drive(Outputs where, const Channels& x, int outputs, const std::vector<int>& blocks, bool accumulate,
               int nullOutput) {
    ambisonics::BlockAdapter adapter;
    adapter.Configure(static_cast<int>(x.size()), outputs, kFrame, where);
    const int n = static_cast<int>(x[0].size());
    // The 0.25 shows whether a block was added or overwritten, and the channel behind a null
    // output must still hold it at the end.
    Channels y(static_cast<size_t>(outputs), std::vector<float>(static_cast<size_t>(n), 0.25f));
    const float gains[] = {1.0f, 0.5f, 0.5f, 2.0f};
    // Starts equal to the first gain; afterwards Run updates it, and it has to outlive the blocks
    // for a ramp to continue from one to the next.
    float state = 1.0f;
    for (int start = 0, b = 0; start < n; ++b) {
        // Lengths repeat in turn: {15, 64} gives 15, 64, 15, 64 until the remainder is shorter.
        const int len = std::min(blocks[b % blocks.size()], n - start);
        std::vector<const float*> in;
        std::vector<float*> out;
        for (const auto& c : x) in.push_back(c.data() + start);
        for (auto& c : y) out.push_back(c.data() + start);
        // An index of -1 keeps all outputs.
        if (nullOutput >= 0) out[nullOutput] = nullptr;
        EXPECT_TRUE(adapter.Run(out.data(), in.data(), len, gains[b % 4], &state, accumulate, ScaleFrame));
        // Advanced here and not in the loop header because len changes from block to block.
        start += len;
    }
    return y;
}

// Both modes get the same blocks, gains and prefilled buffers, so the place where frames are
// written is the only difference. Blocks of 15 and 1 never contain a whole frame, while 128 and
// 163 contain several.
TEST(BlockAdapter, FramesWrittenIntoTheHostsBuffersGiveWhatTheQueuesGive) {
    const Channels x = Noise(2, 40 * kFrame + 5, 3);
    const std::vector<std::vector<int>> patterns = {
        {kFrame}, {8 * kFrame}, {10 * kFrame + 3}, {kFrame - 1, 4 * kFrame}, {3 * kFrame + 5, 2 * kFrame}, {1}};
    for (const auto& blocks : patterns)
        for (const bool accumulate : {false, true})
            for (const int nullOutput : {-1, 1})
                EXPECT_EQ(Drive(Outputs::kHostWhenWhole, x, 3, blocks, accumulate, nullOutput),
                          Drive(Outputs::kQueues, x, 3, blocks, accumulate, nullOutput))
                    << "first block " << blocks[0] << (accumulate ? " accumulating" : "") << " null " << nullOutput;
}

// Which frames the host's buffers take: those whose output the same block delivers whole, when the buffers
// are the frame's alone; never the last frame of a block, whose output the next block takes.
TEST(BlockAdapter, OnlyFramesThatTheBlockTakesWholeWriteIntoTheHostsBuffers) {
    const Channels x = Noise(2, 4 * kFrame, 8);
    // The flags say how the buffers are arranged: shared points both outputs at y[0], inPlace
    // makes the outputs the inputs as well. The expected value counts the frames written straight
    // into y[0].
    struct Case {
        const char* what;
        bool accumulate, shared, inPlace;
        int expected;
    };
    for (const Case& c :
         {Case{"apart", false, false, false, 3}, Case{"accumulating", true, false, false, 0},
          Case{"two outputs in one buffer", false, true, false, 0}, Case{"in place", false, false, true, 0}}) {
        ambisonics::BlockAdapter adapter;
        adapter.Configure(2, 2, kFrame, Outputs::kHostWhenWhole);
        // In place, y has to begin as a copy of x because the adapter reads its input from it.
        Channels y = c.inPlace ? x : Channels(2, std::vector<float>(4 * kFrame));
        float* out[2] = {y[0].data(), c.shared ? y[0].data() : y[1].data()};
        const float* in[2] = {c.inPlace ? y[0].data() : x[0].data(), c.inPlace ? y[1].data() : x[1].data()};
        int intoHost = 0;
        // Wraps ScaleFrame and adds one when the pointer for output 0 lies inside y[0]. Of the
        // four frames in the block, the output of the first three falls on samples 16 to 63, and
        // that of the fourth would begin at 64, past the end; hence 3 for separate buffers.
        const auto frame = [&](const float* const* frameIn, float* const* frameOut, int nIn, int nOut) {
            intoHost += frameOut[0] >= y[0].data() && frameOut[0] < y[0].data() + y[0].size();
            ScaleFrame(frameIn, frameOut, nIn, nOut);
        };
        ASSERT_TRUE(adapter.Run(out, in, 4 * kFrame, 1.0f, nullptr, c.accumulate, frame));
        EXPECT_EQ(intoHost, c.expected) << c.what;
    }
}

TEST(BlockAdapter, AccumulatesSkipsNullOutputsAndPassesTheRampState) {
    ambisonics::BlockAdapter adapter;
    adapter.Configure(1, 2, kFrame);
    const Channels x = Noise(1, 3 * kFrame, 2);
    std::vector<float> sum(x[0].size(), 1.0f);
    const float* in[1] = {x[0].data()};
    float* out[2] = {sum.data(), nullptr};
    // Equal to the gain passed below, so there is nothing to ramp: the gain is 2 from the first
    // sample and the state comes back unchanged.
    float state = 2.0f;
    ASSERT_TRUE(adapter.Run(out, in, 3 * kFrame, 2.0f, &state, true, ScaleFrame));
    // The first 16 samples add silence and stay at 1; sample 20 is 1 + 2 * x[0][4].
    for (int k = 0; k < 3 * kFrame; ++k) ASSERT_EQ(sum[k], k < kFrame ? 1.0f : 1.0f + 2.0f * x[0][k - kFrame]) << k;
    EXPECT_EQ(state, 2.0f);
}

TEST(BlockAdapter, ResetPrimesOneFrameOfSilenceAgain) {
    ambisonics::BlockAdapter adapter;
    adapter.Configure(1, 1, kFrame);
    std::vector<float> ones(kFrame + 3, 1.0f), y(kFrame + 3);
    const float* in[1] = {ones.data()};
    float* out[1] = {y.data()};
    ASSERT_TRUE(adapter.Run(out, in, kFrame + 3, 1.0f, nullptr, false, ScaleFrame));
    // Three of the 19 samples are past the first frame at this point and must not survive into the
    // new stream.
    adapter.Reset();
    ASSERT_TRUE(adapter.Run(out, in, 1, 1.0f, nullptr, false, ScaleFrame));
    EXPECT_EQ(y[0], 0.0f);
    // One sample of the new silence is already used up, so 15 zeros remain, at 0 to 14, and the
    // ones begin at index 15.
    ASSERT_TRUE(adapter.Run(out, in, kFrame + 2, 1.0f, nullptr, false, ScaleFrame));
    for (int k = 0; k < kFrame - 1; ++k) EXPECT_EQ(y[k], 0.0f) << k;
    for (int k = kFrame - 1; k < kFrame + 2; ++k) EXPECT_EQ(y[k], 1.0f) << k;
}

// The smallest encoder-shaped node: copies stem 0 to every channel.
class CopyNode final : public ambisonics::FramedNode<ambisonics::Encoder, CopyNode> {
public:
    // Equals the delay of the adapter, which is configured with the same frame length.
    int GetLatency() const override { return kFrame; }
    void SetDirection(int, float, float, float) override {}
    float GetAzimuth(int) const override { return 0.0f; }
    float GetElevation(int) const override { return 0.0f; }
    float GetDistance(int) const override { return 1.0f; }
    int reconfigurations = 0;

private:
    // The base class calls Reconfigure and ProcessFrame on the derived type, and both are private.
    friend class ambisonics::FramedNode<ambisonics::Encoder, CopyNode>;
    void Reconfigure() {
        // Returning here leaves the reconfigure mark set and the counter alone, so a later call
        // tries again once the settings are usable.
        if (!SettingsUsable()) return;
        adapter_.Configure(GetChannelCount(), ChannelCountFromOrder(state_.order), kFrame);
        state_.reconfigure = false;
        ++reconfigurations;
    }
    // Must fill kFrame samples of every output; the input count goes unused because stem 0 alone
    // is read.
    void ProcessFrame(const float* const* in, float* const* out, int, int nOut) {
        for (int c = 0; c < nOut; ++c) std::copy_n(in[0], kFrame, out[c]);
    }
};

TEST(FramedNode, RefusesWhatItCannotTakeAndConfiguresLazily) {
    CopyNode node;
    std::vector<float> x(64, 1.0f);
    Channels y(4, std::vector<float>(64, 5.0f));
    const float* in[1] = {x.data()};
    float* out[4] = {y[0].data(), y[1].data(), y[2].data(), y[3].data()};

    EXPECT_FALSE(node.Process(out, in, 8)) << "never configured";
    node.SetLayout(1);
    node.SetOrder(8);
    EXPECT_FALSE(node.Process(out, in, 8)) << "order 8";
    // A refused call leaves the output as it was.
    EXPECT_EQ(y[0][0], 5.0f);
    node.SetOrder(1);
    EXPECT_EQ(node.reconfigurations, 0) << "setters only mark";
    EXPECT_FALSE(node.Process(out, in, -1));
    EXPECT_TRUE(node.Process(out, in, 0));
    EXPECT_EQ(node.reconfigurations, 0) << "zero frames touch nothing";
    EXPECT_FALSE(node.Process(nullptr, in, 8));
    EXPECT_TRUE(node.Process(out, in, 8));
    EXPECT_EQ(node.reconfigurations, 1);
    // The 5 is overwritten by the frame of silence that opens the stream.
    EXPECT_EQ(y[3][0], 0.0f);

    node.SetOrder(1);  // unchanged: no mark
    node.SetOrder(9);
    EXPECT_FALSE(node.Process(out, in, 8)) << "queues of the earlier configuration are not used";
    node.SetOrder(1);
    // Reset configures at once, without waiting for Process. The count goes from 1 to 2 because
    // the attempt with order 9 stopped early.
    node.Reset();
    EXPECT_EQ(node.reconfigurations, 2);
}

}  // namespace

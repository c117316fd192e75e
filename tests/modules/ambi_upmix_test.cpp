/*
 * Exercises an ambisonic upmixer through its handle-based interface: allocate, set orders and
 * sample rate, process frames of 128 samples, release. One fixture owns a handle and reusable
 * buffers, and its tests look for finite output, zeroed surplus channels, frames without
 * allocations, and setters that adjust one another. The other fixture holds fixed noise frames and
 * plays them through several handles, so that outputs can be compared exactly between an upmixer
 * that had its rate from the start and one whose rate came late or was invalid for a while.
 */
#include "modules/scene/ambi_upmix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "support/counting_allocator.h"

namespace {

constexpr int kFrame = 128;

class Upmix : public testing::Test {
protected:
    // Call once per test: the pointer lists are appended to, and a second call would leave the old
    // handle unreleased. An order n has (n + 1) * (n + 1) channels, so order 1 in and order 3 out
    // give 4 and 16.
    void Make(int in, int out) {
        ambi_upmix_alloc(&h_);
        ambi_upmix_set_input_order(h_, in);
        ambi_upmix_set_output_order(h_, out);
        ambi_upmix_set_sample_rate(h_, 48000.0f);
        nIn_ = (in + 1) * (in + 1);
        nOut_ = (out + 1) * (out + 1);
        inBuf_.assign(static_cast<size_t>(nIn_), std::vector<float>(kFrame));
        // Two outputs more than the order needs, prefilled with 9, so a channel that process
        // leaves untouched cannot pass for a zeroed one.
        outBuf_.assign(static_cast<size_t>(nOut_) + 2, std::vector<float>(kFrame, 9.0f));
        // The pointers refer to the sample storage of the inner vectors, which must keep their
        // size from here on.
        for (auto& ch : inBuf_) ip_.push_back(ch.data());
        for (auto& ch : outBuf_) op_.push_back(ch.data());
    }
    void TearDown() override { ambi_upmix_release(&h_); }

    // Runs one frame of `fill(channel, sample)`; returns whether every output is finite.
    template <typename Fill>
    bool Frame(Fill fill) {
        for (int c = 0; c < nIn_; ++c)
            for (int i = 0; i < kFrame; ++i) inBuf_[c][i] = fill(c, i);
        // The output count includes the two surplus channels; the input count is exactly what the
        // order needs.
        ambi_upmix_process_frame(h_, ip_.data(), op_.data(), nIn_, static_cast<int>(op_.size()));
        for (const auto& ch : outBuf_)
            for (float v : ch)
                if (!std::isfinite(v)) return false;
        return true;
    }

    ambi_upmix_state* h_ = nullptr;
    int nIn_ = 0, nOut_ = 0;
    std::vector<std::vector<float>> inBuf_, outBuf_;
    std::vector<const float*> ip_;
    std::vector<float*> op_;
    std::mt19937 rng_{1};
};

TEST_F(Upmix, SilenceNoiseAndBadSamplesStayFinite) {
    Make(1, 3);
    // 1664 samples are 13 frames of 128, so the 20-frame loops below run past the delay.
    EXPECT_EQ(ambi_upmix_get_processing_delay(h_), 1664);
    for (int f = 0; f < 20; ++f) EXPECT_TRUE(Frame([](int, int) { return 0.0f; }));
    std::normal_distribution<float> n(0.0f, 1.0f);
    for (int f = 0; f < 20; ++f) EXPECT_TRUE(Frame([&](int, int) { return n(rng_); })) << "diffuse noise";
    // The result is ignored because this frame may come out non-finite. A third of the samples are
    // NaN, and the rest, 1e38, are finite but overflow a float when squared.
    Frame([](int c, int i) { return (c + i) % 3 == 0 ? std::numeric_limits<float>::quiet_NaN() : 1e38f; });
    bool finite = false;
    // Recovery may take up to 375 frames, 375 * 128 = 48000 samples. The loop stops at the first
    // finite frame, and the next one checks that the output then stays finite.
    for (int f = 0; f < 375 && !finite; ++f) finite = Frame([&](int, int) { return n(rng_); });  // one second
    EXPECT_TRUE(finite);
    for (int f = 0; f < 30; ++f) EXPECT_TRUE(Frame([&](int, int) { return n(rng_); }));
    EXPECT_EQ(outBuf_[static_cast<size_t>(nOut_)], std::vector<float>(kFrame, 0.0f)) << "surplus outputs zeroed";
}

TEST_F(Upmix, FramesAllocateNothing) {
    Make(3, 5);
    std::normal_distribution<float> n(0.0f, 1.0f);
    const float az = 0.7f;
    // One frame runs before the counter exists, so allocations made while processing the first
    // frame are not counted.
    Frame([&](int, int) { return n(rng_); });
    AllocationCounter counter;
    for (int f = 0; f < 30; ++f) {
        // One value for the whole frame, panned to azimuth 0.7 rad: channel 0 gets s, channel 1
        // about 0.64 s, channel 3 about 0.76 s, the others 0. Alternating this with independent
        // noise takes the upmixer through both directional and diffuse input.
        const float s = n(rng_);
        Frame(
            [&](int c, int) { return c == 0 ? s : (c == 3 ? s * std::cos(az) : (c == 1 ? s * std::sin(az) : 0.0f)); });
        Frame([&](int, int) { return n(rng_); });
    }
    EXPECT_EQ(counter.count(), 0u);
}

// Frames of noise, first order in and third order out, the same on every run.
class UpmixRates : public testing::Test {
protected:
    // These must match the orders set in Make: (1 + 1)^2 = 4 and (3 + 1)^2 = 16.
    static constexpr int kIn = 4, kOut = 16;
    UpmixRates() {
        std::mt19937 rng(5);
        std::normal_distribution<float> n(0.0f, 1.0f);
        for (auto& frame : frames_)
            for (auto& ch : frame) ch.resize(kFrame), std::generate(ch.begin(), ch.end(), [&] { return n(rng); });
    }
    // Leaves the sample rate unset, which the tests rely on. The caller releases the handle.
    static ambi_upmix_state* Make() {
        ambi_upmix_state* h = nullptr;
        ambi_upmix_alloc(&h);
        ambi_upmix_set_input_order(h, 1);
        ambi_upmix_set_output_order(h, 3);
        return h;
    }
    // Runs frame f into a fresh output whose channels start at 7; returns it.
    std::vector<std::vector<float>> Run(ambi_upmix_state* h, int f) {
        // Starting at 7 means that silence has to be written by the upmixer; an untouched buffer
        // fails Silent.
        std::vector<std::vector<float>> out(kOut, std::vector<float>(kFrame, 7.0f));
        std::vector<const float*> ip;
        std::vector<float*> op;
        for (const auto& ch : frames_[static_cast<size_t>(f)]) ip.push_back(ch.data());
        for (auto& ch : out) op.push_back(ch.data());
        ambi_upmix_process_frame(h, ip.data(), op.data(), kIn, kOut);
        return out;
    }
    static bool Silent(const std::vector<std::vector<float>>& out) {
        // NaN compares unequal to 0, so a NaN sample also counts as not silent.
        for (const auto& ch : out)
            if (std::any_of(ch.begin(), ch.end(), [](float v) { return v != 0.0f; })) return false;
        return true;
    }
    static constexpr int kFrames = 20;
    std::array<std::array<std::vector<float>, kIn>, kFrames> frames_;
};

TEST_F(UpmixRates, SilentUntilAUsableRateThenLikeAFreshUpmixer) {
    // The reference: a rate before the first frame.
    ambi_upmix_state* fresh = Make();
    ambi_upmix_set_sample_rate(fresh, 48000.0f);
    std::vector<std::vector<std::vector<float>>> expected;
    for (int f = 0; f < kFrames; ++f) expected.push_back(Run(fresh, f));
    ambi_upmix_release(&fresh);
    // Without this check, two upmixers that only ever gave zeros would match. The last frame
    // starts at sample 19 * 128 = 2432, beyond the 1664 samples of delay.
    ASSERT_FALSE(Silent(expected.back()));

    // Frames before any rate are silent; once the rate comes the upmixer starts as a fresh one.
    ambi_upmix_state* h = Make();
    for (int f = 0; f < 3; ++f) EXPECT_TRUE(Silent(Run(h, f))) << "before any rate, frame " << f;
    ambi_upmix_set_sample_rate(h, 48000.0f);
    // The comparison is exact, with no tolerance, so any trace of the three earlier frames in the
    // state would show.
    for (int f = 0; f < kFrames; ++f) ASSERT_EQ(Run(h, f), expected[static_cast<size_t>(f)]) << "frame " << f;

    // A rate that no filterbank can have silences the frames; a usable one afterwards starts afresh.
    for (float bad :
         {0.0f, -48000.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        ambi_upmix_set_sample_rate(h, bad);
        for (int f = 0; f < 3; ++f) EXPECT_TRUE(Silent(Run(h, f))) << "rate " << bad << ", frame " << f;
        ambi_upmix_set_input_order(h, 2);  // an order change pending meanwhile builds nothing either
        // Back to order 1 before the next frame, since Run always passes four input channels.
        ambi_upmix_set_input_order(h, 1);
        EXPECT_TRUE(Silent(Run(h, 0))) << "rate " << bad;
        ambi_upmix_set_sample_rate(h, 48000.0f);
        for (int f = 0; f < kFrames; ++f)
            ASSERT_EQ(Run(h, f), expected[static_cast<size_t>(f)]) << "after rate " << bad << ", frame " << f;
    }
    ambi_upmix_release(&h);
}

TEST_F(UpmixRates, ATinyRateStaysFinite) {
    // At 1 Hz the whole grid lies within one ERB step of band 0: two ERB edges cover it.
    ambi_upmix_state* h = Make();
    ambi_upmix_set_sample_rate(h, 1.0f);
    for (int f = 0; f < kFrames; ++f)
        for (const auto& ch : Run(h, f))
            ASSERT_TRUE(std::all_of(ch.begin(), ch.end(), [](float v) { return std::isfinite(v); })) << f;
    ambi_upmix_release(&h);
}

TEST_F(Upmix, OrderChangesFollowTheFumaRule) {
    Make(1, 1);
    ambi_upmix_set_ch_order(h_, 2);
    ambi_upmix_set_norm(h_, 3);
    EXPECT_EQ(ambi_upmix_get_ch_order(h_), 2);
    // Channel order 2 and norm 3 hold at first order. Raising the input order to 2 moves them to 1
    // and 2, and a later request for channel order 2 is ignored while the order stays above 1.
    ambi_upmix_set_input_order(h_, 2);
    EXPECT_EQ(ambi_upmix_get_ch_order(h_), 1);
    EXPECT_EQ(ambi_upmix_get_norm(h_), 2);
    ambi_upmix_set_ch_order(h_, 2);
    EXPECT_EQ(ambi_upmix_get_ch_order(h_), 1);
}

}  // namespace

/*
 * Compares GainRamp with SlowRamp, a literal model of the same recurrence, and with values worked
 * out by hand. A block runs from Begin, which takes the target and the caller's state, through one
 * call that applies the gain, to End, which writes the state back. The position within the
 * five-sample step period stays in the GainRamp object, so a stream needs the same object for all
 * its blocks.
 */
#include "nodes/gain_ramp.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using ambisonics::GainRamp;

// The ramp written out sample by sample, as plainly as it can be said.
struct SlowRamp {
    float current, target;
    // Samples already spent in the current period, carried across blocks so that steps do not
    // depend on where a block begins.
    int phase;
    static constexpr int kPeriod = 5;
    // Keep and rise add up to 1, which makes the target the resting point of the recurrence. The
    // snap limit applies to the squared distance, so it acts at about 3.2e-6 from the target.
    static constexpr float kRise = 0.01f, kKeep = 0.99f, kSnap = 1e-11f;

    std::vector<float> Apply(const std::vector<float>& x) {
        std::vector<float> y(x.size());
        if (current == target) {
            for (size_t k = 0; k < x.size(); ++k) y[k] = target * x[k];
        } else {
            const float u = target * kRise;
            float g = current;
            for (size_t k = 0; k < x.size(); ++k) {
                // The sample is scaled before the step, so a new gain is first heard one sample
                // later.
                y[k] = g * x[k];
                if ((phase + static_cast<int>(k)) % kPeriod == 0) g = g * kKeep + u;
            }
            current = g;
            // Tested once per call and not per sample, so block length affects when the ramp ends.
            if ((current - target) * (current - target) < kSnap) current = target;
        }
        // Advances under a steady gain too: phase 3 and a block of 4 give 7 % 5 = 2.
        phase = (phase + static_cast<int>(x.size())) % kPeriod;
        return y;
    }
};

std::vector<float> Noise(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(static_cast<size_t>(n));
    for (float& s : v) s = dist(rng);
    return v;
}

TEST(GainRamp, MatchesTheSampleBySampleRampOverAnyChunking) {
    for (int chunk : {1, 3, 5, 7, 64, 500}) {
        GainRamp ramp;
        SlowRamp slow{1.0f, 1.0f, 0};
        const std::vector<float> x = Noise(3000, 7);
        std::vector<float> fast(x.size()), expected;
        float state = 1.0f;
        for (size_t start = 0; start < x.size(); start += static_cast<size_t>(chunk)) {
            const size_t n = std::min(x.size() - start, static_cast<size_t>(chunk));
            // The target changes at the first chunk starting at 1500 or later, which for chunks of
            // 7 is sample 1505.
            const float gain = start < 1500 ? 0.25f : 1.5f;
            ramp.Begin(gain, &state);
            slow.target = gain;
            // Both ramps start the chunk from the same state, and the model keeps its own phase.
            slow.current = state;
            const float* src = x.data() + start;
            float* dst = fast.data() + start;
            ramp.CopyMultichannel(&dst, &src, 1, static_cast<int>(n), 0, 0);
            ramp.End(&state);
            const auto y = slow.Apply(std::vector<float>(src, src + n));
            expected.insert(expected.end(), y.begin(), y.end());
            ASSERT_EQ(state, slow.current) << "chunk " << chunk << " at " << start;
        }
        EXPECT_EQ(fast, expected) << "chunk " << chunk;
    }
}

TEST(GainRamp, FirstStepFromOneTowardsHalf) {
    GainRamp ramp;
    float state = 1.0f;
    std::vector<float> x(12, 1.0f), y(12);
    const float* src = x.data();
    float* dst = y.data();
    ramp.Begin(0.5f, &state);
    ramp.CopyMultichannel(&dst, &src, 1, 12, 0, 0);
    ramp.End(&state);
    // Steps follow samples 0, 5 and 10, so the gain runs 1, 0.995, 0.99005, 0.9851495, and the
    // last value is used by sample 11 alone.
    const float second = 0.99f + 0.005f;
    const float third = second * 0.99f + 0.005f;
    const float fourth = third * 0.99f + 0.005f;
    EXPECT_EQ(y[0], 1.0f);
    for (int k = 1; k <= 5; ++k) EXPECT_EQ(y[k], second) << k;
    for (int k = 6; k <= 10; ++k) EXPECT_EQ(y[k], third) << k;
    EXPECT_EQ(y[11], fourth);
    EXPECT_EQ(state, fourth);
}

TEST(GainRamp, SteadyGainsApplyFromTheFirstSample) {
    struct Case {
        float gain;
        bool withState;
    };
    for (const Case c : {Case{0.5f, true}, Case{2.0f, false}, Case{1.0f, false}}) {
        GainRamp ramp;
        float state = c.gain;
        const std::vector<float> x = Noise(37, 3);
        std::vector<float> y(x.size());
        const float* src = x.data();
        float* dst = y.data();
        // Without a state there is nothing to ramp from, and the gain applies in full at once; a
        // state equal to the gain has the same effect.
        ramp.Begin(c.gain, c.withState ? &state : nullptr);
        ramp.CopyMultichannel(&dst, &src, 1, 37, 0, 0);
        for (size_t k = 0; k < x.size(); ++k) ASSERT_EQ(y[k], c.gain * x[k]) << c.gain;
        EXPECT_EQ(state, c.gain);
    }
}

TEST(GainRamp, NullChannelsAndOffsets) {
    GainRamp ramp;
    float state = 0.0f;
    std::vector<float> a(10, 9.0f), b(10, 9.0f), acc(10, 1.0f);
    const std::vector<float> x = Noise(10, 5);
    const float* src[3] = {nullptr, x.data(), x.data()};
    float* dst[3] = {a.data(), nullptr, b.data()};
    ramp.Begin(1.0f, &state);
    // Six samples are written from destination index 2 and read from source index 1, so b[2] comes
    // from x[1]. The pair with a null destination is skipped.
    ramp.CopyMultichannel(dst, src, 3, 6, 2, 1);
    for (int k = 0; k < 2; ++k) EXPECT_EQ(b[k], 9.0f);  // before the offset
    for (int k = 2; k < 8; ++k) EXPECT_EQ(a[k], 0.0f);  // null source writes zeros
    EXPECT_EQ(b[2], 0.0f * x[1]);                       // the ramp starts at 0
    EXPECT_GT(ramp.current, 0.0f);

    GainRamp adding;
    float* accDst[1] = {acc.data()};
    const float* accSrc[1] = {x.data()};
    adding.Begin(2.0f, nullptr);
    adding.AccumulateMultichannel(accDst, accSrc, 1, 10, 0, 0);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(acc[k], 1.0f + 2.0f * x[k]);
}

TEST(GainRamp, ChannelsShareOneSequenceAndANullArrayOnlyAdvances) {
    GainRamp withAudio, without;
    float s1 = 0.2f, s2 = 0.2f;
    std::vector<float> c0(50, 1.0f), c1(50, 1.0f);
    float* buffers[2] = {c0.data(), c1.data()};
    withAudio.Begin(0.8f, &s1);
    withAudio.ScaleInPlaceMultichannel(buffers, 2, 50, 0);
    withAudio.End(&s1);
    without.Begin(0.8f, &s2);
    // No audio is touched, but gain and phase move on by 50 samples, so a silent stretch leaves
    // the ramp where audio would have.
    without.ScaleInPlaceMultichannel(nullptr, 2, 50, 0);
    without.End(&s2);
    EXPECT_EQ(c0, c1);
    EXPECT_EQ(s1, s2);
    EXPECT_EQ(withAudio.phase, without.phase);
    EXPECT_NE(s1, 0.2f);
}

TEST(GainRamp, SnapsOntoTheTargetWhenClose) {
    GainRamp ramp;
    float state = 1.0f + 2e-6f;  // squared distance 4e-12, below the snap threshold after one step
    ramp.Begin(1.0f, &state);
    // A step removes only one percent of the distance, so it is the snap that makes the gain
    // exactly 1 here.
    ramp.Advance(1);
    EXPECT_EQ(ramp.current, 1.0f);
}

}  // namespace

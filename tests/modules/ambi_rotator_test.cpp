/*
 * Tests the sound-field rotator by comparing its frames with slow reference calculations: dense
 * harmonic rotation matrices in double precision, or harmonics evaluated in closed form at the
 * direction where a source should land. A fixture makes a fresh module for each test, and a planar
 * buffer type supplies the channel pointers. A changed rotation or gain takes one frame to fade
 * in, and the first frame after creation fades in from silence. Tests of a settled result
 * therefore run two frames and look at the second, while tests of the fade itself check the
 * 64-step ramp between the old and the new state.
 */
#include "modules/scene/ambi_rotator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "spatial/rotation.h"
#include "spatial/sh_rotation.h"
#include "support/closed_form_harmonics.h"
#include "support/counting_allocator.h"
#include "support/test_noise.h"

namespace {

// The frame call takes no sample count, so buffers have to hold exactly this many samples a
// channel. The literal 64 in the fade formulas below is the same number.
constexpr int kFrame = 64;

// Planar channel buffers with the pointer arrays the frame call takes.
struct Bus {
    // The pointers lead into this object's own channels. They survive a move, which hands over the
    // channels' storage, but in a copy they would still point at the source's samples.
    explicit Bus(int channels, float fill = 0.0f)
        : data(static_cast<size_t>(channels), std::vector<float>(kFrame, fill)) {
        for (auto& ch : data) ptrs.push_back(ch.data());
    }
    float* const* out() { return ptrs.data(); }
    const float* const* in() const { return ptrs.data(); }
    std::vector<std::vector<float>> data;
    std::vector<float*> ptrs;
};

// Uniform noise from a fixed seed, so a failure repeats exactly and no two channels are alike.
Bus Noise(int channels, unsigned seed) {
    Bus bus(channels);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (auto& ch : bus.data)
        for (float& v : ch) v = u(rng);
    return bus;
}

// Gives each test its own rotator, so rotation, gain and fade state never carry over between
// tests. Tests that set no order work with the four channels of first order.
class Rotator : public testing::Test {
protected:
    void SetUp() override {
        ambi_rotator_alloc(&rot_);
        ambi_rotator_set_sample_rate(rot_, 48000);
    }
    void TearDown() override { ambi_rotator_release(&rot_); }
    // The buffers' sizes set the channel counts passed on, so handing in a smaller Bus is how a
    // test offers fewer inputs or outputs.
    void Run(const Bus& in, Bus& out) {
        ambi_rotator_process_frame(rot_, in.in(), out.out(), static_cast<int>(in.ptrs.size()),
                                   static_cast<int>(out.ptrs.size()));
    }
    ambi_rotator_state* rot_ = nullptr;
};

// How the caller's input and output channels lie relative to each other.
enum class Buffers { kApart, kSame, kShiftedByOne };

// The slow form of three frames: a rotation that fades in from silence, changes and then holds, with the non-omni
// gain set before the second frame, all as dense matrices in double over channels gathered into ACN order.
struct FrameCase {
    // Becomes part of the test's name, where googletest takes only letters, digits and
    // underscores.
    const char* name;
    int order;
    bool fuma;
    // May lie below or above the number of harmonics: missing inputs count as silence and surplus
    // ones are not used.
    int nIn;
    int nOut;
    Buffers buffers;
    float gain;  // non-omni gain from the second frame on
};

// Each case starts with a newly made rotator, which the expected fade from silence in frame 0
// depends on.
class RotatorFrames : public Rotator, public testing::WithParamInterface<FrameCase> {};

// Angles are in degrees. The result is row-major: element r * nSH + c is the share of input
// harmonic c in output harmonic r, both in ACN order. It is computed in float and only widened, so
// that the sums over channels can run in double.
std::vector<double> DenseRotation(float yaw, float pitch, float roll, int order) {
    const float rad = 3.14159265f / 180.0f;
    float R[3][3];
    rot_ypr_to_matrix(yaw * rad, pitch * rad, roll * rad, 0, R);
    const int nSH = (order + 1) * (order + 1);
    std::vector<float> M(static_cast<size_t>(nSH * nSH));
    rot_sh_matrix(R, M.data(), order);
    return {M.begin(), M.end()};
}

TEST_P(RotatorFrames, MatchTheDenseMixOfGatheredChannels) {
    const FrameCase& p = GetParam();
    const int nSH = (p.order + 1) * (p.order + 1);
    ambi_rotator_set_order(rot_, p.order);
    if (p.fuma) ambi_rotator_set_ch_order(rot_, 2);
    ambi_rotator_set_sample_rate(rot_, 48000);
    const std::vector<double> first = DenseRotation(20.0f, -35.0f, 50.0f, p.order);
    const std::vector<double> second = DenseRotation(-110.0f, 15.0f, -5.0f, p.order);
    // ACN row r is the caller's channel fuma[r] in FuMa order (W, X, Y, Z).
    auto channel_of_row = [&](int r) { return p.fuma && r < 4 ? std::array{0, 2, 3, 1}[r] : r; };

    // One buffer holds every channel, so that inputs and outputs can share memory as the case asks.
    const int span = std::max(p.nIn, p.nOut) + 1;
    std::vector<float> memory(static_cast<size_t>(2 * span * kFrame));
    std::vector<const float*> in(static_cast<size_t>(p.nIn));
    std::vector<float*> out(static_cast<size_t>(p.nOut));
    // Separate outputs start after the whole input span, outputs in place start at channel 0, and
    // shifted ones at channel 1. In the shifted case output c lies on input c + 1, so a rotator
    // that wrote an output before reading all its inputs would spoil them.
    const int outFirst = p.buffers == Buffers::kApart ? span : p.buffers == Buffers::kSame ? 0 : 1;
    for (int c = 0; c < p.nIn; ++c) in[c] = memory.data() + c * kFrame;
    for (int c = 0; c < p.nOut; ++c) out[c] = memory.data() + (outFirst + c) * kFrame;

    TestNoise noise(static_cast<unsigned>(p.order * 100 + p.nIn));
    // The gain in force at the end of the previous frame; it starts at 1, as a new module does.
    float previousGain = 1.0f;
    for (int frame = 0; frame < 3; ++frame) {
        const std::vector<std::vector<float>> x = noise.Channels(p.nIn, kFrame);
        // The fill must come before the inputs are copied in, because in the shared layouts it
        // covers input channels too.
        std::fill(memory.begin() + outFirst * kFrame, memory.end(), 7.0f);  // outputs not yet written
        // Inputs are written afresh for each frame, since in the shared layouts the last frame's
        // outputs lie on top of them.
        for (int c = 0; c < p.nIn; ++c) std::copy(x[c].begin(), x[c].end(), memory.begin() + c * kFrame);
        // Frame 2 sets no angles, so it must hold the second rotation without a fade.
        if (frame < 2) {
            const std::array<float, 3> angles =
                frame == 0 ? std::array{20.0f, -35.0f, 50.0f} : std::array{-110.0f, 15.0f, -5.0f};
            ambi_rotator_set_yaw(rot_, angles[0]);
            ambi_rotator_set_pitch(rot_, angles[1]);
            ambi_rotator_set_roll(rot_, angles[2]);
        }
        if (frame == 1) ambi_rotator_set_non_omni_gain(rot_, p.gain);
        ambi_rotator_process_frame(rot_, in.data(), out.data(), p.nIn, p.nOut);

        // The channels that carry sound: limited by the order on one side and by the offered
        // outputs on the other.
        const int c = std::min(nSH, p.nOut);
        // The gain ramps only if there is a channel for it to act on. With a single output, the
        // omni one, no ramp runs and the change stays pending.
        const bool gainRamps = frame == 1 && c >= 2 && p.gain != previousGain;
        for (int r = 0; r < nSH; ++r) {
            const int channel = channel_of_row(r);
            // A row whose channel is not offered has nowhere to be checked. It still counts as an
            // input to the other rows.
            if (channel >= c) continue;
            for (int i = 0; i < kFrame; ++i) {
                // Runs from 1/64 on the first sample to 1 on the last, so the frame ends exactly
                // on the new state.
                const double fade = (i + 1) / 64.0;
                double now = 0.0, before = 0.0;
                for (int j = 0; j < nSH; ++j) {
                    const int source = channel_of_row(j);
                    // Inputs that the caller did not supply are silent; surplus ones are never
                    // reached, because j stops at nSH.
                    const double v = source < p.nIn ? x[source][i] : 0.0;
                    // In frame 0 the current matrix is the first one and the previous one is all
                    // zeros, which is what fading from silence means.
                    now += (frame == 0 ? first : second)[size_t(r * nSH + j)] * v;
                    before += (frame == 0 ? 0.0 : first[size_t(r * nSH + j)]) * v;
                }
                const double mixed = frame == 2 ? now : fade * now + (1.0 - fade) * before;
                // The omni channel is exempt from the gain. For the others, a change from 1 to 0.5
                // gives 0.5 * 0.5 + 1 * 0.5 = 0.75 halfway, at i = 31. This gain multiplies the
                // rotation's own crossfade, so in frame 1 both ramps act on the same samples.
                const double gain = channel == 0          ? 1.0
                                    : gainRamps           ? p.gain * fade + previousGain * (1.0 - fade)
                                    : frame == 0 || c < 2 ? previousGain
                                                          : p.gain;
                ASSERT_NEAR(out[channel][i], gain * mixed, 3e-5) << "frame " << frame << " channel " << channel;
            }
        }
        for (int ch = c; ch < p.nOut; ++ch)
            ASSERT_EQ(std::vector<float>(out[ch], out[ch] + kFrame), std::vector<float>(kFrame, 0.0f)) << ch;
        // Moves on only when the ramp has really run, so a pending gain keeps its old starting
        // point.
        if (gainRamps) previousGain = p.gain;
    }
}

// The cases vary order, channel convention, channel counts and memory layout. A gain of 1 means no
// ramp, so those cases test the rotation's fade alone.
INSTANTIATE_TEST_SUITE_P(Cases, RotatorFrames,
                         testing::Values(FrameCase{"order3", 3, false, 16, 16, Buffers::kApart, 1.0f},
                                         FrameCase{"order7GainHalved", 7, false, 64, 64, Buffers::kApart, 0.5f},
                                         FrameCase{"fuma", 1, true, 4, 4, Buffers::kApart, 1.0f},
                                         FrameCase{"fumaFewerInputsAndGain", 1, true, 2, 4, Buffers::kApart, 0.25f},
                                         FrameCase{"fewerInputs", 2, false, 5, 9, Buffers::kApart, 1.0f},
                                         FrameCase{"surplusInputsFewerOutputs", 2, false, 12, 6, Buffers::kApart, 2.0f},
                                         FrameCase{"oneOutput", 2, false, 9, 1, Buffers::kApart, 0.5f},
                                         FrameCase{"inPlace", 3, false, 16, 16, Buffers::kSame, 0.5f},
                                         FrameCase{"inPlaceFuma", 1, true, 4, 4, Buffers::kSame, 1.0f},
                                         FrameCase{"outputsOneChannelOn", 2, false, 9, 9, Buffers::kShiftedByOne,
                                                   0.75f}),
                         [](const testing::TestParamInfo<FrameCase>& param) { return std::string(param.param.name); });

TEST_F(Rotator, DegreesThatAnOrderRiseAddsFadeInFromSilence) {
    // Order 3 under one rotation, then order 1 for a frame, then order 3 under another: degrees 0 and 1 fade
    // from the old rotation to the new one, degrees 2 and 3, absent from the frame before, from silence.
    const int nSH = 16;
    // Two rotations that differ in all three angles, so a degree faded from the wrong starting
    // matrix gives clearly different samples.
    const std::array<float, 3> a{20.0f, -35.0f, 50.0f}, b{-110.0f, 15.0f, -5.0f};
    const auto set_angles = [this](const std::array<float, 3>& angles) {
        ambi_rotator_set_yaw(rot_, angles[0]);
        ambi_rotator_set_pitch(rot_, angles[1]);
        ambi_rotator_set_roll(rot_, angles[2]);
    };
    ambi_rotator_set_order(rot_, 3);
    ambi_rotator_set_sample_rate(rot_, 48000);
    set_angles(a);
    const Bus in = Noise(nSH, 9);
    Bus out(nSH);
    // The first run fades in and the second holds, so rotation a has settled before the order
    // drops.
    Run(in, out);
    Run(in, out);
    ambi_rotator_set_order(rot_, 1);
    set_angles(a);  // rebuilt from the angles, not from the quaternion derived from them
    // Still sixteen channels in and out, but only the first four take part in this frame. The
    // module therefore has no earlier rotation for degrees 2 and 3 when the order rises again.
    Run(in, out);
    ambi_rotator_set_order(rot_, 3);
    set_angles(b);
    Run(in, out);

    // Rotation never mixes degrees, so the first four rows of the third-order matrix are those of
    // the first-order one, and the matrix for a serves as the old state there.
    const std::vector<double> before = DenseRotation(a[0], a[1], a[2], 3), after = DenseRotation(b[0], b[1], b[2], 3);
    for (int r = 0; r < nSH; ++r)
        for (int i = 0; i < kFrame; ++i) {
            const double fade = (i + 1) / 64.0;
            double now = 0.0, old = 0.0;
            for (int j = 0; j < nSH; ++j) {
                now += after[size_t(r * nSH + j)] * in.data[j][i];
                old += before[size_t(r * nSH + j)] * in.data[j][i];
            }
            // Rows 0 to 3 are degrees 0 and 1 and blend old with new. From row 4 on the old part
            // is missing, so halfway through the frame such a row stands at half its new value.
            const double expected = fade * now + (r < 4 ? (1.0 - fade) * old : 0.0);
            ASSERT_NEAR(out.data[r][i], expected, 3e-5) << "row " << r << " sample " << i;
        }
}

TEST_F(Rotator, FirstFrameFadesInFromSilenceThenPassesUnrotated) {
    const Bus in = Noise(4, 1);
    Bus out(4);
    Run(in, out);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < kFrame; ++i)
            EXPECT_NEAR(out.data[c][i], in.data[c][i] * (i + 1) / 64.0f, 1e-6f) << c << " " << i;
    // With the fade over and no rotation set, the output must equal the input bit for bit, not
    // just closely.
    Run(in, out);
    EXPECT_EQ(out.data, in.data);
}

TEST_F(Rotator, EveryOrderMatchesTheDenseHarmonicRotation) {
    const float yaw = 37.0f, pitch = -21.0f, roll = 64.0f;
    // One rotator climbs through all the orders, so each step also tests the change from the order
    // below.
    for (int order = 1; order <= 7; ++order) {
        const int nSH = (order + 1) * (order + 1);
        ambi_rotator_set_order(rot_, order);
        ambi_rotator_set_sample_rate(rot_, 48000);
        ambi_rotator_set_yaw(rot_, yaw);
        ambi_rotator_set_pitch(rot_, pitch);
        ambi_rotator_set_roll(rot_, roll);
        const Bus in = Noise(nSH, static_cast<unsigned>(order));
        Bus out(nSH);
        Run(in, out);  // fade-in frame
        Run(in, out);

        // The slow form: the whole dense matrix times the frame, in double.
        float R[3][3];
        const float rad = 3.14159265f / 180.0f;
        rot_ypr_to_matrix(yaw * rad, pitch * rad, roll * rad, 0, R);
        std::vector<float> M(static_cast<size_t>(nSH * nSH));
        rot_sh_matrix(R, M.data(), order);
        for (int r = 0; r < nSH; ++r)
            for (int i = 0; i < kFrame; ++i) {
                double expected = 0.0;
                // Each output row is a sum over all inputs of the order. The rotator may skip the
                // zeros between degrees, but the dense sum shows whether it skipped anything else.
                for (int c = 0; c < nSH; ++c) expected += double(M[size_t(r * nSH + c)]) * in.data[c][i];
                ASSERT_NEAR(out.data[r][i], expected, 2e-5) << "order " << order << " row " << r;
            }
    }
}

TEST_F(Rotator, YawOfNinetyTurnsAFrontSourceToTheRight) {
    // First-order SN3D values of a source straight ahead: W = 1, X = 1, Y = Z = 0. Turned to the
    // right, it must read X = 0 and Y = -1, since positive Y is the left.
    Bus in(4);
    in.data[0].assign(kFrame, 1.0f);  // W
    in.data[3].assign(kFrame, 1.0f);  // X
    Bus out(4);
    // Finishes the fade from silence with no rotation, so the later crossfade starts from the
    // unrotated scene.
    Run(in, out);
    ambi_rotator_set_yaw(rot_, 90.0f);
    Run(in, out);  // crossfade frame
    Run(in, out);
    for (int i = 0; i < kFrame; ++i) {
        EXPECT_FLOAT_EQ(out.data[0][i], 1.0f);
        EXPECT_NEAR(out.data[1][i], -1.0f, 1e-6f);  // Y
        EXPECT_NEAR(out.data[2][i], 0.0f, 1e-6f);
        EXPECT_NEAR(out.data[3][i], 0.0f, 1e-6f);
    }
    EXPECT_FLOAT_EQ(ambi_rotator_get_yaw(rot_), 90.0f);
}

TEST_F(Rotator, ARotationChangeCrossfadesOverOneFrame) {
    const Bus in = Noise(9, 7);
    ambi_rotator_set_order(rot_, 2);
    ambi_rotator_set_sample_rate(rot_, 48000);
    ambi_rotator_set_yaw(rot_, 40.0f);
    Bus before(9), during(9), after(9);
    // Two runs into the same buffer: the second overwrites the fade-in with the settled output.
    Run(in, before);
    Run(in, before);
    ambi_rotator_set_pitch(rot_, 30.0f);
    Run(in, during);
    Run(in, after);
    for (int c = 0; c < 9; ++c)
        for (int i = 0; i < kFrame; ++i) {
            // The module's own frames before and after the change serve as the reference here, so
            // only the shape of the crossfade is tested, not the rotation itself.
            const float f = (i + 1) / 64.0f;
            EXPECT_NEAR(during.data[c][i], f * after.data[c][i] + (1.0f - f) * before.data[c][i], 1e-5f);
        }
    // The same angle set again rebuilds the matrix and fades between two equal ones.
    ambi_rotator_set_pitch(rot_, 30.0f);
    Bus again(9);
    Run(in, again);
    for (int c = 0; c < 9; ++c)
        for (int i = 0; i < kFrame; ++i) EXPECT_NEAR(again.data[c][i], after.data[c][i], 1e-5f);
}

TEST_F(Rotator, FlippedYawTurnsTheOtherWayAndReadsBackAsSet) {
    Bus in(4);
    in.data[3].assign(kFrame, 1.0f);
    Bus out(4);
    ambi_rotator_set_yaw(rot_, 90.0f);
    ambi_rotator_set_flip_yaw(rot_, 1);
    // The getter gives the angle as the caller set it; the flip is applied to the rotation and not
    // shown in the reading.
    EXPECT_FLOAT_EQ(ambi_rotator_get_yaw(rot_), 90.0f);
    Run(in, out);
    Run(in, out);
    EXPECT_NEAR(out.data[1][0], 1.0f, 1e-6f);  // to the left this time
    ambi_rotator_set_flip_yaw(rot_, 1);        // unchanged flag: nothing
    EXPECT_EQ(ambi_rotator_get_flip_yaw(rot_), 1);
}

TEST_F(Rotator, NonOmniGainRampsOverOneFrameThenHolds) {
    // All ones through an unrotated module make each output sample equal the gain applied to it.
    const Bus in(4, 1.0f);
    Bus out(4);
    Run(in, out);
    Run(in, out);
    ambi_rotator_set_non_omni_gain(rot_, 0.5f);
    Run(in, out);
    for (int i = 0; i < kFrame; ++i) {
        const float f = (i + 1) / 64.0f;
        EXPECT_FLOAT_EQ(out.data[0][i], 1.0f);
        for (int c = 1; c < 4; ++c) EXPECT_NEAR(out.data[c][i], 0.5f * f + (1.0f - f), 1e-6f);
    }
    Run(in, out);
    // Once the ramp is over the gain is applied exactly, so no tolerance is needed.
    for (int c = 1; c < 4; ++c) EXPECT_EQ(out.data[c], std::vector<float>(kFrame, 0.5f));
}

TEST_F(Rotator, NonFiniteAnglesAndGainsAreIgnored) {
    ambi_rotator_set_yaw(rot_, 30.0f);
    ambi_rotator_set_pitch(rot_, -20.0f);
    ambi_rotator_set_roll(rot_, 10.0f);
    ambi_rotator_set_quat_w(rot_, 1.0f);
    ambi_rotator_set_non_omni_gain(rot_, 0.5f);
    // Each setter gets a NaN and both infinities after a good value, and that good value must
    // survive all three.
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        ambi_rotator_set_yaw(rot_, bad);
        ambi_rotator_set_pitch(rot_, bad);
        ambi_rotator_set_roll(rot_, bad);
        ambi_rotator_set_quat_w(rot_, bad);
        ambi_rotator_set_quat_x(rot_, bad);
        ambi_rotator_set_quat_y(rot_, bad);
        ambi_rotator_set_quat_z(rot_, bad);
        ambi_rotator_set_non_omni_gain(rot_, bad);
    }
    // The readings come before any frame is run, because a frame brings the angles into line with
    // a quaternion that was set.
    EXPECT_FLOAT_EQ(ambi_rotator_get_yaw(rot_), 30.0f);
    EXPECT_FLOAT_EQ(ambi_rotator_get_pitch(rot_), -20.0f);
    EXPECT_FLOAT_EQ(ambi_rotator_get_roll(rot_), 10.0f);
    EXPECT_FLOAT_EQ(ambi_rotator_get_quat_w(rot_), 1.0f);
    // The test never set x to a good value, so it can ask only for a finite reading and not for a
    // particular one.
    EXPECT_TRUE(std::isfinite(ambi_rotator_get_quat_x(rot_)));
    EXPECT_EQ(ambi_rotator_get_non_omni_gain(rot_), 0.5f);
    const Bus in = Noise(16, 3);
    Bus out(16);
    // A bad value that had slipped past the getters would reach the matrix and show up in these
    // samples.
    for (int f = 0; f < 3; ++f) Run(in, out);
    for (const auto& ch : out.data)
        for (float v : ch) ASSERT_TRUE(std::isfinite(v));
}

TEST_F(Rotator, OneOutputLeavesTheGainRampPending) {
    const Bus in(4, 1.0f);
    Bus one(1), all(4);
    Run(in, one);
    ambi_rotator_set_non_omni_gain(rot_, 0.25f);
    // This frame has only the omni output, which the gain does not touch, so it must not use up
    // the ramp.
    Run(in, one);
    EXPECT_EQ(one.data[0], std::vector<float>(kFrame, 1.0f));
    Run(in, all);  // the ramp still starts from 1
    // The first ramp sample is 1/64 of the way from 1 to 0.25, about 0.988. Had the ramp been
    // spent on the earlier frame, this would already be 0.25.
    EXPECT_NEAR(all.data[1][0], 0.25f / 64 + 63.0f / 64, 1e-6f);
}

TEST_F(Rotator, MissingInputsAreSilentAndSurplusOutputsZeroed) {
    Bus out(6, 3.0f);
    // With an input count of 0 the pointer array may be null. Six outputs are offered where first
    // order fills four, so both silent and surplus channels must lose the 3.0 they were filled
    // with.
    ambi_rotator_process_frame(rot_, nullptr, out.out(), 0, 6);
    for (const auto& ch : out.data) EXPECT_EQ(ch, std::vector<float>(kFrame, 0.0f));
}

TEST_F(Rotator, FumaNeedsFirstOrderAndFallsBackWhenTheOrderRises) {
    // The fixture's module is at first order, so both codes are accepted here.
    ambi_rotator_set_ch_order(rot_, 2);
    ambi_rotator_set_norm(rot_, 3);
    EXPECT_EQ(ambi_rotator_get_ch_order(rot_), 2);
    ambi_rotator_set_order(rot_, 2);
    EXPECT_EQ(ambi_rotator_get_ch_order(rot_), 1);
    EXPECT_EQ(ambi_rotator_get_norm(rot_), 2);
    // At second order a fresh request for code 2 is refused and the reading stays at 1.
    ambi_rotator_set_ch_order(rot_, 2);
    EXPECT_EQ(ambi_rotator_get_ch_order(rot_), 1);
    EXPECT_EQ(ambi_rotator_get_num_sh(rot_), 9);
}

TEST_F(Rotator, FumaChannelsRotateInTheirOwnOrder) {
    // FuMa order W, X, Y, Z: a front source (W, X) yawed by 90 degrees lands on -Y.
    ambi_rotator_set_ch_order(rot_, 2);
    Bus in(4);
    // Channel 1 is X in this order, where it would be Y in ACN. A rotator that ignored the order
    // would give a different pair of channels.
    in.data[1].assign(kFrame, 1.0f);
    Bus out(4);
    ambi_rotator_set_yaw(rot_, 90.0f);
    Run(in, out);
    Run(in, out);
    EXPECT_NEAR(out.data[1][5], 0.0f, 1e-6f);
    EXPECT_NEAR(out.data[2][5], -1.0f, 1e-6f);
}

TEST_F(Rotator, QuaternionRotationUpdatesTheAngles) {
    // A rotation about z by 60 degrees, set as a quaternion, reads back as a yaw once a frame has run.
    const float half = 30.0f * 3.14159265f / 180.0f;
    // A quaternion holds half the angle: 60 degrees about z is w = cos 30 = 0.866 and z = sin 30 =
    // 0.5.
    ambi_rotator_set_quat_w(rot_, std::cos(half));
    ambi_rotator_set_quat_z(rot_, std::sin(half));
    const Bus in = Noise(4, 3);
    Bus out(4);
    Run(in, out);
    // Only the size of the yaw is checked; its sign is left to the test that compares all ways of
    // giving a rotation.
    EXPECT_NEAR(std::fabs(ambi_rotator_get_yaw(rot_)), 60.0f, 1e-3f);
    EXPECT_NEAR(ambi_rotator_get_pitch(rot_), 0.0f, 1e-3f);
    EXPECT_NEAR(ambi_rotator_get_roll(rot_), 0.0f, 1e-3f);
    ambi_rotator_set_flip_quat(rot_, 1);
    // Like the yaw flip, the quaternion flip leaves the reading as it was set.
    EXPECT_NEAR(ambi_rotator_get_quat_z(rot_), std::sin(half), 1e-7f);
}

// One rotation given to the rotator in every way it takes one, against where the source lands in closed form.
// The angles turn the listener's head: the frame turns by R = Rx(roll) Ry(pitch) Rz(yaw) (Rz(roll) Ry(pitch)
// Rx(yaw) in roll-pitch-yaw order), Rz(t) = [c s 0; -s c 0; 0 0 1] and its twins, and a source u goes to R u.
// The same turn of the head as a quaternion is the product of the half-angle quaternions about the axes,
// q = qz(yaw) qy(pitch) qx(roll) (qx(yaw) qy(pitch) qz(roll)), whose textbook matrix A moves the head, so
// that a source goes to A^T u.
namespace turns {

using Mat = std::array<std::array<double, 3>, 3>;
using Vec = std::array<double, 3>;
// Used here for unit quaternions only; nothing below normalises them.
struct Quat {
    double w, x, y, z;
};
constexpr double kRad = 3.14159265358979323846 / 180.0;

// Taking i and j in cyclic order gives each axis the right signs: axis 2 has i = 0, j = 1 and so s
// in row 0, column 1, while axis 1 has i = 2, j = 0 and so s in row 2, column 0.
Mat FrameAbout(int axis, double degrees) {
    const double c = std::cos(degrees * kRad), s = std::sin(degrees * kRad);
    const int i = (axis + 1) % 3, j = (axis + 2) % 3;
    Mat m{};
    m[axis][axis] = 1;
    m[i][i] = m[j][j] = c;
    m[i][j] = s;
    m[j][i] = -s;
    return m;
}

// The product a b applies b to a vector first and a second.
Mat Mul(const Mat& a, const Mat& b) {
    Mat m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) m[i][j] += a[i][k] * b[k][j];
    return m;
}

// For 90 degrees about z this gives w = z = 0.7071 and x = y = 0.
Quat HalfAngle(int axis, double degrees) {
    const double s = std::sin(degrees * kRad / 2);
    return {std::cos(degrees * kRad / 2), axis == 0 ? s : 0, axis == 1 ? s : 0, axis == 2 ? s : 0};
}

// The Hamilton product. It does not commute, so the order of its arguments carries the order of
// the turns.
Quat Mul(const Quat& a, const Quat& b) {
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

// Valid for unit quaternions. With w = z = 0.7071 the entry in row 0, column 1 is -2wz = -1, where
// the 90-degree frame turn has +1: the one matrix is the other's transpose.
Mat Textbook(const Quat& q) {
    const double w = q.w, x = q.x, y = q.y, z = q.z;
    return {{{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
             {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
             {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}}};
}

// x points ahead, y to the left and z up: (0, 0) gives (1, 0, 0) and (90, 0) gives (0, 1, 0).
Vec Unit(double azimuth, double elevation) {
    return {std::cos(elevation * kRad) * std::cos(azimuth * kRad),
            std::cos(elevation * kRad) * std::sin(azimuth * kRad), std::sin(elevation * kRad)};
}

// The SN3D harmonics of the direction of v.
std::vector<double> Field(int order, const Vec& v) {
    // A rotated unit vector can come out a rounding error longer than 1, and the arcsine of that
    // is not a number, hence the clamp.
    return closed_form::acn(order, std::atan2(v[1], v[0]) / kRad, std::asin(std::clamp(v[2], -1.0, 1.0)) / kRad,
                            closed_form::sn3d);
}

}  // namespace turns

struct Turn {
    const char* name;
    float yaw, pitch, roll;
    int rpy;
};

// The values index kWayNames, so a new way needs its name at the same position there.
enum class Way { kAngles, kQuaternion, kQuaternionReadBack, kAnglesReadBack, kOrderRebuild, kRateRebuild };
constexpr const char* kWayNames[] = {"angles",
                                     "quaternion",
                                     "quaternion read back",
                                     "angles read back",
                                     "rebuild after set_order",
                                     "rebuild after set_sample_rate"};

TEST_F(Rotator, EveryWayOfGivingARotationTurnsTheFieldAlike) {
    using namespace turns;
    constexpr int kOrder = 3, nSH = 16;
    // Off every axis and plane of symmetry, so a swapped axis or a wrong sign cannot land the
    // source in the right place by chance.
    const Vec source = Unit(30, 20);
    // The last two cases share their angles and differ only in the order of the turns, so a module
    // that ignored the order setting would fail one of them.
    const Turn cases[] = {{"yaw 90", 90, 0, 0, 0},
                          {"pitch -40", 0, -40, 0, 0},
                          {"roll 90", 0, 0, 90, 0},
                          {"yaw pitch roll", 37, -21, 64, 0},
                          {"roll pitch yaw", 37, -21, 64, 1}};
    const Way ways[] = {Way::kAngles,         Way::kQuaternion,   Way::kQuaternionReadBack,
                        Way::kAnglesReadBack, Way::kOrderRebuild, Way::kRateRebuild};
    for (const Turn& t : cases) {
        // The rightmost factor acts first, so yaw is applied first in both orders. In
        // roll-pitch-yaw order yaw turns about x and roll about z.
        const Mat R = t.rpy ? Mul(FrameAbout(2, t.roll), Mul(FrameAbout(1, t.pitch), FrameAbout(0, t.yaw)))
                            : Mul(FrameAbout(0, t.roll), Mul(FrameAbout(1, t.pitch), FrameAbout(2, t.yaw)));
        // The factors stand in the opposite order to those of R, because the source is moved by
        // the transpose of the quaternion's matrix and transposing reverses a product.
        const Quat q = t.rpy ? Mul(HalfAngle(0, t.yaw), Mul(HalfAngle(1, t.pitch), HalfAngle(2, t.roll)))
                             : Mul(HalfAngle(2, t.yaw), Mul(HalfAngle(1, t.pitch), HalfAngle(0, t.roll)));
        const Mat A = Textbook(q);
        Vec byAngles{}, byQuaternion{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                byAngles[i] += R[i][j] * source[j];
                // The swapped indices apply the transpose of A, the inverse of the head's turn.
                byQuaternion[i] += A[j][i] * source[j];
            }
        const std::vector<double> expected = Field(kOrder, byAngles);
        const std::vector<double> alsoExpected = Field(kOrder, byQuaternion);
        // The two closed forms must agree with each other first, so that a later mismatch can be
        // laid to the rotator and not to the reference.
        for (int c = 0; c < nSH; ++c) ASSERT_NEAR(expected[c], alsoExpected[c], 1e-12) << t.name;

        const std::vector<double> y = Field(kOrder, source);
        Bus in(nSH);
        // Every sample of a channel has the same value, so once the fade is over the whole frame
        // must equal one expected number.
        for (int c = 0; c < nSH; ++c) in.data[c].assign(kFrame, static_cast<float>(y[c]));
        const auto set_angles = [&](float yaw, float pitch, float roll) {
            ambi_rotator_set_yaw(rot_, yaw);
            ambi_rotator_set_pitch(rot_, pitch);
            ambi_rotator_set_roll(rot_, roll);
        };
        const auto set_quaternion = [&](float w, float x, float yq, float z) {
            ambi_rotator_set_quat_w(rot_, w);
            ambi_rotator_set_quat_x(rot_, x);
            ambi_rotator_set_quat_y(rot_, yq);
            ambi_rotator_set_quat_z(rot_, z);
        };
        // The same module goes through all the ways and keeps the last rotation. The settings made
        // anew at the top of each pass undo what the pass before left behind, such as the 44100 Hz
        // rate.
        for (Way way : ways) {
            ambi_rotator_set_order(rot_, kOrder);
            ambi_rotator_set_rpy_order(rot_, t.rpy);
            ambi_rotator_set_sample_rate(rot_, 48000);
            Bus out(nSH);
            const auto fq = [](double v) { return static_cast<float>(v); };
            switch (way) {
                case Way::kAngles:
                    set_angles(t.yaw, t.pitch, t.roll);
                    break;
                case Way::kQuaternion:
                    // The four parts are set one after another and pass through mixtures that are
                    // no unit quaternion. No frame runs until all four are in place.
                    set_quaternion(fq(q.w), fq(q.x), fq(q.y), fq(q.z));
                    break;
                case Way::kQuaternionReadBack: {
                    set_angles(t.yaw, t.pitch, t.roll);
                    // The quaternion is read after a frame has run on the new angles.
                    Run(in, out);
                    const float w = ambi_rotator_get_quat_w(rot_), x = ambi_rotator_get_quat_x(rot_),
                                yq = ambi_rotator_get_quat_y(rot_), z = ambi_rotator_get_quat_z(rot_);
                    // Clears the rotation and runs a frame on it, so that only the quaternion
                    // given back can restore the turn.
                    set_angles(0, 0, 0);
                    Run(in, out);
                    set_quaternion(w, x, yq, z);
                    break;
                }
                case Way::kAnglesReadBack: {
                    set_quaternion(fq(q.w), fq(q.x), fq(q.y), fq(q.z));
                    Run(in, out);
                    const float yaw = ambi_rotator_get_yaw(rot_), pitch = ambi_rotator_get_pitch(rot_),
                                roll = ambi_rotator_get_roll(rot_);
                    // The identity quaternion plays the same part as the zero angles above: the
                    // angles read back must do all the work.
                    set_quaternion(1, 0, 0, 0);
                    Run(in, out);
                    set_angles(yaw, pitch, roll);
                    break;
                }
                case Way::kOrderRebuild:
                    set_angles(t.yaw, t.pitch, t.roll);
                    Run(in, out);
                    // The order does not change in value, yet setting it makes the module build
                    // its matrix again, and the rotation in force must survive that.
                    ambi_rotator_set_order(rot_, kOrder);
                    break;
                case Way::kRateRebuild:
                    set_angles(t.yaw, t.pitch, t.roll);
                    Run(in, out);
                    // A new rate likewise must not lose the rotation that the angles gave.
                    ambi_rotator_set_sample_rate(rot_, 44100);
                    break;
            }
            Run(in, out);  // the frame that fades to the new matrix
            Run(in, out);
            // Keeping the worst deviation of all channels and samples gives one message per way,
            // not hundreds.
            double worst = 0.0;
            for (int c = 0; c < nSH; ++c)
                for (int i = 0; i < kFrame; ++i) worst = std::max(worst, std::abs(out.data[c][i] - expected[c]));
            EXPECT_LT(worst, 2e-5) << t.name << ", " << kWayNames[static_cast<int>(way)];
        }
    }
}

TEST_F(Rotator, YawOfThirtyMovesASourceAheadToAzimuthMinusThirty) {
    // The angles turn the listener's head to the left, so the scene turns to the right.
    const std::vector<double> ahead = closed_form::acn(3, 0, 0, closed_form::sn3d);
    // In SN3D the first-order channels are the direction's own components: at azimuth -30 that is
    // W = 1, Y = -0.5, Z = 0 and X = 0.866.
    const std::vector<double> expected = closed_form::acn(3, -30, 0, closed_form::sn3d);
    ambi_rotator_set_order(rot_, 3);
    ambi_rotator_set_sample_rate(rot_, 48000);
    ambi_rotator_set_yaw(rot_, 30);
    Bus in(16), out(16);
    for (int c = 0; c < 16; ++c) in.data[c].assign(kFrame, static_cast<float>(ahead[c]));
    Run(in, out);
    Run(in, out);
    for (int c = 0; c < 16; ++c) EXPECT_NEAR(out.data[c][kFrame - 1], expected[c], 2e-6) << c;
}

TEST_F(Rotator, FramesAllocateNothingWhileTheRotationChanges) {
    ambi_rotator_set_order(rot_, 7);
    ambi_rotator_set_sample_rate(rot_, 48000);
    const Bus in = Noise(64, 5);
    Bus out(64);
    // No warm-up frame comes first: the setters and even the first frame after the order was set
    // must manage without allocating.
    AllocationCounter counter;
    // Yaw goes from 0 to 70 degrees while the gain falls from 1.0 to 0.3, so from the second frame
    // on each one has both a crossfade and a gain ramp to do.
    for (int k = 0; k < 8; ++k) {
        ambi_rotator_set_yaw(rot_, 10.0f * k);
        ambi_rotator_set_non_omni_gain(rot_, 1.0f - 0.1f * k);
        Run(in, out);
    }
    EXPECT_EQ(counter.count(), 0u);
}

}  // namespace

/*
 * Checks the ambisonic encoder sample by sample against closed-form harmonics. Encoder owns one
 * encoder state, and its process method hands over a frame of inputs and returns freshly made
 * outputs. Because a new matrix is faded in over one frame, tests of settled values run a frame
 * first and look at the next one, while the fade tests look at the frame in between. Other tests
 * cover corrected or refused settings, mismatched channel counts, presets and allocation.
 */
#include "modules/encoding/ambi_enc.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "spatial/direction_presets.h"
#include "support/closed_form_harmonics.h"
#include "support/counting_allocator.h"
#include "support/test_noise.h"

namespace {

constexpr int kFrame = 64;
using Channels = std::vector<std::vector<float>>;

// An encoder with its rate set, as its node leaves it before the first frame.
class Encoder {
public:
    Encoder() {
        ambi_enc_alloc(&enc_);
        ambi_enc_set_sample_rate(enc_, 48000);
    }
    ~Encoder() { ambi_enc_release(&enc_); }
    // The destructor releases the handle, so a copy would release the same state twice.
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;
    ambi_enc_state* get() { return enc_; }

    Channels process(const Channels& in, int nOut) {
        std::vector<const float*> inPtrs;
        for (const auto& ch : in) inPtrs.push_back(ch.data());
        // Filled with a value no test expects, so a channel the encoder leaves unwritten fails the
        // zero checks instead of passing by luck.
        Channels out(nOut, std::vector<float>(kFrame, -7.0f));
        std::vector<float*> outPtrs;
        for (auto& ch : out) outPtrs.push_back(ch.data());
        // The counts come from the arguments, so a test can offer fewer inputs than the configured
        // sources, or more outputs than the order has channels.
        ambi_enc_process_frame(enc_, inPtrs.data(), outPtrs.data(), static_cast<int>(in.size()), nOut);
        return out;
    }

private:
    ambi_enc_state* enc_ = nullptr;
};

std::vector<float> noise(unsigned seed) {
    std::vector<float> v(kFrame);
    TestNoise source(seed);
    for (float& x : v) x = 2.0f * source();  // in [-1, 1)
    return v;
}

Channels noise_sources(int n, unsigned seed) {
    Channels in;
    for (int i = 0; i < n; ++i) in.push_back(noise(seed + 97 * i));
    return in;
}

int channels(int order) {
    return (order + 1) * (order + 1);
}

void point(Encoder& e, int index, float azimuth, float elevation) {
    ambi_enc_set_source_azi(e.get(), index, azimuth);
    ambi_enc_set_source_elev(e.get(), index, elevation);
}

TEST(AmbiEnc, OneSourceMatchesTheClosedFormSn3dHarmonics) {
    const float dirs[][2] = {{0, 0}, {90, 0}, {-135, 20}, {33, -61}, {172, 85}, {-10, -90}};
    for (int order = 1; order <= 7; ++order) {
        for (const auto& dir : dirs) {
            // A new encoder for each direction makes the first frame fade in from silence; nothing
            // carries over from the previous direction.
            Encoder e;
            ambi_enc_set_order(e.get(), order);
            ambi_enc_set_post_scaling(e.get(), 0);
            point(e, 0, dir[0], dir[1]);
            const Channels in = {noise(order)};
            e.process(in, channels(order));  // the first frame fades in from silence
            const Channels out = e.process(in, channels(order));
            const std::vector<double> y = closed_form::acn(order, dir[0], dir[1], closed_form::sn3d);
            for (int q = 0; q < channels(order); ++q)
                for (int k = 0; k < kFrame; ++k)
                    ASSERT_NEAR(out[q][k], y[q] * in[0][k], 1e-5)
                        << "order " << order << " az " << dir[0] << " q " << q;
        }
    }
}

TEST(AmbiEnc, DefaultSourceAheadInN3dAndSn3d) {
    for (int norm : {1, 2}) {
        Encoder e;
        ambi_enc_set_norm(e.get(), norm);
        const Channels in = {noise(3)};
        e.process(in, 4);
        const Channels out = e.process(in, 4);
        // For a source straight ahead only W and X are non-zero: X is sqrt(3) in N3D (norm 1) and
        // 1 in SN3D (norm 2).
        const float x = norm == 1 ? std::sqrt(3.0f) : 1.0f;
        for (int k = 0; k < kFrame; ++k) {
            ASSERT_FLOAT_EQ(out[0][k], in[0][k]);  // post-scaling by 1/sqrt(1)
            ASSERT_NEAR(out[1][k], 0.0f, 1e-7);
            ASSERT_NEAR(out[2][k], 0.0f, 1e-7);
            ASSERT_NEAR(out[3][k], x * in[0][k], 1e-6);
        }
    }
}

TEST(AmbiEnc, FirstFrameFadesInFromSilence) {
    Encoder e;
    // W is 1 for an input of ones, so channel 0 shows the fade weight itself: 1/64 at the first
    // sample, 1 at the last.
    Channels in = {std::vector<float>(kFrame, 1.0f)};
    const Channels out = e.process(in, 4);
    for (int k = 0; k < kFrame; ++k) ASSERT_NEAR(out[0][k], (k + 1) / 64.0f, 1e-6) << k;
}

TEST(AmbiEnc, DirectionChangeCrossfadesOverOneFrame) {
    Encoder e;
    ambi_enc_set_post_scaling(e.get(), 0);
    const Channels in = {std::vector<float>(kFrame, 1.0f)};
    point(e, 0, 90, 0);  // X = 0, Y = 1
    e.process(in, 4);
    e.process(in, 4);
    point(e, 0, 0, 0);  // X = 1, Y = 0
    const Channels fading = e.process(in, 4);
    for (int k = 0; k < kFrame; ++k) {
        const float w = (k + 1) / 64.0f;
        ASSERT_NEAR(fading[3][k], w, 1e-6) << k;         // new matrix weighted (k+1)/64
        ASSERT_NEAR(fading[1][k], 1.0f - w, 1e-6) << k;  // old one 1 - (k+1)/64
    }
    EXPECT_NEAR(fading[1][kFrame - 1], 0.0f, 1e-7);
    const Channels steady = e.process(in, 4);
    for (int k = 0; k < kFrame; ++k) ASSERT_NEAR(steady[3][k], 1.0f, 1e-6);
}

// Sources that move, change gain and are soloed, frame after frame, against the sum of closed-form harmonics
// with the crossfade written out sample by sample.
TEST(AmbiEnc, MovingSourcesAgainstTheObviousSum) {
    constexpr int kOrder = 3, kSources = 5;
    Encoder e;
    ambi_enc_set_order(e.get(), kOrder);
    ambi_enc_set_num_sources(e.get(), kSources);
    ambi_enc_set_norm(e.get(), 1);
    std::vector<std::array<float, 2>> dirs(kSources);
    std::vector<float> gains(kSources, 1.0f);
    for (int i = 0; i < kSources; ++i) {
        dirs[i] = {-170.0f + 70.0f * i, -40.0f + 20.0f * i};
        point(e, i, dirs[i][0], dirs[i][1]);
    }
    auto matrix = [&](const std::vector<std::array<float, 2>>& d) {
        std::vector<std::vector<double>> y;
        for (const auto& dir : d) y.push_back(closed_form::acn(kOrder, dir[0], dir[1], closed_form::n3d));
        return y;
    };
    // Zeros stand for the silence before the first frame, which therefore fades in.
    std::vector<std::vector<double>> previous(kSources, std::vector<double>(channels(kOrder), 0.0));
    for (int frame = 0; frame < 12; ++frame) {
        bool moved = frame == 0;
        // Frames 1, 4, 7 and 10 move sources 1, 4, 2 and 0. In frame 1, source 1 goes from (-100,
        // -20) to (-75, 10).
        if (frame % 3 == 1) {
            const int i = frame % kSources;
            dirs[i] = {dirs[i][0] + 25.0f, dirs[i][1] * -0.5f};
            point(e, i, dirs[i][0], dirs[i][1]);
            moved = true;
        }
        if (frame == 5) {
            // Only a changed direction makes the frame fade; a gain applies in full from the first
            // sample of its frame.
            gains[2] = 0.25f;
            ambi_enc_set_gain(e.get(), 2, 0.25f);
        }
        if (frame == 8) {
            gains.assign(kSources, 0.0f);
            gains[4] = 1.0f;
            ambi_enc_solo(e.get(), 4);
        }
        if (frame == 10) {
            // Unmuting puts all gains at 1; the 0.25 given to source 2 in frame 5 does not come
            // back. Source 0 also moves in this frame, so the fade and the gain change overlap.
            gains.assign(kSources, 1.0f);
            ambi_enc_unmute_all(e.get());
        }
        const Channels in = noise_sources(kSources, 11 * frame + 1);
        const Channels out = e.process(in, channels(kOrder));
        const auto now = matrix(dirs);
        const double scale = 1.0 / std::sqrt(static_cast<double>(kSources));
        for (int q = 0; q < channels(kOrder); ++q) {
            for (int k = 0; k < kFrame; ++k) {
                // Without a move w stays 1 and the previous matrix drops out of the sum.
                const double w = moved ? (k + 1) / 64.0 : 1.0;
                double sum = 0.0;
                for (int i = 0; i < kSources; ++i)
                    sum += gains[i] * in[i][k] * (w * now[i][q] + (1.0 - w) * previous[i][q]);
                ASSERT_NEAR(out[q][k], sum * scale, 2e-5) << "frame " << frame << " q " << q << " k " << k;
            }
        }
        previous = now;
    }
}

TEST(AmbiEnc, OrderChangesFadeHigherChannelsOutAndBackIn) {
    Encoder e;
    ambi_enc_set_order(e.get(), 3);
    ambi_enc_set_post_scaling(e.get(), 0);
    point(e, 0, 50, 25);
    const Channels in = {std::vector<float>(kFrame, 1.0f)};
    e.process(in, 16);
    const std::vector<double> y = closed_form::acn(3, 50, 25, closed_form::sn3d);
    ambi_enc_set_order(e.get(), 1);
    Channels out = e.process(in, 16);
    // After the drop to order 1, channels 4 to 15 are expected at zero from the first sample, with
    // no ramp, while 0 to 3 carry on unchanged.
    for (int q = 0; q < 16; ++q)
        for (int k = 0; k < kFrame; ++k) ASSERT_NEAR(out[q][k], q < 4 ? y[q] : 0.0, 1e-5) << q << " " << k;
    // A whole frame at order 1 leaves zeros as the starting point for the higher channels when
    // order 3 returns.
    e.process(in, 16);
    ambi_enc_set_order(e.get(), 3);
    out = e.process(in, 16);  // channels 4 and up fade in from silence
    for (int q = 0; q < 16; ++q)
        for (int k = 0; k < kFrame; ++k)
            ASSERT_NEAR(out[q][k], q < 4 ? y[q] : y[q] * (k + 1) / 64.0, 1e-5) << q << " " << k;
}

TEST(AmbiEnc, AnglesAreWrappedAndClamped) {
    struct Case {
        float azimuth, elevation, storedAzimuth, storedElevation;
    };
    // Azimuths above 180 come back by full turns (190 gives -170, 540 gives 180), while -200 stops
    // at -180. Elevations stop at 90 and -90, and an azimuth of 180 stays 180.
    const Case cases[] = {
        {190, 95, -170, 90}, {540, -95, 180, -90}, {-200, 10, -180, 10}, {210, 0, -150, 0}, {180, 90, 180, 90}};
    Encoder e;
    for (const Case& c : cases) {
        point(e, 3, c.azimuth, c.elevation);
        EXPECT_EQ(ambi_enc_get_source_azi(e.get(), 3), c.storedAzimuth) << c.azimuth;
        EXPECT_EQ(ambi_enc_get_source_elev(e.get(), 3), c.storedElevation) << c.elevation;
    }
}

TEST(AmbiEnc, IgnoresNonFiniteValuesAndForeignIndexes) {
    Encoder e;
    point(e, 2, 40, 10);
    ambi_enc_set_gain(e.get(), 0, 0.5f);
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
        point(e, 2, bad, bad);
        ambi_enc_set_gain(e.get(), 0, bad);
    }
    EXPECT_EQ(ambi_enc_get_source_azi(e.get(), 2), 40.0f);
    EXPECT_EQ(ambi_enc_get_source_elev(e.get(), 2), 10.0f);
    point(e, 64, 50, 50);
    point(e, -1, 50, 50);
    // A solo of an index out of range must leave source 0 audible, which the output of 0.5 at the
    // end confirms.
    ambi_enc_solo(e.get(), 99);
    EXPECT_EQ(ambi_enc_get_source_azi(e.get(), 64), 0.0f);
    EXPECT_EQ(ambi_enc_get_source_elev(e.get(), -1), 0.0f);

    const Channels in = {std::vector<float>(kFrame, 1.0f)};
    e.process(in, 1);
    const Channels out = e.process(in, 1);
    EXPECT_FLOAT_EQ(out[0][0], 0.5f);  // the gain set before the bad values
}

TEST(AmbiEnc, SourceCountsAndPostScaling) {
    Encoder e;
    ambi_enc_set_num_sources(e.get(), 0);
    EXPECT_EQ(ambi_enc_get_num_sources(e.get()), 1);
    ambi_enc_set_num_sources(e.get(), 100);
    EXPECT_EQ(ambi_enc_get_num_sources(e.get()), 64);

    ambi_enc_set_num_sources(e.get(), 4);
    for (int i = 0; i < 4; ++i) point(e, i, 0, 0);
    const Channels in(4, std::vector<float>(kFrame, 1.0f));
    e.process(in, 4);
    // W is 1 for each source, so four inputs of ones add up to 4, and the scale 1/sqrt(4) halves
    // that to 2.
    EXPECT_FLOAT_EQ(e.process(in, 4)[0][10], 4 * 0.5f);
}

TEST(AmbiEnc, MissingSourcesAreSilentAndSurplusOutputsZero) {
    Encoder e;
    ambi_enc_set_num_sources(e.get(), 3);
    ambi_enc_set_post_scaling(e.get(), 0);
    // Three sources are configured but process passes one input, so sources 1 and 2 must add
    // nothing.
    const Channels in = {std::vector<float>(kFrame, 1.0f)};  // only source 0 is given
    e.process(in, 9);
    const Channels out = e.process(in, 9);
    EXPECT_FLOAT_EQ(out[0][5], 1.0f);
    // Order 1 fills channels 0 to 3; the five beyond must be overwritten with zeros, not left at
    // -7.
    for (int c = 4; c < 9; ++c)
        for (float v : out[c]) ASSERT_EQ(v, 0.0f) << c;
}

TEST(AmbiEnc, OrdersAboveSevenProcessAsSeven) {
    Encoder e;
    ambi_enc_set_order(e.get(), 9);
    // The order counts as given here, 10 * 10 = 100 channels; the cap at 7 shows when a frame is
    // processed, where 64 channels carry signal and outputs 64 to 69 are zero.
    EXPECT_EQ(ambi_enc_get_num_sh(e.get()), 100);
    ambi_enc_set_post_scaling(e.get(), 0);
    point(e, 0, 20, 30);
    const Channels in = {std::vector<float>(kFrame, 1.0f)};
    e.process(in, 70);
    const Channels out = e.process(in, 70);
    const std::vector<double> y = closed_form::acn(7, 20, 30, closed_form::sn3d);
    for (int q = 0; q < 64; ++q) EXPECT_NEAR(out[q][0], y[q], 1e-5) << q;
    for (int q = 64; q < 70; ++q) EXPECT_EQ(out[q][0], 0.0f) << q;
}

TEST(AmbiEnc, NegativeOrdersProcessAsOrderZero) {
    Encoder e;
    ambi_enc_set_order(e.get(), -3);
    point(e, 0, 20, 30);
    const Channels in = {std::vector<float>(kFrame, 1.0f)};
    e.process(in, 4);
    const Channels out = e.process(in, 4);
    EXPECT_FLOAT_EQ(out[0][0], 1.0f);
    for (int q = 1; q < 4; ++q)
        for (float v : out[q]) ASSERT_EQ(v, 0.0f) << q;
}

TEST(AmbiEnc, FumaOnlyAtFirstOrder) {
    Encoder e;
    ambi_enc_set_order(e.get(), 3);
    ambi_enc_set_ch_order(e.get(), 2);
    ambi_enc_set_norm(e.get(), 3);
    EXPECT_EQ(ambi_enc_get_ch_order(e.get()), 1);
    EXPECT_EQ(ambi_enc_get_norm(e.get()), 2);

    // The order has to be lowered first, since asking for FuMa above first order leaves ACN and
    // SN3D in place.
    ambi_enc_set_order(e.get(), 1);
    ambi_enc_set_ch_order(e.get(), 2);
    ambi_enc_set_norm(e.get(), 3);
    ambi_enc_set_post_scaling(e.get(), 0);
    point(e, 0, 90, 0);  // left: FuMa W = 1/sqrt(2), X = 0, Y = 1, Z = 0
    const Channels in = {std::vector<float>(kFrame, 1.0f)};
    e.process(in, 4);
    const Channels out = e.process(in, 4);
    // FuMa puts the channels in W, X, Y, Z order, so the 1 of a source at the left appears in
    // channel 2 rather than in ACN's channel 1.
    EXPECT_NEAR(out[0][0], 1 / std::sqrt(2.0f), 1e-6);
    EXPECT_NEAR(out[1][0], 0.0f, 1e-6);
    EXPECT_NEAR(out[2][0], 1.0f, 1e-6);
    EXPECT_NEAR(out[3][0], 0.0f, 1e-6);

    ambi_enc_set_order(e.get(), 2);
    EXPECT_EQ(ambi_enc_get_ch_order(e.get()), 1);
    EXPECT_EQ(ambi_enc_get_norm(e.get()), 2);
}

TEST(AmbiEnc, PresetsSetDirectionsAndCount) {
    Encoder e;
    ambi_enc_load_preset(e.get(), PRESET_5_0);
    EXPECT_EQ(ambi_enc_get_num_sources(e.get()), 5);
    EXPECT_EQ(ambi_enc_get_source_azi(e.get(), 3), 110.0f);
    // A preset the encoder refuses prints a message, captured here so it can be checked, and
    // leaves the count and directions of the earlier preset in place.
    testing::internal::CaptureStderr();
    ambi_enc_load_preset(e.get(), PRESET_22_2);
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    EXPECT_EQ(ambi_enc_get_num_sources(e.get()), 5);
    EXPECT_EQ(ambi_enc_get_source_azi(e.get(), 3), 110.0f);
}

TEST(AmbiEnc, FramesAllocateNothingWhileEverySourceMoves) {
    Encoder e;
    ambi_enc_set_order(e.get(), 7);
    ambi_enc_set_num_sources(e.get(), 64);
    const Channels in = noise_sources(64, 5);
    // Pointers and buffers are prepared here rather than by Encoder::process, which allocates on
    // each call and would upset the count.
    std::vector<const float*> inPtrs;
    for (const auto& ch : in) inPtrs.push_back(ch.data());
    Channels out(64, std::vector<float>(kFrame));
    std::vector<float*> outPtrs;
    for (auto& ch : out) outPtrs.push_back(ch.data());
    AllocationCounter counter;
    for (int frame = 0; frame < 4; ++frame) {
        // Adding frame shifts each azimuth from one frame to the next, so all 64 sources need new
        // harmonics each time.
        for (int i = 0; i < 64; ++i) point(e, i, 5.0f * i + frame, 80.0f - 2.5f * i);
        ambi_enc_process_frame(e.get(), inPtrs.data(), outPtrs.data(), 64, 64);
    }
    EXPECT_EQ(counter.count(), 0u);
}

TEST(AmbiEnc, FixedFigures) {
    Encoder e;
    EXPECT_EQ(ambi_enc_get_frame_size(e.get()), 64);
    EXPECT_EQ(ambi_enc_get_max_num_sources(e.get()), 64);
    EXPECT_EQ(ambi_enc_get_processing_delay(e.get()), 0);
    EXPECT_EQ(ambi_enc_get_order(e.get()), 1);
    EXPECT_EQ(ambi_enc_get_post_scaling(e.get()), 1);
    ambi_enc_state* none = nullptr;
    // Releasing a null handle must be accepted.
    ambi_enc_release(&none);
}

}  // namespace

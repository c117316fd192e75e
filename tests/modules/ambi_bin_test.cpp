/*
 * Runs the binaural ambisonic module through its C interface and checks the ears it returns. A
 * small owner allocates the handle and sets its sample rate; a test then sets parameters, asks for
 * a rebuild and feeds frames of 128 samples. For the sound itself a second, slower path reads the
 * decoder out of the same handle after the rebuild, and applies it with a filterbank of its own,
 * so both paths share the design but not the frame processing. Other tests compare two handles, or
 * read back status, angles and allocation counts.
 */
#include "modules/binaural/ambi_bin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "core/tfbank.h"
#include "modules/binaural/ambi_bin_internal.h"
#include "spatial/ambi_format_conversion.h"
#include "spatial/rotation.h"
#include "spatial/sh_rotation.h"
#include "spatial/spherical_harmonics.h"
#include "support/counting_allocator.h"
#include "support/test_noise.h"

namespace {

constexpr int kFrame = 128;

// Owns one handle for the length of a scope. The constructor stops short of a rebuild, so a test
// can set the order first and has to call ambi_bin_rebuild before it expects sound.
struct Module {
    ambi_bin_state* h = nullptr;
    Module() {
        ambi_bin_alloc(&h);
        ambi_bin_set_sample_rate(h, 48000);
    }
    ~Module() { ambi_bin_release(&h); }
};

/// Frames of noise into channel 1 (a dipole to the left and right), returning the ears.
std::vector<std::vector<float>> RunFrames(ambi_bin_state* h, int nSH, int frames) {
    // Both ears are overwritten on every pass, so what comes back is the last frame alone; the
    // earlier ones serve to fill the module's history.
    std::vector<std::vector<float>> in(nSH, std::vector<float>(kFrame, 0.0f)), out(2, std::vector<float>(kFrame));
    std::vector<const float*> ip;
    for (auto& c : in) ip.push_back(c.data());
    float* op[2] = {out[0].data(), out[1].data()};
    // Made afresh on each call, so that two modules run one after the other get the same input and
    // can be compared sample by sample.
    TestNoise noise(1);
    for (int f = 0; f < frames; ++f) {
        // Channels 0 and 1 get the same sample and the rest stay at zero, so nSH must be at least
        // 2.
        for (int i = 0; i < kFrame; ++i) in[0][i] = in[1][i] = noise();
        ambi_bin_process_frame(h, ip.data(), op, nSH, 2, kFrame);
    }
    return out;
}

using Signals = std::vector<std::vector<float>>;

/// Independent noise on nSH channels, len samples each.
Signals Noise(int nSH, int len) {
    return TestNoise(5).Channels(nSH, len);
}

/// The module's frames over a whole signal.
Signals RunSignal(ambi_bin_state* h, const Signals& in, int len) {
    Signals out(2, std::vector<float>(len));
    // Whole frames only: a tail shorter than 128 samples is not processed and stays at the zeros
    // the output was made with.
    for (int t = 0; t + kFrame <= len; t += kFrame) {
        std::vector<const float*> ip;
        for (const auto& c : in) ip.push_back(c.data() + t);
        float* op[2] = {out[0].data() + t, out[1].data() + t};
        ambi_bin_process_frame(h, ip.data(), op, static_cast<int>(ip.size()), 2, kFrame);
    }
    return out;
}

/// The same frames in their plain form: the input converted to ACN/N3D as a whole, a filterbank of its own,
/// each band's 2 x nSH design (times the SH rotation when the module rotates) applied with plain loops.
Signals SlowRun(const ambi_bin_state& h, const Signals& in, int len, int channelOrder, int normalisation,
                const float* rotation) {
    // The order comes from the handle, not from the input, so the module must have been rebuilt
    // before this runs and the input needs at least nSH channels.
    const int N = h.orderInUse, nSH = (N + 1) * (N + 1);
    std::vector<float> flat(static_cast<std::size_t>(nSH) * len);
    for (int q = 0; q < nSH; ++q) std::copy(in[q].begin(), in[q].end(), flat.begin() + std::size_t(q) * len);
    // The channel order is settled before the normalisation, because the second conversion is not
    // told which order the channels are in.
    if (channelOrder == 2) hoa_convert_channel_order(flat.data(), N, len, SHCONV_ORDER_FUMA, SHCONV_ORDER_ACN);
    // Setting 1 is already N3D and is skipped. The module's settings count from one higher than
    // the converter's values, so 2 is passed as 1 and 3 as 2.
    if (normalisation != 1) hoa_convert_normalisation(flat.data(), N, len, normalisation - 1, SHCONV_NORM_N3D);
    // A copy, since the rotation below is multiplied into it and the handle's own decoder has to
    // stay as designed.
    std::vector<c32> D(h.decoder);  // [band][ear][64]
    if (rotation)
        for (int b = 0; b < binaural::kBands; ++b)
            for (int e = 0; e < 2; ++e) {
                c32* row = D.data() + std::size_t(b) * binaural::kBandStride + std::size_t(e) * 64;
                // Each new entry needs the whole designed row, so the row is saved before it is
                // overwritten in place.
                const std::vector<c32> designed(row, row + nSH);
                for (int j = 0; j < nSH; ++j) {
                    row[j] = 0.0f;
                    // Row times matrix, D R: applying the result to the input equals turning the
                    // input by R and then decoding it. With nSH = 4, the entry for q = 2 and j = 1
                    // is rotation[9].
                    for (int q = 0; q < nSH; ++q) row[j] += designed[q] * rotation[q * nSH + j];
                }
            }
    tfbank* bank = nullptr;
    // One filterbank for the whole signal, as it carries history from frame to frame; making it
    // inside the loop would lose the overlap between frames.
    tfbank_create(&bank, nSH, 2, 128, 0, 1, TFBANK_LAYOUT_TIME_CH_BAND);
    const TfbankPtr own(bank);
    std::vector<float> frame(static_cast<std::size_t>(nSH) * kFrame), ears(2 * kFrame);
    std::vector<c32> bandsIn(static_cast<std::size_t>(nSH) * binaural::kBands), bandsOut(2 * binaural::kBands);
    Signals out(2, std::vector<float>(len));
    for (int t = 0; t + kFrame <= len; t += kFrame) {
        for (int q = 0; q < nSH; ++q)
            std::copy_n(flat.begin() + std::size_t(q) * len + t, kFrame, frame.begin() + std::size_t(q) * kFrame);
        tfbank_forward_flat(bank, frame.data(), kFrame, bandsIn.data());
        for (int b = 0; b < binaural::kBands; ++b)
            for (int e = 0; e < 2; ++e) {
                c32 y = 0.0f;
                // The ear rows are 64 entries apart whatever the order, which is exactly the (7 +
                // 1) squared channels of the order 7 case; lower orders use the first nSH of them.
                // The product is plain, with no conjugate.
                for (int q = 0; q < nSH; ++q)
                    y += D[std::size_t(b) * binaural::kBandStride + std::size_t(e) * 64 + q] *
                         bandsIn[std::size_t(q) * binaural::kBands + b];
                bandsOut[std::size_t(e) * binaural::kBands + b] = y;
            }
        tfbank_inverse_flat(bank, bandsOut.data(), kFrame, ears.data());
        for (int e = 0; e < 2; ++e) std::copy_n(ears.begin() + e * kFrame, kFrame, out[e].begin() + t);
    }
    return out;
}

TEST(AmbiBin, FramesEqualThePlainFormInEveryInputFormatTurnedOrNot) {
    struct Case {
        int order, channelOrder, normalisation;
        bool rotate;
    };
    // FuMa input (channel order 2) appears at first order only, and order 7 fills the decoder rows
    // completely.
    const Case cases[] = {{3, 1, 2, false}, {3, 1, 1, true}, {3, 1, 2, true}, {1, 2, 3, true},
                          {1, 2, 3, false}, {1, 1, 3, true}, {1, 2, 2, true}, {7, 1, 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "order " << c.order << ", format " << c.channelOrder << "/"
                                        << c.normalisation << (c.rotate ? ", turned" : ""));
        Module m;
        ambi_bin_set_input_order(m.h, c.order);
        ambi_bin_rebuild(m.h);
        // Set after the rebuild: the frames take a new format without one.
        ambi_bin_set_ch_order(m.h, c.channelOrder);
        ambi_bin_set_norm(m.h, c.normalisation);
        std::vector<float> M;
        if (c.rotate) {
            const float yaw = 40.0f, pitch = -25.0f, roll = 70.0f;
            ambi_bin_set_enable_rotation(m.h, 1);
            ambi_bin_set_yaw(m.h, yaw);
            ambi_bin_set_pitch(m.h, pitch);
            ambi_bin_set_roll(m.h, roll);
            float R3[3][3];
            // The setters take degrees while this function takes radians, hence the factors. The
            // matrix must come from the same three angles as the module's, or the two paths would
            // turn differently.
            rot_ypr_to_matrix(yaw * binaural::kDegToRad, pitch * binaural::kDegToRad, roll * binaural::kDegToRad, 0,
                              R3);
            M.resize(static_cast<std::size_t>(sh_count(c.order)) * sh_count(c.order));
            rot_sh_matrix(R3, M.data(), c.order);
        }
        const int len = 24 * kFrame;
        const Signals in = Noise(sh_count(c.order), len);
        const Signals fast = RunSignal(m.h, in, len);
        const Signals slow = SlowRun(*m.h, in, len, c.channelOrder, c.normalisation, c.rotate ? M.data() : nullptr);
        float peak = 0.0f, err = 0.0f;
        for (int e = 0; e < 2; ++e)
            for (std::size_t i = 0; i < slow[e].size(); ++i) {
                // The peak is taken from the plain form, so a fault in the fast path cannot loosen
                // its own tolerance.
                peak = std::max(peak, std::abs(slow[e][i]));
                err = std::max(err, std::abs(fast[e][i] - slow[e][i]));
            }
        // Two silent outputs would agree perfectly, so the reference must be audible before the
        // error means anything.
        EXPECT_GT(peak, 1e-3f);
        // The limit scales with the level: a peak of 0.5 allows an error of 1e-6.
        EXPECT_LE(err, 2e-6f * peak);
    }
}

TEST(AmbiBin, BWeightingIsOneAtOneKilohertzAndFiniteToTheTop) {
    const float freqs[] = {1000.0f, 20.0f, 300.0f, 5000.0f, 20000.0f, 96000.0f};
    float b[6];
    ambi_bin_b_weighting(b, freqs, 6);
    EXPECT_NEAR(b[0], 1.0f, 1e-3f);
    // The published B curve in decibels (300 Hz lies between -1.3 at 250 Hz and -0.8 at 315 Hz).
    const float expectedDb[] = {0.0f, -24.2f, -1.0f, -1.2f, -11.1f};
    // The weights are compared as powers, hence 10 and not 20 times the logarithm: -24.2 dB at 20
    // Hz is a weight of about 0.0038. The loop leaves out 96 kHz, which has no expected value
    // here.
    for (int i = 1; i < 5; ++i) EXPECT_NEAR(10.0f * std::log10(b[i]), expectedDb[i], 0.3f) << freqs[i];
    EXPECT_TRUE(std::isfinite(b[5]));
    EXPECT_GT(b[5], 0.0f);
}

TEST(AmbiBin, TheLastOrderSetHoldsAndTheRebuildMakesIt) {
    Module m;
    ambi_bin_rebuild(m.h);
    ambi_bin_set_input_order(m.h, 3);
    ambi_bin_set_input_order(m.h, 1);
    // Setting another order only marks the module as stale; the decoder in use changes at the
    // rebuild.
    EXPECT_EQ(ambi_bin_get_init_status(m.h), INIT_STATUS_NEEDS_INIT);
    ambi_bin_set_input_order(m.h, 2);
    ambi_bin_rebuild(m.h);
    EXPECT_EQ(ambi_bin_get_num_sh(m.h), 9);
    // This detour ends on the order already in use, and the rebuild must still leave the module
    // ready with (2 + 1) squared = 9 channels.
    ambi_bin_set_input_order(m.h, 3);
    ambi_bin_set_input_order(m.h, 2);
    ambi_bin_rebuild(m.h);
    EXPECT_EQ(ambi_bin_get_num_sh(m.h), 9) << "setting 3 then 2 leaves 2";
    EXPECT_EQ(ambi_bin_get_init_status(m.h), INIT_STATUS_READY);
    char text[kProgressTextBytes];
    ambi_bin_get_progress_text(m.h, text);
    EXPECT_STREQ(text, "Done!");
    EXPECT_EQ(ambi_bin_get_num_hrir_dirs(m.h), 836);
    EXPECT_EQ(ambi_bin_get_hrir_length(m.h), 256);
    EXPECT_EQ(ambi_bin_get_hrir_fs(m.h), 48000);

    ambi_bin_set_sample_rate(m.h, 96000);
    ambi_bin_rebuild(m.h);
    // Twice the rate needs twice the samples for the same duration: 256 * 96000 / 48000 = 512.
    EXPECT_EQ(ambi_bin_get_hrir_length(m.h), 512) << "the responses resampled to the host's rate";
    EXPECT_EQ(ambi_bin_get_hrir_fs(m.h), 96000);
}

TEST(AmbiBin, SilentUntilReadyAndForOtherFrameLengths) {
    Module m;
    // The outputs start at 7 so that zeros can only have been written by the call, and the input
    // is not silent, so silence is the module's doing.
    std::vector<float> in(kFrame, 1.0f), l(kFrame, 7.0f), r(kFrame, 7.0f), extra(kFrame, 7.0f);
    const float* ip[4] = {in.data(), in.data(), in.data(), in.data()};
    float* op[3] = {l.data(), r.data(), extra.data()};
    ambi_bin_process_frame(m.h, ip, op, 4, 3, kFrame);
    EXPECT_EQ(l, std::vector<float>(kFrame, 0.0f)) << "no rebuild yet";
    ambi_bin_rebuild(m.h);
    // Filled again because the call above left zeros, which would hide a frame of the wrong length
    // being ignored without clearing its output.
    std::fill(l.begin(), l.end(), 7.0f);
    ambi_bin_process_frame(m.h, ip, op, 4, 3, 64);
    EXPECT_EQ(std::vector<float>(l.begin(), l.begin() + 64), std::vector<float>(64, 0.0f));
    ambi_bin_process_frame(m.h, ip, op, 4, 3, kFrame);
    EXPECT_EQ(extra, std::vector<float>(kFrame, 0.0f)) << "outputs beyond the ears are zeroed";
}

TEST(AmbiBin, AnglesKeepTheirDegreesAndFlipsMirrorThem) {
    Module m;
    ambi_bin_set_yaw(m.h, 90.0f);
    EXPECT_EQ(ambi_bin_get_yaw(m.h), 90.0f);
    ambi_bin_set_flip_yaw(m.h, 1);
    // The getter returns the angle as it was set; the flip changes how it is applied, not what is
    // stored.
    EXPECT_EQ(ambi_bin_get_yaw(m.h), 90.0f);
    EXPECT_EQ(ambi_bin_get_flip_yaw(m.h), 1);
    // Angles that are not finite are stored as 0, which keeps them out of the rotation matrix.
    ambi_bin_set_pitch(m.h, INFINITY);
    ambi_bin_set_roll(m.h, NAN);
    EXPECT_EQ(ambi_bin_get_pitch(m.h), 0.0f);
    EXPECT_EQ(ambi_bin_get_roll(m.h), 0.0f);

    // A yaw of 90 with the flip on turns the field like a yaw of -90 with it off.
    ambi_bin_rebuild(m.h);
    ambi_bin_set_enable_rotation(m.h, 1);
    const auto flipped = RunFrames(m.h, 4, 40);
    Module plain;
    ambi_bin_rebuild(plain.h);
    ambi_bin_set_enable_rotation(plain.h, 1);
    ambi_bin_set_yaw(plain.h, -90.0f);
    const auto turned = RunFrames(plain.h, 4, 40);
    for (int e = 0; e < 2; ++e)
        for (int i = 0; i < kFrame; ++i) EXPECT_NEAR(flipped[e][i], turned[e][i], 1e-5f);
}

TEST(AmbiBin, FramesAllocateNothingWhileTheHeadTurns) {
    Module m;
    ambi_bin_set_input_order(m.h, 3);
    ambi_bin_rebuild(m.h);
    ambi_bin_set_enable_rotation(m.h, 1);
    // Two frames with the rotation on run before the counting, so that first-use work is not
    // charged to the loop below.
    RunFrames(m.h, 16, 2);
    std::vector<std::vector<float>> in(16, std::vector<float>(kFrame, 0.1f)), out(2, std::vector<float>(kFrame));
    std::vector<const float*> ip;
    for (auto& c : in) ip.push_back(c.data());
    float* op[2] = {out[0].data(), out[1].data()};
    // Created after the buffers and pointer lists, whose own allocations must not be counted.
    AllocationCounter counter;
    for (int f = 0; f < 20; ++f) {
        // New angles before every frame make the rotation change each time; with fixed angles the
        // loop would not exercise that path.
        ambi_bin_set_yaw(m.h, 3.0f * static_cast<float>(f));
        ambi_bin_set_pitch(m.h, static_cast<float>(f));
        ambi_bin_process_frame(m.h, ip.data(), op, 16, 2, kFrame);
    }
    EXPECT_EQ(counter.count(), 0u);
}

TEST(AmbiBin, AnglesSetFromAnotherThreadAreNeverLost) {
    // The writer's last angle must reach the frames, however the calls interleave.
    Module m, reference;
    for (ambi_bin_state* h : {m.h, reference.h}) {
        ambi_bin_rebuild(h);
        ambi_bin_set_enable_rotation(h, 1);
    }
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int k = 0; k <= 2000; ++k) ambi_bin_set_yaw(m.h, static_cast<float>(k % 360));
        ambi_bin_set_yaw(m.h, 77.0f);
        // Stored after the final angle, so once the loop below sees it, that angle has been set.
        done.store(true);
    });
    while (!done.load()) RunFrames(m.h, 4, 1);
    writer.join();
    ambi_bin_set_yaw(reference.h, 77.0f);
    // The racing frames left their own history in the filterbank, and the reference has processed
    // nothing yet. Clearing it lets both start alike, so a remaining difference comes from the
    // angle.
    ambi_bin_reset_filterbank(m.h);
    const auto a = RunFrames(m.h, 4, 30), b = RunFrames(reference.h, 4, 30);
    for (int e = 0; e < 2; ++e)
        for (int i = 0; i < kFrame; ++i) EXPECT_NEAR(a[e][i], b[e][i], 1e-5f);
}

}  // namespace

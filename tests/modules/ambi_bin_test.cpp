#include "modules/binaural/ambi_bin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "support/counting_allocator.h"

namespace {

constexpr int kFrame = 128;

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
    std::vector<std::vector<float>> in(nSH, std::vector<float>(kFrame, 0.0f)), out(2, std::vector<float>(kFrame));
    std::vector<const float*> ip;
    for (auto& c : in) ip.push_back(c.data());
    float* op[2] = {out[0].data(), out[1].data()};
    unsigned seed = 1;
    for (int f = 0; f < frames; ++f) {
        for (int i = 0; i < kFrame; ++i) {
            seed = seed * 1664525u + 1013904223u;
            in[0][i] = in[1][i] = static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) - 0.5f;
        }
        ambi_bin_process_frame(h, ip.data(), op, nSH, 2, kFrame);
    }
    return out;
}

TEST(AmbiBin, BWeightingIsOneAtOneKilohertzAndFiniteToTheTop) {
    const float freqs[] = {1000.0f, 20.0f, 300.0f, 5000.0f, 20000.0f, 96000.0f};
    float b[6];
    ambi_bin_b_weighting(b, freqs, 6);
    EXPECT_NEAR(b[0], 1.0f, 1e-3f);
    // The published B curve in decibels (300 Hz lies between -1.3 at 250 Hz and -0.8 at 315 Hz).
    const float expectedDb[] = {0.0f, -24.2f, -1.0f, -1.2f, -11.1f};
    for (int i = 1; i < 5; ++i) EXPECT_NEAR(10.0f * std::log10(b[i]), expectedDb[i], 0.3f) << freqs[i];
    EXPECT_TRUE(std::isfinite(b[5]));
    EXPECT_GT(b[5], 0.0f);
}

TEST(AmbiBin, TheLastOrderSetHoldsAndTheRebuildMakesIt) {
    Module m;
    ambi_bin_rebuild(m.h);
    ambi_bin_set_input_order(m.h, 3);
    ambi_bin_set_input_order(m.h, 1);
    EXPECT_EQ(ambi_bin_get_init_status(m.h), INIT_STATUS_NEEDS_INIT);
    ambi_bin_set_input_order(m.h, 2);
    ambi_bin_rebuild(m.h);
    EXPECT_EQ(ambi_bin_get_num_sh(m.h), 9);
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
    EXPECT_EQ(ambi_bin_get_hrir_length(m.h), 512) << "the responses resampled to the host's rate";
    EXPECT_EQ(ambi_bin_get_hrir_fs(m.h), 96000);
}

TEST(AmbiBin, SilentUntilReadyAndForOtherFrameLengths) {
    Module m;
    std::vector<float> in(kFrame, 1.0f), l(kFrame, 7.0f), r(kFrame, 7.0f), extra(kFrame, 7.0f);
    const float* ip[4] = {in.data(), in.data(), in.data(), in.data()};
    float* op[3] = {l.data(), r.data(), extra.data()};
    ambi_bin_process_frame(m.h, ip, op, 4, 3, kFrame);
    EXPECT_EQ(l, std::vector<float>(kFrame, 0.0f)) << "no rebuild yet";
    ambi_bin_rebuild(m.h);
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
    EXPECT_EQ(ambi_bin_get_yaw(m.h), 90.0f);
    EXPECT_EQ(ambi_bin_get_flip_yaw(m.h), 1);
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
    RunFrames(m.h, 16, 2);
    std::vector<std::vector<float>> in(16, std::vector<float>(kFrame, 0.1f)), out(2, std::vector<float>(kFrame));
    std::vector<const float*> ip;
    for (auto& c : in) ip.push_back(c.data());
    float* op[2] = {out[0].data(), out[1].data()};
    AllocationCounter counter;
    for (int f = 0; f < 20; ++f) {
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
        done.store(true);
    });
    while (!done.load()) RunFrames(m.h, 4, 1);
    writer.join();
    ambi_bin_set_yaw(reference.h, 77.0f);
    ambi_bin_reset_filterbank(m.h);
    const auto a = RunFrames(m.h, 4, 30), b = RunFrames(reference.h, 4, 30);
    for (int e = 0; e < 2; ++e)
        for (int i = 0; i < kFrame; ++i) EXPECT_NEAR(a[e][i], b[e][i], 1e-5f);
}

}  // namespace

/*
 * Checks that a source sent to several loudspeakers comes out as copies that keep the energy of
 * its low and high ends but hardly correlate with each other at low frequencies. The fixture sets
 * counts and sample rate, rebuilds, and then cuts whole signals into frames, with the filterbank
 * state running on from one call to the next. The helpers split signals into a low and a high part
 * and measure energy and correlation by dot products. Further tests cover surplus outputs, the
 * adding mode and the limits on counts.
 */
#include "modules/decoding/ambi_decor.h"
#include "support/test_noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kFrame = 128;

struct Decor {
    ambi_decor_state* h = nullptr;
    Decor(int sources, int loudspeakers) {
        ambi_decor_alloc(&h);
        ambi_decor_set_num_sources(h, sources);
        ambi_decor_set_num_loudspeakers(h, loudspeakers);
        ambi_decor_set_sample_rate(h, 48000);
        // Counts and rate must be in place by now: the rebuild sets up the decorrelator for them.
        ambi_decor_rebuild(h);
    }
    ~Decor() { ambi_decor_release(&h); }

    /// Runs a whole signal per source through frames; out[loudspeaker][sample], nOut outputs.
    std::vector<std::vector<float>> Run(const std::vector<std::vector<float>>& in, int nOut, int add,
                                        float fill = 0.0f) {
        const int len = static_cast<int>(in[0].size());
        // fill is what stands in the outputs beforehand, which shows whether a frame overwrites,
        // zeroes or adds.
        std::vector<std::vector<float>> out(nOut, std::vector<float>(len, fill));
        for (int t = 0; t + kFrame <= len; t += kFrame) {
            std::vector<const float*> pi;
            std::vector<float*> po;
            for (auto& c : in) pi.push_back(c.data() + t);
            for (auto& c : out) po.push_back(c.data() + t);
            ambi_decor_process_frame(h, pi.data(), po.data(), static_cast<int>(pi.size()), nOut, add);
        }
        return out;
    }
};

std::vector<float> Noise(int len, unsigned seed) {
    return TestNoise(seed).Channels(1, len)[0];
}

// from skips the start, where delay and filter build-up would distort the sums.
double Dot(const std::vector<float>& a, const std::vector<float>& b, int from) {
    double s = 0.0;
    for (std::size_t i = from; i < a.size(); ++i) s += static_cast<double>(a[i]) * b[i];
    return s;
}

/// Two passes of a 32-sample moving average (below about 1 kHz), or a first difference (the high end).
std::vector<float> LowPart(const std::vector<float>& x) {
    std::vector<float> y = x;
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<float> z(y.size(), 0.0f);
        // The first 32 samples of each pass stay 0 for want of history. At 48 kHz a 32-sample
        // average has its first null at 48000 / 32 = 1500 Hz.
        for (std::size_t i = 32; i < y.size(); ++i)
            for (int k = 0; k < 32; ++k) z[i] += y[i - k] / 32.0f;
        y = z;
    }
    return y;
}
std::vector<float> HighPart(const std::vector<float>& x) {
    std::vector<float> y(x.size(), 0.0f);
    // The gain of a difference rises with frequency, from 0 at DC to 2 at half the sample rate.
    for (std::size_t i = 1; i < x.size(); ++i) y[i] = x[i] - x[i - 1];
    return y;
}

TEST(AmbiDecor, OneSourceBecomesDecorrelatedCopiesOfItsSound) {
    constexpr int len = 48000;
    Decor d(1, 4);
    const std::vector<std::vector<float>> in = {Noise(len, 7)};
    const auto out = d.Run(in, 4, 0);
    // Well past the delay of 1536 samples.
    const int settled = 4096;
    // The spectrum stays: both ends of it keep their energy within a few dB.
    for (auto part : {LowPart, HighPart}) {
        const std::vector<float> x = part(in[0]);
        const double inEnergy = Dot(x, x, settled);
        for (int k = 0; k < 4; ++k) {
            const std::vector<float> y = part(out[k]);
            const double e = Dot(y, y, settled);
            EXPECT_GT(e, 0.5 * inEnergy) << k;
            EXPECT_LT(e, 1.2 * inEnergy) << k;
        }
    }
    // At low frequencies the copies pass long allpasses with different delays: they are mutually incoherent.
    // (Identical copies would give 1.)
    std::vector<std::vector<float>> low;
    for (const auto& c : out) low.push_back(LowPart(c));
    double sum = 0.0;
    // Four copies make 4 * 3 / 2 = 6 pairs, the 6 in the mean below.
    for (int k = 0; k < 4; ++k)
        for (int j = k + 1; j < 4; ++j) {
            const double c =
                Dot(low[k], low[j], settled) / std::sqrt(Dot(low[k], low[k], settled) * Dot(low[j], low[j], settled));
            EXPECT_LT(std::abs(c), 0.6) << k << ", " << j;
            sum += std::abs(c);
        }
    EXPECT_LT(sum / 6.0, 0.4);
    // Nothing arrives before the filterbank's delay, but for the ringing of its prototype.
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < ambi_decor_get_processing_delay() - 640; ++i) ASSERT_NEAR(out[k][i], 0.0f, 1e-3f);
}

TEST(AmbiDecor, SurplusOutputsAreZeroedOrLeftWhenAdding) {
    Decor d(1, 2);
    const std::vector<std::vector<float>> in = {Noise(2048, 3)};
    const auto written = d.Run(in, 4, 0, 9.0f);
    for (float v : written[3]) ASSERT_EQ(v, 0.0f);
    // The decorrelator still holds the state of the first run, so this output is not compared with
    // the first one, just with the fill of 9.
    const auto added = d.Run(in, 4, 1, 9.0f);
    for (float v : added[3]) ASSERT_EQ(v, 9.0f);
    double diff = 0.0;
    for (float v : added[0]) diff += std::abs(v - 9.0f);
    EXPECT_GT(diff, 1.0) << "the loudspeakers are added onto what was there";
}

TEST(AmbiDecor, CountsAndConstants) {
    ambi_decor_state* h = nullptr;
    ambi_decor_alloc(&h);
    ambi_decor_set_num_loudspeakers(h, 100);
    EXPECT_EQ(ambi_decor_get_num_loudspeakers(h), 64);
    ambi_decor_set_num_sources(h, 64);
    ambi_decor_rebuild(h);  // 64 x 64 copies are cut to what the decorrelator holds
    std::vector<float> x(kFrame, 1.0f);
    std::vector<std::vector<float>> out(64, std::vector<float>(kFrame));
    // All 64 sources read the same buffer.
    std::vector<const float*> pi(64, x.data());
    std::vector<float*> po;
    for (auto& c : out) po.push_back(c.data());
    ambi_decor_process_frame(h, pi.data(), po.data(), 64, 64, 0);
    for (const auto& c : out)
        for (float v : c) ASSERT_TRUE(std::isfinite(v));
    EXPECT_EQ(ambi_decor_get_processing_delay(), 1536);
    EXPECT_EQ(ambi_decor_get_frame_size(), 128);
    EXPECT_EQ(ambi_decor_get_num_bands(), 133);
    ambi_decor_release(&h);
    EXPECT_EQ(h, nullptr);
    // h is null by now; a second release must do no harm.
    ambi_decor_release(&h);
}

}  // namespace

/*
 * Tests a per-band decorrelator, the noise-tail filters that come with it, and a ducker that
 * splits a signal into steady and transient parts. The decorrelator tests build a handle from band
 * frequencies and a table of allpass orders with cut-offs, then check the chosen orders and
 * delays, the refusal of bad settings, and the processed signal. Time-frequency data is laid out
 * flat as band, channel, slot, and inputs are passed as one row pointer per band and channel. The
 * noise tails are judged by their power in frequency ranges over two time windows, the ducker by
 * whether its two outputs add up to the input.
 */
#include "modules/decoding/band_decorrelator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "core/dft_plan.h"
#include "modules/decoding/transient_ducker.h"
#include "support/test_noise.h"

namespace {

// Paired with kCutoffs by index: a band takes the order of the first cut-off that lies above its
// frequency. 1000 Hz is not below 600 but is below 2400, so it gets 15. From 12000 Hz up there is
// no allpass, reported as -1.
constexpr int kOrders[] = {20, 15, 6, 3};
constexpr float kCutoffs[] = {600.0f, 2400.0f, 4000.0f, 12000.0f};

struct Decorrelator {
    band_decorrelator* h = nullptr;
    // Frees the handle also when a failed ASSERT leaves the test early. It runs with a null handle
    // too, after a create that was refused.
    ~Decorrelator() { band_decorrelator_destroy(&h); }
};

/// Row pointers of a flat [bands][ch][slots] array.
std::vector<const c32*> Rows(const std::vector<c32>& flat, int pairs, int slots) {
    // The rows point into flat, which must outlive them and not be resized. Here pairs is bands
    // times channels, and band b, channel c is row b * channels + c.
    std::vector<const c32*> rows(pairs);
    for (int p = 0; p < pairs; ++p) rows[p] = flat.data() + static_cast<std::size_t>(p) * slots;
    return rows;
}

TEST(BandDecorrelatorDelays, FollowTheBandCentreAt48k) {
    const float freqs[] = {0.0f, 1000.0f, 12000.0f};
    constexpr int nCh = 16;
    for (int round = 0; round < 20; ++round) {
        // Laid out as [band][channel]: entries 0 to 15 belong to 0 Hz, 16 to 31 to 1000 Hz and 32
        // to 47 to 12000 Hz. The delays are random, so only their ranges can be checked, and the
        // repeated rounds give a stray value more chances to show. The ranges move down as the
        // frequency rises.
        int delays[3 * nCh];
        band_decorrelator_random_delays(nCh, freqs, 3, 48000.0f, 8, 128, delays);
        for (int c = 0; c < nCh; ++c) {
            EXPECT_GE(delays[c], 6);
            EXPECT_LE(delays[c], 7);
            EXPECT_GE(delays[nCh + c], 3);
            EXPECT_LE(delays[nCh + c], 6);
            EXPECT_GE(delays[2 * nCh + c], 0);
            EXPECT_LE(delays[2 * nCh + c], 2);
        }
    }
}

TEST(BandDecorrelator, AllpassOrdersFollowTheCutoffs) {
    // Each cut-off is probed just below and exactly on it, because the cut-off itself belongs to
    // the next group: 599 Hz gives order 20 and 600 Hz gives 15.
    const float freqs[] = {0.0f, 599.0f, 600.0f, 2399.0f, 2400.0f, 3999.0f, 4000.0f, 11999.0f, 12000.0f, 20000.0f};
    const int expected[] = {20, 20, 15, 15, 6, 6, 3, 3, -1, -1};
    Decorrelator d;
    band_decorrelator_create(&d.h, 48000.0f, 128, freqs, 10, 2, kOrders, kCutoffs, 4, 8, 0, 0.75f);
    ASSERT_NE(d.h, nullptr);
    for (int b = 0; b < 10; ++b)
        for (int c = 0; c < 2; ++c) EXPECT_EQ(band_decorrelator_get_allpass_order(d.h, b, c), expected[b]) << b;
}

TEST(BandDecorrelator, RefusesWhatItCannotBuild) {
    // 100 Hz lies below the first cut-off, so the band needs an allpass and the order 7 is really
    // looked up.
    const float freqs[] = {100.0f};
    const int badOrders[] = {7};
    Decorrelator d;
    band_decorrelator_create(&d.h, 48000.0f, 128, freqs, 1, 2, badOrders, kCutoffs, 1, 8, 0, 0.75f);
    EXPECT_EQ(d.h, nullptr) << "no table of 7 coefficients";
    // The handle is still null after the first refusal, so it can be reused. With two channels,
    // the offset 255 asks for rows 255 and 256.
    band_decorrelator_create(&d.h, 48000.0f, 128, freqs, 1, 2, kOrders, kCutoffs, 4, 8, 255, 0.75f);
    EXPECT_EQ(d.h, nullptr) << "rows 255 and 256 do not both exist";
}

TEST(BandDecorrelator, DelayOnlyBandPassesThroughAfterItsDelay) {
    const float freqs[] = {20000.0f};  // above every cut-off: only delayed
    constexpr int nCh = 8, slots = 40;
    Decorrelator d;
    band_decorrelator_create(&d.h, 48000.0f, 128, freqs, 1, nCh, kOrders, kCutoffs, 4, 8, 0, 0.75f);
    ASSERT_NE(d.h, nullptr);
    std::vector<c32> in(nCh * slots);
    // The real part is the slot number plus one, so a shift by even one slot changes the value,
    // and no input slot equals the zeros expected before the delay has passed.
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = c32{static_cast<float>(i % slots) + 1.0f, -1.0f};
    std::vector<c32> out(in.size());
    const auto rows = Rows(in, nCh, slots);
    band_decorrelator_process(d.h, rows.data(), slots, out.data());
    for (int c = 0; c < nCh; ++c) {
        const int delay = band_decorrelator_get_delay(d.h, 0, c);
        for (int t = 0; t < slots; ++t) {
            // With a delay of 3, slots 0 to 2 are zero and slot 3 holds the input of slot 0, (1,
            // -1). Equality is exact because this band is shifted and not scaled.
            const c32 want = t < delay ? c32{} : in[c * slots + t - delay];
            EXPECT_EQ(out[c * slots + t], want) << "channel " << c << " slot " << t;
        }
    }
}

TEST(BandDecorrelator, CopiesComeOutDecorrelatedAndNoLouder) {
    // One band for each allpass order: 20, 15, 6 and 3.
    const float freqs[] = {300.0f, 1500.0f, 3000.0f, 8000.0f};
    constexpr int nBands = 4, nCh = 4, slots = 4000;
    Decorrelator d;
    band_decorrelator_create(&d.h, 48000.0f, 128, freqs, nBands, nCh, kOrders, kCutoffs, 4, 8, 0, 0.75f);
    ASSERT_NE(d.h, nullptr);
    // One noise source feeds every channel of a band.
    std::vector<c32> source(nBands * slots);
    TestNoise noise(1);
    for (c32& v : source) v = c32{noise(), noise()};
    // All channels of a band share one row, so any difference between the outputs comes from the
    // decorrelator itself.
    std::vector<const c32*> rows(nBands * nCh);
    for (int b = 0; b < nBands; ++b)
        for (int c = 0; c < nCh; ++c) rows[b * nCh + c] = source.data() + b * slots;
    std::vector<c32> out(nBands * nCh * slots);
    band_decorrelator_process(d.h, rows.data(), slots, out.data());

    double coherenceSum = 0.0;
    int pairCount = 0;
    for (int b = 0; b < nBands; ++b) {
        double inPower = 0.0;
        for (int t = 0; t < slots; ++t) inPower += std::norm(source[b * slots + t]);
        for (int c = 0; c < nCh; ++c) {
            const c32* y = out.data() + (b * nCh + c) * slots;
            double p = 0.0;
            for (int t = 0; t < slots; ++t) p += std::norm(y[t]);
            // Allpasses and delays do not add energy, so the output may exceed the input only by
            // the 1 % margin. Some energy is still inside the filters when the last slot ends,
            // which lowers the sum a little.
            EXPECT_LE(p, inPower * 1.01) << "band " << b;
            EXPECT_GT(p, inPower * 0.5) << "band " << b << " keeps most of its energy";
            // Long allpasses decorrelate strongly; the short ones of the upper bands, with delays of one or two
            // slots that channels may share, only partly.
            if (freqs[b] >= kCutoffs[1]) continue;
            for (int k = c + 1; k < nCh; ++k) {
                const c32* z = out.data() + (b * nCh + k) * slots;
                c32 cross{};
                double pz = 0.0;
                for (int t = 0; t < slots; ++t) {
                    cross += y[t] * std::conj(z[t]);
                    pz += std::norm(z[t]);
                }
                // Normalised by both powers, this is 1 for copies that differ only by a constant
                // complex factor and near 0 for unrelated signals. Taking the magnitude makes a
                // fixed phase shift between channels count as coherent.
                const double coherence = std::abs(cross) / std::sqrt(p * pz);
                EXPECT_LT(coherence, 0.8) << "band " << b << " channels " << c << ", " << k;
                coherenceSum += coherence;
                ++pairCount;
            }
        }
    }
    // Bands 0 and 1 pass the frequency check, each with 6 channel pairs, so 12 are expected. With
    // none, the mean below would divide by zero.
    ASSERT_GT(pairCount, 0);
    EXPECT_LT(coherenceSum / pairCount, 0.5) << "identical copies would give 1";
}

TEST(BandDecorrelator, ResetClearsTheSignalState) {
    const float freqs[] = {300.0f};
    constexpr int nCh = 2, slots = 16;
    Decorrelator d;
    band_decorrelator_create(&d.h, 48000.0f, 128, freqs, 1, nCh, kOrders, kCutoffs, 4, 8, 0, 0.75f);
    ASSERT_NE(d.h, nullptr);
    std::vector<c32> in(nCh * slots, c32{1.0f, 0.0f}), zeros(nCh * slots), out(nCh * slots);
    const auto loud = Rows(in, nCh, slots), quiet = Rows(zeros, nCh, slots);
    // Fills the delay lines and allpass states with signal. If the reset left any of it, the
    // silent run that follows would carry the remainder into its output, where exact zeros are
    // required.
    band_decorrelator_process(d.h, loud.data(), slots, out.data());
    band_decorrelator_reset(d.h);
    band_decorrelator_process(d.h, quiet.data(), slots, out.data());
    for (const c32& v : out) EXPECT_EQ(v, c32{});
}

/// Power of x[0, len) in the DFT bins between lo and hi Hz, through a Hann window so that the strong low band
/// does not leak into the high one.
double BandPower(const float* x, int len, float fs, float lo, float hi) {
    // Works on a copy, since the caller's samples are read again for other frequency ranges.
    std::vector<float> windowed(x, x + len);
    for (int i = 0; i < len; ++i)
        windowed[i] *= 0.5f - 0.5f * std::cos(2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / len);
    real_dft_plan* plan = nullptr;
    real_dft_create(&plan, len);
    // A real signal of len samples has len / 2 + 1 distinct bins. They are fs / len apart: 25 Hz
    // for 1920 samples at 48 kHz.
    std::vector<c32> bins(len / 2 + 1);
    real_dft_forward(plan, windowed.data(), bins.data());
    real_dft_destroy(&plan);
    double p = 0.0;
    for (int k = 0; k <= len / 2; ++k) {
        const float f = static_cast<float>(k) * fs / static_cast<float>(len);
        // The range is half open, so adjoining ranges never count a bin twice. At 25 Hz spacing,
        // 250 to 550 Hz takes bins 10 to 21.
        if (f >= lo && f < hi) p += std::norm(bins[k]);
    }
    return p;
}

double DecibelDrop(double earlier, double later) {
    // The inputs are powers, hence the factor 10. A fall from 16 to 1 gives about 12 dB, and a
    // decay is positive.
    return 10.0 * std::log10(earlier / later);
}

TEST(BandDecorrelatorNoiseTails, EachBandDecaysAtItsOwnRateAndChannelsDiffer) {
    // Low band 250 Hz rings for 0.2 s, high band 4 kHz for 0.05 s: 60 dB down at each decay time.
    constexpr float kFs = 48000.0f;
    const float centres[] = {250.0f, 1000.0f, 4000.0f};
    const float decays[] = {0.2f, 0.2f, 0.05f};
    constexpr int nCh = 8;
    std::vector<float> tails;
    int n = 0;
    band_decorrelator_noise_tail_filters(nCh, kFs, decays, centres, 3, 0, tails, &n);
    // The length follows the longest decay: 0.2 s * 48000 = 9600 samples, for every channel, also
    // for bands that fade sooner.
    ASSERT_EQ(n, 9600);
    ASSERT_EQ(tails.size(), static_cast<std::size_t>(nCh) * n);
    // The band filters put their edges at half the octave cut-offs: band 1 spans about 177 to 707 Hz and band 2
    // lies above; the ranges below keep clear of the 801-tap filters' transitions. Windows of 40 ms starting at 10 and
    // 50 ms, the power summed over the channels: 40 ms is 12 dB of the 0.2 s decay and 48 dB of the 0.05 s decay.
    constexpr int kWindow = 1920, kEarly = 480, kLate = kEarly + kWindow;
    const auto drop = [&](float lo, float hi) {
        double early = 0.0, late = 0.0;
        for (int c = 0; c < nCh; ++c) {
            const float* x = tails.data() + static_cast<std::size_t>(c) * n;
            // Summing the power over eight channels before taking the ratio evens out the random
            // fluctuation of a single noise tail.
            early += BandPower(x + kEarly, kWindow, kFs, lo, hi);
            late += BandPower(x + kLate, kWindow, kFs, lo, hi);
        }
        return DecibelDrop(early, late);
    };
    // The tolerance is wide because the tails are noise, whose power in a short window varies
    // around the decay curve. The high band should fall by 48 dB, so 40 leaves a margin there as
    // well.
    EXPECT_NEAR(drop(250.0f, 550.0f), 12.0, 3.5);
    EXPECT_GT(drop(1500.0f, 8000.0f), 40.0);
    double cross = 0.0, p0 = 0.0, p1 = 0.0;
    for (int i = 0; i < n; ++i) {
        // Channel 1 starts at index n, so this correlates channels 0 and 1 at zero lag. Dividing
        // by both powers below makes the result independent of level.
        cross += static_cast<double>(tails[i]) * tails[n + i];
        p0 += static_cast<double>(tails[i]) * tails[i];
        p1 += static_cast<double>(tails[n + i]) * tails[n + i];
    }
    EXPECT_LT(std::abs(cross) / std::sqrt(p0 * p1), 0.2) << "the channels hold independent noise";

    band_decorrelator_noise_tail_filters(nCh, kFs, decays, centres, 3, 1, tails, &n);
    for (float v : tails) ASSERT_TRUE(std::isfinite(v));
    const float none[] = {0.0f, 0.0f, 0.0f};
    // tails still holds the previous result here, so this also shows that zero decay times clear
    // the vector as well as setting the length to 0.
    band_decorrelator_noise_tail_filters(nCh, kFs, none, centres, 3, 0, tails, &n);
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(tails.empty());
}

TEST(Ducker, SteadySoundStaysSteadyAndOnsetsAreTransient) {
    constexpr int slots = 2000;
    ducker* h = nullptr;
    ducker_create(&h, 1, 1);
    ASSERT_NE(h, nullptr);
    std::vector<c32> x(slots, c32{1.0f, 0.0f}), steady(slots), transient(slots);
    ducker_process(h, x.data(), slots, kDuckerAlpha, kDuckerBeta, steady.data(), transient.data());
    EXPECT_NEAR(steady[slots - 1].real(), 1.0f, 1e-6f) << "constant input ends all steady";
    EXPECT_GT(transient[0].real(), 0.5f) << "the first slot is an onset";
    // The two outputs split the input without loss: whatever is not steady is transient, so each
    // slot adds up to the input of 1.
    for (int t = 0; t < slots; ++t) EXPECT_NEAR((steady[t] + transient[t]).real(), 1.0f, 1e-6f);

    std::vector<c32> step(1, c32{10.0f, 0.0f});
    c32 s{}, tr{};
    // The handle keeps its state between calls, so this slot is judged against the 2000 slots at 1
    // before it. A jump to 10 must not go wholly to the steady part.
    ducker_process(h, step.data(), 1, kDuckerAlpha, kDuckerBeta, &s, &tr);
    EXPECT_LT(s.real(), 10.0f);
    EXPECT_GT(tr.real(), 0.0f);
    ducker_process(h, step.data(), 1, kDuckerAlpha, kDuckerBeta, nullptr, nullptr);  // either output may be null
    // Destroy takes the address of the handle so that it can set it to null.
    ducker_destroy(&h);
    EXPECT_EQ(h, nullptr);
}

}  // namespace

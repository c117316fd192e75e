#include "modules/common/hrtf_bands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "core/tfbank.h"

namespace {

constexpr int kHrirRate = 48000;

/// Decibels of the diffuse-field power of ear 0 in band b, weighted by the directions' areas.
double DiffusePowerDb(const HrtfBands& set, int b) {
    double p = 0.0;
    for (int j = 0; j < set.count; ++j)
        p += set.weights[j] * std::norm(set.hrtfs[(static_cast<std::size_t>(b) * 2) * set.count + j]);
    return 10.0 * std::log10(p / (4.0 * 3.14159265358979));
}

/// The band centres of the hop-128 hybrid filterbank at fs.
std::vector<float> Centres(int fs, int bands) {
    tfbank* bank = nullptr;
    tfbank_create(&bank, 1, 1, 128, 0, 1, TFBANK_LAYOUT_BAND_CH_TIME);
    std::vector<float> centres(bands);
    tfbank_band_centre_freqs(bank, static_cast<float>(fs), bands, centres.data());
    tfbank_destroy(&bank);
    return centres;
}

int NearestBand(const std::vector<float>& centres, float hz) {
    const auto it = std::min_element(centres.begin(), centres.end(),
                                     [hz](float a, float b) { return std::abs(a - hz) < std::abs(b - hz); });
    return static_cast<int>(it - centres.begin());
}

TEST(HrtfBandsAtRate, ResampledResponsesKeepTheirDelaysInSecondsAndTheirSpectraInHertz) {
    const HrtfBands& measured = builtin_hrtf_bands();
    const std::shared_ptr<const HrtfBands> doubled = builtin_hrtf_bands_at(2 * kHrirRate);
    EXPECT_EQ(doubled->fs, 2 * kHrirRate);
    EXPECT_EQ(doubled->len, 2 * measured.len);
    ASSERT_EQ(doubled->count, measured.count);
    EXPECT_EQ(doubled->weights, measured.weights);
    // A delay estimate moves by less than one sample of the measured rate, 20.8 us.
    double worst = 0.0;
    for (int j = 0; j < measured.count; ++j)
        worst = std::max(worst, std::abs(double{doubled->itds[j]} - measured.itds[j]));
    EXPECT_LT(worst, 1.0 / kHrirRate);
    // The diffuse-field spectrum, level included, at frequencies where the bands of both rates have their
    // centres. A set used at the wrong rate would be shifted by an octave (the ear canal's resonance near
    // 3 kHz would appear near 6), and one resampled without its gain would be 6 dB too loud.
    const std::vector<float> at48 = Centres(kHrirRate, measured.bands), at96 = Centres(2 * kHrirRate, doubled->bands);
    for (float hz : {500.0f, 3000.0f, 6000.0f, 12000.0f})
        EXPECT_NEAR(DiffusePowerDb(*doubled, NearestBand(at96, hz)), DiffusePowerDb(measured, NearestBand(at48, hz)),
                    1.0)
            << hz << " Hz";
}

TEST(HrtfBandsAtRate, EachRateIsPreparedOnceWhileItStaysAmongTheLastThree) {
    EXPECT_EQ(builtin_hrtf_bands_at(kHrirRate).get(), &builtin_hrtf_bands());
    EXPECT_EQ(builtin_hrtf_bands_at(7).get(), &builtin_hrtf_bands()) << "below the resampled range";

    // Threads asking for a new rate at once all get the one set.
    constexpr int kThreads = 4;
    std::vector<const HrtfBands*> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&seen, t] { seen[t] = builtin_hrtf_bands_at(8000).get(); });
    for (auto& t : threads) t.join();
    const std::shared_ptr<const HrtfBands> kept = builtin_hrtf_bands_at(8000);
    for (const HrtfBands* s : seen) EXPECT_EQ(s, kept.get());

    builtin_hrtf_bands_at(11025);
    builtin_hrtf_bands_at(16000);
    EXPECT_EQ(builtin_hrtf_bands_at(8000), kept) << "still among the last three";
    builtin_hrtf_bands_at(22050);
    builtin_hrtf_bands_at(11025);
    builtin_hrtf_bands_at(16000);
    const std::shared_ptr<const HrtfBands> again = builtin_hrtf_bands_at(8000);
    EXPECT_NE(again, kept) << "evicted, then prepared again";
    EXPECT_EQ(kept->fs, 8000) << "a caller's reference outlives the eviction";
    EXPECT_EQ(again->itds, kept->itds);
}

}  // namespace

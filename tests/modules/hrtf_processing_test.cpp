/*
 * Exercises the HRTF steps from impulse responses to band gains: cross-correlation, filterbank
 * conversion, delay estimation, equalisation with phase rebuilding, interpolation, coherence and
 * resampling. Inputs are mostly synthetic, such as impulses at known taps or constant spectra, so
 * that the expected result follows by hand; the delay estimate is also compared with a plain
 * reimplementation on the built-in set. Impulse responses are laid out as [direction][ear][sample]
 * and band gains as [band][ear][direction], with the left ear first.
 */
#include "modules/decoding/hrtf_processing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/tfbank.h"
#include "core/tfbank_alt.h"
#include "data/builtin_hrirs.h"

namespace {

constexpr int kLen = 256;
constexpr int kFs = 48000;

// Both taps must lie in 0 to kLen - 1: a larger left tap would land in the right ear's half, and a
// larger right tap outside the vector.
std::vector<float> ImpulsePair(int leftTap, int rightTap) {
    std::vector<float> pair(2 * kLen, 0.0f);
    pair[leftTap] = 1.0f;
    pair[kLen + rightTap] = 1.0f;
    return pair;
}

TEST(HrtfCrossCorrelate, MatchesTheDefinition) {
    const float x[] = {1.0f, 0.0f}, y[] = {0.0f, 1.0f};
    // Two inputs of 2 samples give 2 + 2 - 1 = 3 lags. Index 0 pairs x[0] with y[1], so y trailing
    // x by one sample peaks there and not at the end.
    float out[3];
    hrtf_cross_correlate(x, y, out, 2, 2);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[2], 0.0f);

    const float a[] = {1.0f, 2.0f, 3.0f}, b[] = {4.0f, 5.0f};
    float r[4];
    hrtf_cross_correlate(a, b, r, 3, 2);
    // r[j] = sum_m a[m + j - 1] b[m]
    EXPECT_EQ(r[0], 1.0f * 5.0f);
    EXPECT_EQ(r[1], 1.0f * 4.0f + 2.0f * 5.0f);
    EXPECT_EQ(r[2], 2.0f * 4.0f + 3.0f * 5.0f);
    EXPECT_EQ(r[3], 3.0f * 4.0f);
}

TEST(HrtfFilterbankFromHrirsAlt, KeepsTheInterauralLevelAndDelayInEveryBand) {
    // The right ear hears the left ear's impulse 3 samples later at half the level: every band must show the
    // phase lag of 3 samples at its centre frequency, and a level ratio of 1/2. With the hybrid stage the
    // bank's delay runs past the span that the conversion analyses, so the upper bands lose part of the later
    // impulse's energy; only the phase is checked there.
    constexpr int kHop = 128, kLagSamples = 3;
    std::vector<float> pair = ImpulsePair(60, 60 + kLagSamples);
    // ImpulsePair writes 1.0 at both taps, so the right ear's is overwritten to get the level
    // ratio of 1/2.
    pair[kLen + 60 + kLagSamples] = 0.5f;
    for (const int hybrid : {0, 1}) {
        tfbank_alt* bank = nullptr;
        tfbank_alt_create(&bank, 1, 1, kHop, hybrid, TFBANK_LAYOUT_BAND_CH_TIME);
        ASSERT_NE(bank, nullptr);
        const int bands = tfbank_alt_num_bands(bank);
        ASSERT_EQ(bands, hybrid ? kHop + 7 : kHop);
        std::vector<float> centres(bands);
        tfbank_alt_band_centre_freqs(bank, static_cast<float>(kFs), centres.data());
        tfbank_alt_destroy(&bank);

        std::vector<c32> gains(static_cast<std::size_t>(bands) * 2);
        hrtf_filterbank_from_hrirs_alt(pair.data(), 1, kLen, kHop, hybrid, gains.data());
        for (int b = 0; b < bands; ++b) {
            const c32 ratio = gains[b * 2 + 1] / gains[b * 2];
            // A lag of 3 samples turns the phase by -2 pi f * 3 / fs, and multiplying by the
            // opposite rotation should leave an angle near 0. Taking the angle after the product
            // avoids wrapping trouble: at 12 kHz the lag is 1.5 pi, which arg alone would report
            // as +pi/2.
            const float lag = 2.0f * std::numbers::pi_v<float> * centres[b] * kLagSamples / kFs;
            EXPECT_NEAR(std::abs(std::arg(ratio * std::polar(1.0f, lag))), 0.0f, 0.1f)
                << "hybrid " << hybrid << " band " << b;
            if (!hybrid) {
                EXPECT_NEAR(std::abs(ratio), 0.5f, 0.02f) << "band " << b;
            }
        }
    }
}

TEST(HrtfEstimateItds, ImpulsePairsGiveTheirLagClamped) {
    struct Case {
        int left, right;
        float itd;
    };
    // A positive ITD means that the left ear leads. 33 samples are 0.69 ms and come back
    // unchanged, while 40 samples, 0.83 ms, exceed the limit and are clamped on either side.
    const Case cases[] = {
        {20, 53, 33.0f / kFs},     {53, 20, -33.0f / kFs}, {20, 60, kMaxItdSeconds},
        {60, 20, -kMaxItdSeconds}, {40, 40, 0.0f},
    };
    for (const Case& c : cases) {
        const std::vector<float> pair = ImpulsePair(c.left, c.right);
        float itd = 1.0f;
        hrtf_estimate_itds(pair.data(), 1, kLen, kFs, &itd);
        EXPECT_NEAR(itd, c.itd, 1e-9f) << c.left << " / " << c.right;
    }
}

/// The ITD estimate in its plain form: the 750 Hz low-pass written out, the direct cross-correlation and the
/// first strictly largest positive value.
float DirectItd(const float* pair, int len, int fs) {
    // 2356.1946 is 750 pi, so K = tan(pi * 750 / fs) is the prewarped cutoff of a second-order
    // Butterworth section; 1.4142 below is 2 Q.
    const float K = std::tan(2356.1946f / static_cast<float>(fs)), Q = 0.7071f;
    const float g = K * K * Q + K + Q;
    const float b0 = K * K * Q / g, b1 = 2.0f * K * K * Q / g, a1 = 1.4142f * (K * K - 1.0f) / g,
                a2 = (K * K * Q - K + Q) / g;
    std::vector<float> ears(2 * len);
    for (int e = 0; e < 2; ++e) {
        // The filter state starts from zero for each ear, so nothing of the left response leaks
        // into the right one.
        float w1 = 0.0f, w2 = 0.0f;
        for (int n = 0; n < len; ++n) {
            const float w = pair[e * len + n] - a1 * w1 - a2 * w2;
            // Direct form II: w is the shared delay line, and b0 is used twice because the
            // low-pass numerator is symmetric (b2 = b0).
            ears[e * len + n] = b0 * w + b1 * w1 + b0 * w2;
            w2 = w1;
            w1 = w;
        }
    }
    std::vector<float> xc(2 * len - 1);
    hrtf_cross_correlate(ears.data(), ears.data() + len, xc.data(), len, len);
    int best = 0;
    // Starting at 0 with a strict comparison keeps the first of equal peaks and ignores negative
    // correlation. If nothing is positive, best stays 0.
    float peak = 0.0f;
    for (int j = 0; j < 2 * len - 1; ++j)
        if (xc[j] > peak) {
            peak = xc[j];
            best = j;
        }
    // Zero lag sits at index len - 1. With len 256, left tap 20 and right tap 53, the unfiltered
    // peak is at j = 20 - 53 + 255 = 222, and 256 - 222 - 1 = 33 samples.
    return std::clamp((static_cast<float>(len) - best - 1.0f) / fs, -kMaxItdSeconds, kMaxItdSeconds);
}

// The comparison is exact, so a change to the estimator that only alters rounding, such as
// reordering the filter's or the correlation's sums, can fail here.
TEST(HrtfEstimateItds, BuiltInSetMatchesTheDirectCorrelation) {
    std::vector<float> itds(builtin_hrir_count);
    hrtf_estimate_itds(&builtin_hrirs[0][0][0], builtin_hrir_count, builtin_hrir_len, builtin_hrir_fs, itds.data());
    for (int d = 0; d < builtin_hrir_count; ++d)
        EXPECT_EQ(itds[d], DirectItd(&builtin_hrirs[d][0][0], builtin_hrir_len, builtin_hrir_fs)) << "direction " << d;
}

TEST(HrtfEstimateItds, SilentPairGetsTheUpperLimit) {
    // Silence has no positive correlation, so the peak index stays 0. That reads as a lag of 255
    // samples, 5.3 ms, which clamps to the upper limit and not to 0.
    const std::vector<float> pair(2 * kLen, 0.0f);
    float itd = 0.0f;
    hrtf_estimate_itds(pair.data(), 1, kLen, kFs, &itd);
    EXPECT_FLOAT_EQ(itd, kMaxItdSeconds);
}

TEST(HrtfEstimateItds, BuiltInSetLeadsOnTheSourceSide) {
    std::vector<float> itds(builtin_hrir_count);
    hrtf_estimate_itds(&builtin_hrirs[0][0][0], builtin_hrir_count, builtin_hrir_len, builtin_hrir_fs, itds.data());
    for (int d = 0; d < builtin_hrir_count; ++d) {
        const float az = builtin_hrir_dirs[d][0], el = builtin_hrir_dirs[d][1];
        if (std::abs(el) > 40.0f) continue;
        // The sine of the angle from the median plane, positive on the left: azimuth 45 on the
        // horizon gives 0.707 and just counts as lateral, while azimuth 90 at elevation 40 gives
        // 0.766.
        const float lateral =
            std::sin(az * std::numbers::pi_v<float> / 180.0f) * std::cos(el * std::numbers::pi_v<float> / 180.0f);
        if (lateral > 0.7f) {
            EXPECT_GT(itds[d], 2e-4f) << "left source at " << az << ", " << el;
        }
        if (lateral < -0.7f) {
            EXPECT_LT(itds[d], -2e-4f) << "right source at " << az << ", " << el;
        }
    }
}

TEST(HrtfPreprocess, EqualisationFlattensAndPhaseFollowsTheItd) {
    constexpr int N = 3, nBands = 2;
    const float itds[N] = {0.0005f, 0.0f, -0.0005f};
    const float freqs[nBands] = {1000.0f, 250.0f};
    // Magnitude 2 and a phase of +pi/2 differ from the expected results, so both the equalisation
    // and the replacement of the old phase show up.
    std::vector<c32> h(nBands * 2 * N, c32{0.0f, 2.0f});

    std::vector<c32> untouched = h;
    // With both switches off (equalisation, then phase) the data must come back bit for bit.
    hrtf_preprocess(N, itds, freqs, nBands, nullptr, 0, 0, untouched.data());
    EXPECT_EQ(untouched, h);

    hrtf_preprocess(N, itds, freqs, nBands, nullptr, 1, 1, h.data());
    for (const c32& v : h) EXPECT_NEAR(std::abs(v), 1.0f, 1e-6f);
    // 1000 Hz and 0.5 ms: half a cycle, which wraps to -pi, so -pi/2 at the left ear and +pi/2 at the right.
    const float halfPi = std::numbers::pi_v<float> / 2;
    EXPECT_NEAR(std::arg(h[0 * N + 0]), -halfPi, 1e-5f);
    EXPECT_NEAR(std::arg(h[1 * N + 0]), halfPi, 1e-5f);
    EXPECT_NEAR(std::arg(h[0 * N + 1]), 0.0f, 1e-6f) << "no ITD, no phase";
    // 250 Hz and -0.5 ms: 2 pi f t = -pi/4, half of it at each ear.
    const float q = std::numbers::pi_v<float> / 8;
    // Indices are (band * 2 + ear) * N + direction, so this is band 1, left ear, direction 2.
    EXPECT_NEAR(std::arg(h[(2 + 0) * N + 2]), -q, 1e-5f);
    EXPECT_NEAR(std::arg(h[(2 + 1) * N + 2]), q, 1e-5f);
}

TEST(HrtfPreprocess, WeightsSetTheDiffuseField) {
    constexpr int N = 2;
    const float pi4 = 4.0f * std::numbers::pi_v<float>;
    const float weights[N] = {pi4, 0.0f};  // only the first direction counts
    std::vector<c32> h = {c32{3.0f}, c32{100.0f}, c32{3.0f}, c32{100.0f}};
    // The diffuse power at each ear is (4 pi * 3^2 + 0 * 100^2) / 4 pi = 9, so both directions are
    // divided by 3. The ITDs and frequencies may be null because the phase step is off.
    hrtf_preprocess(N, nullptr, nullptr, 1, weights, 1, 0, h.data());
    EXPECT_NEAR(std::abs(h[0]), 1.0f, 1e-6f);
    EXPECT_NEAR(std::abs(h[1]), 100.0f / 3.0f, 1e-4f);
}

TEST(HrtfInterpolate, OneHotWeightsReturnTheMeasuredDirection) {
    constexpr int N = 3, nBands = 2, nT = 1;
    std::vector<c32> h(nBands * 2 * N);
    // Distinct values in each slot make a mix-up of band, ear or direction visible.
    for (std::size_t i = 0; i < h.size(); ++i) h[i] = c32{static_cast<float>(i) + 1.0f, 0.5f * static_cast<float>(i)};
    const float w[N] = {0.0f, 1.0f, 0.0f};
    std::vector<c32> out(nBands * 2 * nT);
    // Without ITDs the complex gains themselves are interpolated, so a one-hot weight returns the
    // entry exactly, phase included.
    hrtf_interpolate(h.data(), nullptr, nullptr, w, N, nBands, nT, out.data());
    for (int b = 0; b < nBands; ++b)
        for (int e = 0; e < 2; ++e) EXPECT_EQ(out[b * 2 + e], h[(b * 2 + e) * N + 1]);

    const float itds[N] = {0.0f, 0.0f, 0.0f};
    const float freqs[nBands] = {100.0f, 200.0f};
    // With ITDs the magnitude is kept but the phase comes from the interpolated ITD, so the stored
    // phase is dropped.
    hrtf_interpolate(h.data(), itds, freqs, w, N, nBands, nT, out.data());
    for (int b = 0; b < nBands; ++b)
        for (int e = 0; e < 2; ++e) {
            EXPECT_NEAR(out[b * 2 + e].real(), std::abs(h[(b * 2 + e) * N + 1]), 1e-5f);
            EXPECT_EQ(out[b * 2 + e].imag(), 0.0f) << "zero ITD gives zero phase";
        }
}

TEST(HrtfBinauralCoherence, IdenticalEarsWithoutDelayAreCoherent) {
    constexpr int N = 2, nBands = 3;
    std::vector<c32> h(nBands * 2 * N, c32{1.0f, 0.0f});
    const float itds[N] = {0.0f, 0.0f};
    const float freqs[nBands] = {0.0f, 500.0f, 1000.0f};
    float out[nBands];
    hrtf_binaural_coherence(h.data(), itds, freqs, N, nBands, out);
    for (float c : out) EXPECT_NEAR(c, 1.0f, 1e-6f);

    // Equal ITDs make the interaural phase the same from both directions: cos(2 pi * 1000 *
    // 0.0005) = -1 in the last band, and 1 at 0 Hz whatever the delay.
    const float opposite[N] = {0.0005f, 0.0005f};  // half a cycle at 1 kHz
    hrtf_binaural_coherence(h.data(), opposite, freqs, N, nBands, out);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[2], 0.0f) << "negative coherence is reported as 0";
}

TEST(HrtfResampleHrirs, DoublesTheLengthAndKeepsTheDelay) {
    std::vector<float> pair(2 * kLen, 0.0f);
    // A smooth pulse, a Gaussian with a deviation of 4 samples around tap 60, has little energy
    // near the band edge, so its peak survives the rate change; at twice the rate it belongs at
    // tap 120.
    for (int n = 0; n < kLen; ++n) pair[n] = pair[kLen + n] = std::exp(-0.5f * std::pow((n - 60.0f) / 4.0f, 2.0f));
    int lenOut = 0;
    const HrirBlock out = hrtf_resample_hrirs(pair.data(), 1, kLen, 48000, 96000, 0, &lenOut);
    ASSERT_EQ(lenOut, 512);
    int peak = 0;
    for (int n = 0; n < lenOut; ++n)
        if (out[n] > out[peak]) peak = n;
    EXPECT_NEAR(peak, 120, 2);
    EXPECT_NEAR(out[peak], 1.0f, 0.02f);

    // 256 * 44100 / 48000 = 235.2, which is taken up to 236 before the final flag asks for a power
    // of two.
    hrtf_resample_hrirs(pair.data(), 1, kLen, 48000, 44100, 1, &lenOut);
    EXPECT_EQ(lenOut, 256) << "236 rounded up to a power of two";
}

}  // namespace

/*
 * Converts impulse response pairs to complex gains per band, ear and direction, and works on such
 * tables. A typical path resamples the responses, estimates one time difference per direction,
 * transforms the responses and then equalises them and replaces their phases. Coherence and
 * interpolation take the same table together with the time differences. Nothing is kept between
 * calls, so the caller has to pass matching direction counts and band frequencies each time.
 */
#include "modules/decoding/hrtf_processing.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "core/dft_plan.h"
#include "core/numeric.h"
#include "core/sinc_resampler.h"
#include "core/tfbank.h"
#include "core/tfbank_alt.h"

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;
constexpr float kFourPi = 12.566371f;
constexpr float kItdCutoffRadPerSample = 2356.1946f;  // 750 pi: tan(750 pi / fs) is the prewarped 750 Hz
constexpr float kItdQ = 0.7071f;
constexpr float kEqFloor = 1e-5f;
constexpr float kEps = 2.23e-8f;
constexpr float kCorrelationFloor = 1e-6f;  // of the Cauchy-Schwarz bound: below it lies transform rounding

/// The wrapped phase 2 pi f t in [-pi, pi).
float wrapped_phase(float freq, float seconds) {
    // Adding pi before the modulo and taking it off afterwards centres the range on zero: 1000 Hz
    // and 0.7 ms give 4.398 rad, which becomes -1.885.
    return math_fmod_positive(kTwoPi * freq * seconds + kPi, kTwoPi) - kPi;
}

/// Second-order low-pass at 750 Hz, direct form II from rest, len samples.
void lowpass_750(const float* x, int len, int fs, float* y) {
    // The bilinear transform with all terms multiplied by Q, which gives a gain of one at 0 Hz.
    const float K = std::tan(kItdCutoffRadPerSample / static_cast<float>(fs));
    const float KKQ = K * K * kItdQ;
    const float g = KKQ + K + kItdQ;
    const float b0 = KKQ / g, b1 = 2.0f * KKQ / g, b2 = b0;
    // 1.4142 is twice kItdQ, so the two have to change together.
    const float a1 = 1.4142f * (K * K - 1.0f) / g;
    const float a2 = (KKQ - K + kItdQ) / g;
    float w1 = 0.0f, w2 = 0.0f;
    for (int n = 0; n < len; ++n) {
        const float w = x[n] - a1 * w1 - a2 * w2;
        y[n] = b0 * w + b1 * w1 + b2 * w2;
        w2 = w1;
        w1 = w;
    }
}

}  // namespace

void hrtf_filterbank_from_hrirs(const float* hrirs, int N, int len, int hop, int lowDelay, int hybrid, c32* out) {
    tfbank_fir_to_band_gains(hrirs, N, 2, len, hop, lowDelay, hybrid, out);
}

void hrtf_filterbank_from_hrirs_alt(const float* hrirs, int N, int len, int hop, int hybrid, c32* out) {
    tfbank_alt_fir_to_band_gains(hrirs, N, 2, len, hop, hybrid, out);
}

void hrtf_from_hrirs_fft(const float* hrirs, int N, int len, int nFFT, c32* out) {
    const int nBins = nFFT / 2 + 1;
    real_dft_plan* plan = nullptr;
    real_dft_create(&plan, nFFT);
    std::vector<float> frame(nFFT);
    std::vector<c32> bins(nBins);
    for (int d = 0; d < N; ++d)
        for (int e = 0; e < 2; ++e) {
            const float* h = hrirs + (static_cast<std::size_t>(d) * 2 + e) * len;
            std::fill(frame.begin(), frame.end(), 0.0f);
            // A response longer than nFFT loses its tail; a shorter one leaves the zeros of the
            // fill behind it.
            std::copy_n(h, std::min(len, nFFT), frame.begin());
            real_dft_forward(plan, frame.data(), bins.data());
            // Direction is the innermost index, so the bins of one response land 2 * N values
            // apart.
            for (int k = 0; k < nBins; ++k) out[(static_cast<std::size_t>(k) * 2 + e) * N + d] = bins[k];
        }
    real_dft_destroy(&plan);
}

void hrtf_cross_correlate(const float* x, const float* y, float* out, int lenX, int lenY) {
    const int nOut = lenX + lenY - 1;
    for (int j = 0; j < nOut; ++j) {
        const int shift = j - (lenY - 1);  // x index = m + shift
        // These limits keep m + shift inside x. With both lengths 4, j = 0 has shift -3 and leaves
        // the single product x[0] * y[3], while j = 3 is lag zero with all four.
        const int mBegin = std::max(0, -shift);
        const int mEnd = std::min(lenY, lenX - shift);
        float sum = 0.0f;
        for (int m = mBegin; m < mEnd; ++m) sum += x[m + shift] * y[m];
        out[j] = sum;
    }
}

// For each pair, low-passes both ears, multiplies one spectrum by the conjugate of the other and
// searches the inverse transform for its peak. With N or len below 1 it returns without writing
// itds.
void hrtf_estimate_itds(const float* hrirs, int N, int len, int fs, float* itds) {
    if (N < 1 || len < 1) return;
    // The cross-correlation of every pair through one real transform of a power of two covering all
    // 2 len - 1 lags: r[k] = sum_m x[m + k] y[m] is the inverse of X conj(Y), lag k at bin k mod nFFT.
    int nFFT = 2;
    while (nFFT < 2 * len - 1) nFFT *= 2;
    real_dft_plan* raw = nullptr;
    real_dft_create(&raw, nFFT);
    // Frees the plan on every way out, including an exception from the allocations below.
    const std::unique_ptr<real_dft_plan, void (*)(real_dft_plan*)> plan(raw,
                                                                        [](real_dft_plan* p) { real_dft_destroy(&p); });
    const int nBins = nFFT / 2 + 1;
    // The low-pass writes just the first len samples. The zeros behind them keep the circular
    // correlation from wrapping one lag onto another: len 256 has 511 lags and gets nFFT = 512.
    std::vector<float> left(nFFT, 0.0f), right(nFFT, 0.0f), circular(nFFT);
    std::vector<c32> specL(nBins), specR(nBins);
    for (int d = 0; d < N; ++d) {
        const float* pair = hrirs + static_cast<std::size_t>(d) * 2 * len;
        lowpass_750(pair, len, fs, left.data());
        lowpass_750(pair + len, len, fs, right.data());
        real_dft_forward(plan.get(), left.data(), specL.data());
        real_dft_forward(plan.get(), right.data(), specR.data());
        // Taken after the low-pass, so that the bound fits the signals that are correlated.
        double energyL = 0.0, energyR = 0.0;
        for (int n = 0; n < len; ++n) {
            energyL += static_cast<double>(left[n]) * left[n];
            energyR += static_cast<double>(right[n]) * right[n];
        }
        for (int k = 0; k < nBins; ++k) specL[k] *= std::conj(specR[k]);
        real_dft_backward(plan.get(), specL.data(), circular.data());
        // Values within the transform's rounding of zero are not a positive correlation; the bound is
        // |r| <= sqrt(energyL energyR).
        float peak = kCorrelationFloor * static_cast<float>(std::sqrt(energyL * energyR));
        int best = 0;
        // Index j of the full correlation is lag j - (len - 1); search in that order, as the direct form does.
        for (int j = 0; j < 2 * len - 1; ++j) {
            const int lag = j - (len - 1);
            // Negative lags sit at the end of the circular result: lag -1 is at nFFT - 1.
            const float r = circular[lag < 0 ? lag + nFFT : lag];
            // The strict comparison keeps the earliest of equal peaks.
            if (r > peak) {
                peak = r;
                best = j;
            }
        }
        // A left ear that leads by 10 samples peaks at best = len - 11, which gives +10 / fs,
        // about 208 us at 48 kHz.
        const float itd = (static_cast<float>(len) - static_cast<float>(best) - 1.0f) / static_cast<float>(fs);
        itds[d] = std::clamp(itd, -kMaxItdSeconds, kMaxItdSeconds);
    }
}

// Equalisation runs first because the phase step then keeps the magnitudes it finds.
void hrtf_preprocess(int N, const float* itds, const float* freqs, int nBands, const float* weights, int eq, int phase,
                     c32* hrtfs) {
    if (eq) {
        const float uniform = kFourPi / static_cast<float>(N);
        for (int b = 0; b < nBands; ++b) {
            for (int e = 0; e < 2; ++e) {
                c32* h = hrtfs + (static_cast<std::size_t>(b) * 2 + e) * N;
                float power = 0.0f;
                // Without weights each term counts 1 / N, so power is the mean of |H|^2; a mean of
                // 4 scales the band by 0.5.
                for (int j = 0; j < N; ++j) power += (weights ? weights[j] : uniform) / kFourPi * std::norm(h[j]);
                // The floor limits the boost of a nearly silent band to about 316.
                const float scale = 1.0f / (std::sqrt(std::max(power, kEqFloor)) + kEps);
                for (int j = 0; j < N; ++j) h[j] *= scale;
            }
        }
    }
    if (phase) {
        for (int b = 0; b < nBands; ++b) {
            c32* hl = hrtfs + static_cast<std::size_t>(b) * 2 * N;
            c32* hr = hl + N;
            for (int j = 0; j < N; ++j) {
                // Each ear takes half with opposite sign, so a wrapped phase of 1.2 rad gives +0.6
                // and -0.6 and their difference is the full 1.2. Wrapping before halving keeps
                // each ear within a quarter turn.
                const float phi = wrapped_phase(freqs[b], itds[j]) * 0.5f;
                hl[j] = std::polar(std::abs(hl[j]), phi);
                hr[j] = std::polar(std::abs(hr[j]), -phi);
            }
        }
    }
}

// The sum is not divided by the power of the ears. It stays within 1 when each ear has a mean
// square of at most one over the set, which hrtf_preprocess provides with eq set and null weights.
void hrtf_binaural_coherence(const c32* hrtfs, const float* itds, const float* freqs, int N, int nBands, float* out) {
    for (int b = 0; b < nBands; ++b) {
        const c32* hl = hrtfs + static_cast<std::size_t>(b) * 2 * N;
        const c32* hr = hl + N;
        c32 sum{};
        for (int j = 0; j < N; ++j)
            sum += std::abs(hl[j]) * std::abs(hr[j]) * std::polar(1.0f, wrapped_phase(freqs[b], itds[j]));
        out[b] = std::max(0.0f, sum.real() / static_cast<float>(N));
    }
    // Replaces whatever the loop computed for the first band; the test protects an empty output.
    if (nBands > 0) out[0] = 1.0f;
}

void hrtf_interpolate(const c32* hrtfs, const float* itds, const float* freqs, const float* weights, int N, int nBands,
                      int nT, c32* out) {
    // Both pointers are needed; if either is null, the complex values are combined.
    const bool byMagnitude = itds && freqs;
    std::vector<float> itdT(nT, 0.0f);
    if (byMagnitude) {
        // The weights are used as given, so each row should sum to one for levels and time
        // differences to be preserved.
        for (int t = 0; t < nT; ++t)
            for (int j = 0; j < N; ++j) itdT[t] += weights[static_cast<std::size_t>(t) * N + j] * itds[j];
    }
    for (int b = 0; b < nBands; ++b) {
        for (int e = 0; e < 2; ++e) {
            const c32* h = hrtfs + (static_cast<std::size_t>(b) * 2 + e) * N;
            c32* o = out + (static_cast<std::size_t>(b) * 2 + e) * nT;
            for (int t = 0; t < nT; ++t) {
                const float* w = weights + static_cast<std::size_t>(t) * N;
                if (byMagnitude) {
                    float mag = 0.0f;
                    // Magnitudes cannot cancel: responses 1 and -1 weighted 0.5 each give 1 here,
                    // where the complex sum gives 0.
                    for (int j = 0; j < N; ++j) mag += w[j] * std::abs(h[j]);
                    const float phi = wrapped_phase(freqs[b], itdT[t]) * 0.5f;
                    o[t] = std::polar(mag, e == 0 ? phi : -phi);
                } else {
                    c32 sum{};
                    for (int j = 0; j < N; ++j) sum += w[j] * h[j];
                    o[t] = sum;
                }
            }
        }
    }
}

HrirBlock hrtf_resample_hrirs(const float* hrirs, int N, int len, int fsIn, int fsOut, int pow2, int* lenOut) {
    // 256 samples from 44.1 to 48 kHz give 278.6, hence 279, and 512 with pow2 set.
    int outLen = static_cast<int>(std::ceil(static_cast<double>(len) / fsIn * fsOut));
    if (pow2) outLen = math_ceil_pow2_min2(outLen);
    *lenOut = outLen;
    HrirBlock out(new float[static_cast<std::size_t>(N) * 2 * outLen]);
    // Treats both ears of all directions as 2 * N independent rows, which keeps the [N][2] layout.
    sinc_resample_rows(hrirs, 2 * N, len, fsIn, out.get(), outLen, fsOut);
    return out;
}

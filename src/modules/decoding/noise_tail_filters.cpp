#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/dft_blocks.h"
#include "core/fir_design.h"
#include "modules/decoding/band_decorrelator.h"
#include "platform/random.h"

namespace {

constexpr int kBandFilterOrder = 800;
constexpr int kBandFilterTaps = kBandFilterOrder + 1;
constexpr int kBandFilterDelay = kBandFilterOrder / 2;  // samples of the linear-phase band filters
constexpr int kHammingWindow = 1;
constexpr float kDecayDb = 60.0f;  // the decay time is the time to fall this far

/// Band-pass filters [n_bands][801] splitting at the octave edges between the centres; a single band passes
/// everything, delayed like the others.
std::vector<float> band_filters(const float* centres, int n_bands, float fs) {
    std::vector<float> filters(static_cast<std::size_t>(n_bands) * kBandFilterTaps, 0.0f);
    if (n_bands == 1) {
        filters[kBandFilterDelay] = 1.0f;
        return filters;
    }
    std::vector<float> cutoffs(n_bands - 1);
    filt_octave_cutoffs(centres, n_bands, cutoffs.data());
    fir_filterbank_design(kBandFilterOrder, cutoffs.data(), n_bands - 1, fs, kHammingWindow, 1, filters.data());
    return filters;
}

}  // namespace

void band_decorrelator_noise_tail_filters(int n_ch, float fs, const float* decayTimes, const float* centres,
                                          int n_bands, int flatten, std::vector<float>& out, int* n) {
    float longest = 0.0f;
    for (int b = 0; b < n_bands; ++b) longest = std::max(longest, decayTimes[b]);
    const int len = static_cast<int>(std::lround(longest * fs));
    *n = len;
    out.assign(static_cast<std::size_t>(std::max(0, n_ch)) * len, 0.0f);
    if (len == 0 || n_ch < 1 || n_bands < 1) return;

    const std::vector<float> filters = band_filters(centres, n_bands, fs);
    const int padded = len + kBandFilterDelay;
    std::vector<float> noise(static_cast<std::size_t>(n_bands) * padded);
    std::vector<float> filtered(noise.size());
    std::vector<float> sum(padded);
    // exp(-3 ln 10 t / T): 60 dB down at the decay time T.
    const float decayPerSecond = kDecayDb / 20.0f * std::numbers::ln10_v<float>;
    for (int c = 0; c < n_ch; ++c) {
        std::fill(noise.begin(), noise.end(), 0.0f);
        for (int b = 0; b < n_bands; ++b) {
            float* row = noise.data() + static_cast<std::size_t>(b) * padded;
            const float T = decayTimes[b];
            for (int i = 0; i < len; ++i) {
                const float u = static_cast<float>(platform::random15()) / static_cast<float>(platform::kRandomMax);
                // A band without a positive decay time has no tail (exp(-t / 0) would be 0/0 at t = 0).
                const float envelope = T > 0.0f ? std::exp(-decayPerSecond * static_cast<float>(i) / fs / T) : 0.0f;
                row[i] = (u - 0.5f) * 2.0f * envelope;
            }
        }
        fft_convolve_rows_trunc(noise.data(), filters.data(), padded, kBandFilterTaps, n_bands, filtered.data());
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (int b = 0; b < n_bands; ++b) {
            const float* row = filtered.data() + static_cast<std::size_t>(b) * padded;
            for (int i = 0; i < padded; ++i) sum[i] += row[i];
        }
        if (flatten) fir_flatten_magnitude(sum.data(), padded);
        std::copy_n(sum.begin() + kBandFilterDelay, len, out.begin() + static_cast<std::ptrdiff_t>(c) * len);
    }
}

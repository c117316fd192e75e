#include "core/fir_to_band.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace {

constexpr float kSlotRoundUp = 0.9999f;
constexpr float kPeakThreshold = 2.23e-13f;
constexpr float kEnergyFloor = 2.23e-8f;
constexpr int kReferencePadSamples = 1024;

}  // namespace

int band_slots_for(int len, int hop) {
    return static_cast<int>(static_cast<float>(len) / static_cast<float>(hop) + kSlotRoundUp);
}

void fir_to_band_gains(band_analysis analyse, int bands, const float* fir, int nDirs, int nCh, int len, int hop,
                       int low_delay, int hybrid, c32* out) {
    // Reference position: one sample after the mean of the peaks of the first filter's channels.
    float mean_peak = 0.0f;
    for (int c = 0; c < nCh; ++c) {
        const float* h = fir + static_cast<std::size_t>(c) * len;
        int peak = 0;
        float best = kPeakThreshold;
        for (int i = 0; i < len; ++i)
            if (h[i] > best) {
                best = h[i];
                peak = i;
            }
        mean_peak += static_cast<float>(peak);
    }
    const int pos = static_cast<int>(mean_peak / static_cast<float>(std::max(nCh, 1)) + 1.5f);
    const int total = std::max(len, hop) + kReferencePadSamples;
    const int slots = band_slots_for(total, hop);

    std::vector<float> impulse(total, 0.0f);
    impulse[pos] = 1.0f;
    std::vector<c32> ref(static_cast<std::size_t>(bands) * slots);
    analyse(impulse.data(), total, 1, hop, low_delay, hybrid, ref.data());
    std::vector<float> ref_energy(bands, 0.0f);
    for (int b = 0; b < bands; ++b)
        for (int f = 0; f < slots; ++f) ref_energy[b] += std::norm(ref[static_cast<std::size_t>(b) * slots + f]);

    std::vector<float> padded(static_cast<std::size_t>(total) * nCh);
    std::vector<c32> tf(static_cast<std::size_t>(bands) * slots * nCh);
    for (int d = 0; d < nDirs; ++d) {
        std::fill(padded.begin(), padded.end(), 0.0f);
        for (int c = 0; c < nCh; ++c)
            for (int i = 0; i < len; ++i)
                padded[static_cast<std::size_t>(i) * nCh + c] = fir[(static_cast<std::size_t>(d) * nCh + c) * len + i];
        analyse(padded.data(), total, nCh, hop, low_delay, hybrid, tf.data());
        for (int b = 0; b < bands; ++b) {
            for (int c = 0; c < nCh; ++c) {
                float energy = 0.0f;
                c32 cross(0.0f, 0.0f);
                for (int f = 0; f < slots; ++f) {
                    const c32 h = tf[(static_cast<std::size_t>(b) * slots + f) * nCh + c];
                    energy += std::norm(h);
                    cross += h * std::conj(ref[static_cast<std::size_t>(b) * slots + f]);
                }
                const float g = std::sqrt(energy / std::max(ref_energy[b], kEnergyFloor));
                const float phase = std::atan2(cross.imag(), cross.real());
                out[(static_cast<std::size_t>(b) * nCh + c) * nDirs + d] = std::polar(g, phase);
            }
        }
    }
}

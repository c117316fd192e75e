/*
 * Reduces time-domain FIR filters to one complex gain per band, using whichever filterbank the
 * caller passes as a function. A delayed unit impulse goes through the bank first as the
 * reference. Each filter is then compared with it band by band: the energy ratio gives the
 * magnitude, and the cross-product summed over the slots gives the phase. The work buffers are
 * sized once for the widest batch, and a smaller last batch packs its data more tightly into their
 * front.
 */
#include "core/fir_to_band.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace {

constexpr float kSlotRoundUp = 0.9999f;
constexpr float kPeakThreshold = 2.23e-13f;
constexpr float kEnergyFloor = 2.23e-8f;
constexpr int kBatchChannels = 64;  // filter channels per analysis

}  // namespace

// Rounds up to whole slots: with a hop of 128, 1280 samples give 10 and 1281 give 11.
int band_slots_for(int len, int hop) {
    return static_cast<int>(static_cast<float>(len) / static_cast<float>(hop) + kSlotRoundUp);
}

void fir_to_band_gains(band_analysis analyse, int bands, const float* fir, int nDirs, int nCh, int len, int hop,
                       int low_delay, int hybrid, int pad, c32* out) {
    // Reference position: one sample after the mean of the peaks of the first filter's channels.
    float mean_peak = 0.0f;
    for (int c = 0; c < nCh; ++c) {
        const float* h = fir + static_cast<std::size_t>(c) * len;
        // The search is for the largest positive sample, the first one on a tie; a channel with
        // nothing above the threshold counts as peak 0.
        int peak = 0;
        float best = kPeakThreshold;
        for (int i = 0; i < len; ++i)
            if (h[i] > best) {
                best = h[i];
                peak = i;
            }
        mean_peak += static_cast<float>(peak);
    }
    // Adding 1.5 before truncation rounds the mean and moves one sample on: peaks 10 and 13 have
    // mean 11.5 and give 13. A peak on the last sample gives pos = len, so pad must be at least 1
    // when len >= hop.
    const int pos = static_cast<int>(mean_peak / static_cast<float>(std::max(nCh, 1)) + 1.5f);
    const int total = std::max(len, hop) + pad;
    const int slots = band_slots_for(total, hop);

    std::vector<float> impulse(total, 0.0f);
    impulse[pos] = 1.0f;
    std::vector<c32> ref(static_cast<std::size_t>(bands) * slots);
    analyse(impulse.data(), total, 1, hop, low_delay, hybrid, ref.data());
    std::vector<float> ref_energy(bands, 0.0f);
    for (int b = 0; b < bands; ++b)
        for (int f = 0; f < slots; ++f) ref_energy[b] += std::norm(ref[static_cast<std::size_t>(b) * slots + f]);

    // The filters go through the bank a batch of directions at a time, as channels of one analysis: one
    // bank set-up per batch instead of per filter. Channels are analysed independently, so the gains do
    // not depend on the batching.
    const int batch = std::max(1, std::min(nDirs, kBatchChannels / std::max(nCh, 1)));
    const int width = batch * nCh;
    std::vector<float> padded(static_cast<std::size_t>(total) * width);
    std::vector<c32> tf(static_cast<std::size_t>(bands) * slots * width);
    std::vector<float> energy(width);
    std::vector<c32> cross(width);
    for (int first = 0; first < nDirs; first += batch) {
        const int count = std::min(batch, nDirs - first);
        const int used = count * nCh;  // channels of this batch: direction-major, then filter channel
        // The row stride is used, which can shrink in the last batch, so old samples would
        // otherwise turn up in the zero padding.
        std::fill(padded.begin(), padded.end(), 0.0f);
        for (int k = 0; k < used; ++k) {
            const float* h = fir + (static_cast<std::size_t>(first) * nCh + k) * len;
            for (int i = 0; i < len; ++i) padded[static_cast<std::size_t>(i) * used + k] = h[i];
        }
        analyse(padded.data(), total, used, hop, low_delay, hybrid, tf.data());
        for (int b = 0; b < bands; ++b) {
            std::fill_n(energy.begin(), used, 0.0f);
            std::fill_n(cross.begin(), used, c32{});
            for (int f = 0; f < slots; ++f) {
                // Multiplying by the conjugate leaves the phase difference between filter and
                // reference, and summing weights each slot by its strength.
                const c32 r = std::conj(ref[static_cast<std::size_t>(b) * slots + f]);
                const c32* row = tf.data() + (static_cast<std::size_t>(b) * slots + f) * used;
                for (int k = 0; k < used; ++k) {
                    energy[k] += std::norm(row[k]);
                    cross[k] += row[k] * r;
                }
            }
            // The floor keeps the division finite in a band that the impulse hardly reaches.
            const float refEnergy = std::max(ref_energy[b], kEnergyFloor);
            for (int k = 0; k < used; ++k) {
                const float g = std::sqrt(energy[k] / refEnergy);
                const float phase = std::atan2(cross[k].imag(), cross[k].real());
                // Undoes the channel packing: with nCh = 2, k = 5 is direction first + 2, channel
                // 1.
                const int d = first + k / nCh, c = k % nCh;
                out[(static_cast<std::size_t>(b) * nCh + c) * nDirs + d] = std::polar(g, phase);
            }
        }
    }
}

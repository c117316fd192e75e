/*
 * Fetches band centre frequencies and, when there is no bank and the rate is neither table rate,
 * rescales them from 48 kHz.
 */
#include "modules/common/band_centres.h"

#include <algorithm>

#include "core/tfbank.h"

namespace {

constexpr int kTableRateHz = 48000;
constexpr int kOtherTableRateHz = 44100;

}  // namespace

void band_centres_at(const tfbank* bank, int rate, int nBands, float* out) {
    const float fs = static_cast<float>(rate);
    tfbank_band_centre_freqs(bank, fs, nBands, out);
    if (bank || rate == kTableRateHz || rate == kOtherTableRateHz || rate <= 0) return;
    const float scale = fs / static_cast<float>(kTableRateHz);
    // At 96000 Hz each centre doubles.
    std::for_each(out, out + std::min(nBands, 133), [scale](float& f) { f *= scale; });
}

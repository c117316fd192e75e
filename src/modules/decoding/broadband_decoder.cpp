/*
 * Holds the settings of a decoder and carries its audio frames. The setters compute no matrix:
 * they flag single loudspeakers in recompute and a changed layout or order in rebuild. For each
 * frame gather has to come first, as it fills the buffer that mix_and_deliver sends through the
 * matrix.
 */
#include "modules/decoding/broadband_decoder.h"

#include <algorithm>
#include <cmath>

#include "modules/common/frame_gather.h"
#include "spatial/direction_presets.h"

namespace broadband {

Decoder::Decoder() {
    recompute.fill(true);
    gains.fill(1.0f);
    load_preset(PRESET_DEFAULT);
    inUse = requested;
}

// Order 9 counts as order 7 here and gives 64 channels.
int Decoder::active_channels() const {
    const int o = active_order();
    return (o + 1) * (o + 1);
}

void Decoder::set_order(int newOrder) {
    if (newOrder == order) return;
    order = newOrder;
    mark_all_loudspeakers();
    rebuild = true;
    format.follow_order(order == 1);
}

// Non-finite angles are dropped because std::clamp would let a NaN through. 270 degrees becomes
// -90, while values below -180 are clamped, not wrapped.
void Decoder::set_azimuth(int index, float degrees) {
    if (!std::isfinite(degrees)) return;
    if (degrees > 180.0f) degrees -= 360.0f;
    dirs[index][0] = std::clamp(degrees, -180.0f, 180.0f);
    recompute[index] = true;
}

void Decoder::set_elevation(int index, float degrees) {
    if (!std::isfinite(degrees)) return;
    dirs[index][1] = std::clamp(degrees, -90.0f, 90.0f);
    recompute[index] = true;
}

void Decoder::set_num_loudspeakers(int count) {
    requested = std::clamp(count, 1, kMaxLoudspeakers);
    if (requested == inUse) return;
    inUse = requested;
    mark_all_loudspeakers();
    rebuild = true;
}

void Decoder::load_preset(int id) {
    int count = 0;
    if (!presets_load_dirs(id, &dirs[0][0], &count)) return;
    requested = count;
    mark_all_loudspeakers();
    // New directions alone need only the marks; a rebuild is asked for when the count differs.
    if (count != inUse) {
        inUse = count;
        rebuild = true;
    }
}

void Decoder::set_sample_rate(int rate) {
    sampleRate = rate;
    mark_all_loudspeakers();
}

// An index outside the loudspeakers in use silences them all.
void Decoder::solo(int index) {
    for (int j = 0; j < inUse; ++j) gains[j] = j == index ? 1.0f : 0.0f;
}

void Decoder::unmute_all() {
    std::fill_n(gains.begin(), inUse, 1.0f);
}

void Decoder::gather(const float* const* in, int nIn) {
    const int nSH = active_channels();
    gather_frame(in, nIn, nSH, kFrameSamples, sh.data());
    if (inputScaling) {
        // 16 loudspeakers give a factor of 4.
        const float scale = std::sqrt(static_cast<float>(inUse));
        std::for_each(sh.begin(), sh.begin() + nSH * kFrameSamples, [&](float& x) { x *= scale; });
    }
    format.to_acn_n3d(sh.data(), active_order(), kFrameSamples);
}

void Decoder::mix_and_deliver(float* const* outputs, int nOut) {
    mix.apply(sh, out, inUse, active_channels());
    // With 24 loudspeakers and 16 outputs the last 8 are dropped; with more outputs than
    // loudspeakers the surplus is zeroed below.
    const int nLive = std::min(inUse, nOut);
    for (int j = 0; j < nLive; ++j) {
        const float* frame = &out[j * kFrameSamples];
        if (std::abs(gains[j] - 1.0f) > kUnityGainTolerance)
            std::transform(frame, frame + kFrameSamples, outputs[j], [g = gains[j]](float x) { return g * x; });
        else
            std::copy_n(frame, kFrameSamples, outputs[j]);
    }
    for (int j = nLive; j < nOut; ++j) std::fill_n(outputs[j], kFrameSamples, 0.0f);
}

}  // namespace broadband

/*
 * Wraps a broadband decoder module as a node: settings and directions go straight to the module,
 * and audio reaches it one frame at a time through adapter_. Reconfigure applies the order, layout
 * and rate held in state_ and sizes the adapter, which has no queues before that. The module holds
 * the directions and the max-rE switch; this class keeps no copy.
 */
#include "nodes/decoder_basic.h"

#include <algorithm>

#include "modules/decoding/ambi_dec_basic.h"
#include "nodes/broadband_layout.h"
#include "spatial/direction_presets.h"

namespace ambisonics {

namespace {
constexpr int kSn3dNorm = 2;
}  // namespace

DecoderBasic::DecoderBasic() {
    ambi_dec_basic_alloc(&module_);
}

DecoderBasic::~DecoderBasic() {
    ambi_dec_basic_release(&module_);
}

// The adapter delivers each sample one frame after it came in, which adds to the module's own
// delay.
int DecoderBasic::GetLatency() const {
    return ambi_dec_basic_get_processing_delay(module_) + ambi_dec_basic_get_frame_size(module_);
}

// Checks against the module's count, which a listed layout can raise above the number of outputs
// the adapter delivers.
bool DecoderBasic::IsLoudspeaker(int index) const {
    return index >= 0 && index < ambi_dec_basic_get_num_loudspeakers(module_);
}

void DecoderBasic::SetDirection(int index, float azimuth, float elevation, float) {
    if (!IsLoudspeaker(index)) return;
    ambi_dec_basic_set_loudspeaker_azi(module_, index, azimuth);
    ambi_dec_basic_set_loudspeaker_elev(module_, index, elevation);
}

float DecoderBasic::GetAzimuth(int index) const {
    return IsLoudspeaker(index) ? ambi_dec_basic_get_loudspeaker_azi(module_, index) : 0.0f;
}

float DecoderBasic::GetElevation(int index) const {
    return IsLoudspeaker(index) ? ambi_dec_basic_get_loudspeaker_elev(module_, index) : 0.0f;
}

void DecoderBasic::SetMaxrE(bool on) {
    ambi_dec_basic_set_max_re(module_, on ? 1 : 0);
}

bool DecoderBasic::GetMaxrE() const {
    return ambi_dec_basic_get_max_re(module_) != 0;
}

void DecoderBasic::Reconfigure() {
    // Returning before the flag is cleared leaves the request pending.
    if (!SettingsUsable()) return;
    state_.reconfigure = false;
    const int n = std::min(ambi_dec_basic_get_max_num_loudspeakers(module_), GetChannelCount());
    adapter_.Configure(ChannelCountFromOrder(state_.order), n, ambi_dec_basic_get_frame_size(module_));
    ambi_dec_basic_set_order(module_, state_.order);
    ambi_dec_basic_set_norm(module_, kSn3dNorm);
    ambi_dec_basic_set_input_scaling(module_, 0);
    // Fallback directions for a layout code the table does not list. The count is set after the
    // preset, which brings its own, and the layout is applied after both so that its directions
    // and count win.
    ambi_dec_basic_load_preset(module_, PRESET_TDESIGN_24);
    ambi_dec_basic_set_num_loudspeakers(module_, n);
    // Supplies the member names that ApplyBroadbandLayout calls. The pointer is borrowed, so the
    // temporary releases nothing.
    struct Setters {
        ambi_dec_basic_state* m;
        void load_preset(int id) { ambi_dec_basic_load_preset(m, id); }
        void set_count(int count) { ambi_dec_basic_set_num_loudspeakers(m, count); }
        void set_direction(int l, float az, float el) {
            ambi_dec_basic_set_loudspeaker_azi(m, l, az);
            ambi_dec_basic_set_loudspeaker_elev(m, l, el);
        }
    };
    ApplyBroadbandLayout(state_.layout, Setters{module_});
    ambi_dec_basic_set_sample_rate(module_, state_.sampleRate);
}

void DecoderBasic::ProcessFrame(const float* const* in, float* const* out, int nIn, int nOut) {
    ambi_dec_basic_process_frame(module_, in, out, nIn, nOut);
}

}  // namespace ambisonics

/*
 * Encodes stems as sources with a direction and an angular width, all of it held in the
 * ambi_enc_spread module. The base class calls Reconfigure when settings have changed, which sizes
 * adapter_ and sets up the module, and then passes gathered frames to ProcessFrame. The per-source
 * setters and getters go straight to the module once the index is checked.
 */
#include "nodes/encoder_spread.h"

#include <algorithm>

#include "modules/encoding/ambi_enc_spread.h"
#include "spatial/layout_tables.h"

namespace ambisonics {

namespace {

constexpr int kMaxSources = 64;
constexpr int kSn3dNorm = 2;

}  // namespace

EncoderSpread::EncoderSpread() {
    ambi_enc_spread_alloc(&module_);
}

// Copying is deleted in the header, so this node alone releases the module it allocated.
EncoderSpread::~EncoderSpread() {
    ambi_enc_spread_release(&module_);
}

int EncoderSpread::GetLatency() const {
    return ambi_enc_spread_get_processing_delay(module_) + ambi_enc_spread_get_frame_size(module_);
}

void EncoderSpread::Reconfigure() {
    // The flag stays set on this path, so the base refuses blocks until the settings are usable.
    if (!SettingsUsable()) return;
    state_.reconfigure = false;
    const int nIn = std::min(kMaxSources, GetLayoutChannelCount(state_.layout));
    adapter_.Configure(nIn, ChannelCountFromOrder(state_.order), ambi_enc_spread_get_frame_size(module_));
    ambi_enc_spread_set_order(module_, state_.order);
    ambi_enc_spread_set_norm(module_, kSn3dNorm);
    ambi_enc_spread_set_post_scaling(module_, 0);
    ambi_enc_spread_set_num_sources(module_, nIn);
    // A layout without a table entry leaves the module's directions alone. With an entry, a
    // non-zero preset takes precedence over the listed angles.
    if (const LayoutDirections* entry = find_layout(encoder_layouts(), state_.layout)) {
        if (entry->preset != 0) {
            ambi_enc_spread_load_preset(module_, entry->preset);
        } else {
            for (int i = 0; i < entry->listed.size(); ++i) {
                ambi_enc_spread_set_source_azi(module_, i, entry->listed.azimuth(i));
                ambi_enc_spread_set_source_elev(module_, i, entry->listed.elevation(i));
            }
        }
    }
    ambi_enc_spread_set_sample_rate(module_, state_.sampleRate);
}

void EncoderSpread::ProcessFrame(const float* const* in, float* const* out, int nIn, int nOut) {
    ambi_enc_spread_process_frame(module_, in, out, nIn, nOut);
}

// Tests against the module's count, which follows a new layout once Reconfigure has run.
bool EncoderSpread::IsSource(int index) const {
    return index >= 0 && index < ambi_enc_spread_get_num_sources(module_);
}

void EncoderSpread::SetDirection(int index, float azimuth, float elevation, float) {
    if (!IsSource(index)) return;
    ambi_enc_spread_set_source_azi(module_, index, azimuth);
    ambi_enc_spread_set_source_elev(module_, index, elevation);
}

float EncoderSpread::GetAzimuth(int index) const {
    return IsSource(index) ? ambi_enc_spread_get_source_azi(module_, index) : 0.0f;
}

float EncoderSpread::GetElevation(int index) const {
    return IsSource(index) ? ambi_enc_spread_get_source_elev(module_, index) : 0.0f;
}

float EncoderSpread::GetDistance(int) const {
    return 1.0f;
}

// An index outside the current sources is ignored here, and GetSpread answers 0 for it, the width
// of a point source.
void EncoderSpread::SetSpread(int index, float width) {
    if (IsSource(index)) ambi_enc_spread_set_source_spread(module_, index, width);
}

float EncoderSpread::GetSpread(int index) const {
    return IsSource(index) ? ambi_enc_spread_get_source_spread(module_, index) : 0.0f;
}

}  // namespace ambisonics

/*
 * Pans stems into an ambisonic signal through the ambi_enc module, which holds the live
 * directions; the node itself stores just the host's distances. New settings wait in state_ until
 * the FramedNode base calls Reconfigure, from Reset or from the next block, which sizes adapter_,
 * sets up the module and places the stems. Audio then runs through adapter_, which hands frames to
 * ProcessFrame.
 */
#include "nodes/encoder_basic.h"

#include <algorithm>
#include <cmath>

#include "modules/encoding/ambi_enc.h"
#include "spatial/layout_tables.h"

namespace ambisonics {

namespace {

constexpr int kFrameSamples = 64;
constexpr int kNormalisationSN3D = 2;
constexpr float kUnsetDistance = 1.0f;

ambi_enc_state* AllocateModule() {
    ambi_enc_state* module = nullptr;
    ambi_enc_alloc(&module);
    return module;
}

}  // namespace

// The release call takes the address of a pointer, so it gets this by-value copy; unique_ptr does
// not call its deleter for null.
void EncoderBasic::ModuleRelease::operator()(ambi_enc_state* module) const {
    ambi_enc_release(&module);
}

EncoderBasic::EncoderBasic() : module_(AllocateModule()) {}

EncoderBasic::~EncoderBasic() = default;

// One whole frame is added to the module's own delay, because a frame must be gathered before it
// can be encoded.
int EncoderBasic::GetLatency() const {
    return ambi_enc_get_processing_delay(module_.get()) + ambi_enc_get_frame_size(module_.get());
}

// The bound is the module's current source count, so a new layout changes the accepted indices
// once Reconfigure has run, not when it is requested.
bool EncoderBasic::IsStem(int index) const {
    return index >= 0 && index < ambi_enc_get_num_sources(module_.get());
}

void EncoderBasic::SetDirection(int index, float azimuth, float elevation, float distance) {
    if (!IsStem(index)) return;
    ambi_enc_set_source_azi(module_.get(), index, azimuth);
    ambi_enc_set_source_elev(module_.get(), index, elevation);
    if (std::isfinite(distance)) distances_[static_cast<size_t>(index)] = distance;  // the module ignores bad angles
}

float EncoderBasic::GetAzimuth(int index) const {
    return IsStem(index) ? ambi_enc_get_source_azi(module_.get(), index) : 0.0f;
}

float EncoderBasic::GetElevation(int index) const {
    return IsStem(index) ? ambi_enc_get_source_elev(module_.get(), index) : 0.0f;
}

// Checks the array bound instead of asking the module; a slot without a recorded distance reads as
// 1.0.
float EncoderBasic::GetDistance(int index) const {
    if (index < 0 || index >= kMaxChannels) return kUnsetDistance;
    return distances_[static_cast<size_t>(index)].value_or(kUnsetDistance);
}

void EncoderBasic::Reconfigure() {
    // Returning here leaves state_.reconfigure set, so the base refuses blocks until usable
    // settings arrive.
    if (!SettingsUsable()) return;
    const int stems = std::min(kMaxChannels, GetLayoutChannelCount(state_.layout));
    // The module writes every channel of a frame before it reads any.
    adapter_.Configure(stems, ChannelCountFromOrder(state_.order), kFrameSamples,
                       BlockAdapter::FrameOutputs::kHostWhenWhole);
    state_.reconfigure = false;
    // Stems that remain keep their distances. Going from 8 stems to 4 empties slots 4 and up, so a
    // later, larger layout does not bring back old values.
    std::fill(distances_.begin() + stems, distances_.end(), std::nullopt);

    ambi_enc_state* module = module_.get();
    ambi_enc_set_order(module, state_.order);
    ambi_enc_set_norm(module, kNormalisationSN3D);
    ambi_enc_set_post_scaling(module, 0);
    ambi_enc_set_num_sources(module, stems);
    PlaceLayoutStems();
    ambi_enc_set_sample_rate(module, state_.sampleRate);  // also fades the first frame in from silence
}

// Layouts with built-in directions place the stems there; any other keeps the directions the module has.
void EncoderBasic::PlaceLayoutStems() {
    const LayoutDirections* layout = find_layout(encoder_layouts(), state_.layout);
    if (!layout) return;
    if (layout->preset != 0) {
        ambi_enc_load_preset(module_.get(), layout->preset);
        return;
    }
    for (int i = 0; i < layout->listed.size(); ++i) {
        ambi_enc_set_source_azi(module_.get(), i, layout->listed.azimuth(i));
        ambi_enc_set_source_elev(module_.get(), i, layout->listed.elevation(i));
    }
}

void EncoderBasic::ProcessFrame(const float* const* in, float* const* out, int nIn, int nOut) {
    ambi_enc_process_frame(module_.get(), in, out, nIn, nOut);
}

}  // namespace ambisonics

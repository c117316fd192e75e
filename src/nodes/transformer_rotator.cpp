/*
 * Drives an ambi_rotator module as a transformer node. The angles and the non-omni gain live in
 * the module alone, so the getters ask it and the setters write to it directly. Reconfigure sizes
 * the block adapter for the order and then configures the module, carrying the angles across;
 * ProcessFrame forwards one frame to the module.
 */
#include "nodes/transformer_rotator.h"

#include "modules/common/ambi_format_setting.h"
#include "modules/scene/ambi_rotator.h"

namespace ambisonics {

TransformerRotatorImpl::TransformerRotatorImpl() {
    ambi_rotator_alloc(&module_);
}

TransformerRotatorImpl::~TransformerRotatorImpl() {
    ambi_rotator_release(&module_);
}

int TransformerRotatorImpl::GetLatency() const {
    // The module's own delay plus one frame, since it works on whole frames.
    return ambi_rotator_get_processing_delay(module_) + ambi_rotator_get_frame_size(module_);
}

void TransformerRotatorImpl::SetYawPitchRoll(float yaw, float pitch, float roll) {
    // Each angle is compared by itself, so a call that changes only the yaw reaches one module
    // setter and leaves pitch and roll untouched.
    if (yaw != ambi_rotator_get_yaw(module_)) ambi_rotator_set_yaw(module_, yaw);
    if (pitch != ambi_rotator_get_pitch(module_)) ambi_rotator_set_pitch(module_, pitch);
    if (roll != ambi_rotator_get_roll(module_)) ambi_rotator_set_roll(module_, roll);
}

float TransformerRotatorImpl::GetYaw() const {
    return ambi_rotator_get_yaw(module_);
}

float TransformerRotatorImpl::GetPitch() const {
    return ambi_rotator_get_pitch(module_);
}

float TransformerRotatorImpl::GetRoll() const {
    return ambi_rotator_get_roll(module_);
}

float TransformerRotatorImpl::SetNonOmniGain(float gain) {
    // Read before the write, so the caller gets the gain that was in force and can restore it
    // later.
    const float previous = ambi_rotator_get_non_omni_gain(module_);
    if (gain != previous) ambi_rotator_set_non_omni_gain(module_, gain);
    return previous;
}

float TransformerRotatorImpl::GetNonOmniGain() const {
    return ambi_rotator_get_non_omni_gain(module_);
}

void TransformerRotatorImpl::Reconfigure() {
    // Leaves the mark set for an unusable order, so a later order within range is still picked up.
    if (state_.order < 1 || state_.order > kMaxOrder) return;
    const int nSH = ChannelCountFromOrder(state_.order);
    // The module writes every output of a frame before it reads any.
    adapter_.Configure(nSH, nSH, ambi_rotator_get_frame_size(module_), BlockAdapter::FrameOutputs::kHostWhenWhole);
    // Cleared only after Configure has returned: if that throws, the node stays marked and the
    // setup starts again from the settings.
    state_.reconfigure = false;

    // The rate call resets the module to the quaternion; the angles set before win over it again.
    const float yaw = ambi_rotator_get_yaw(module_);
    const float pitch = ambi_rotator_get_pitch(module_);
    const float roll = ambi_rotator_get_roll(module_);
    ambi_rotator_set_order(module_, state_.order);
    ambi_rotator_set_norm(module_, AmbiFormatSetting::kNormSn3d);
    ambi_rotator_set_sample_rate(module_, state_.sampleRate);
    // Set without the comparison SetYawPitchRoll makes, so the module's setters run even when an
    // angle has kept its value.
    ambi_rotator_set_yaw(module_, yaw);
    ambi_rotator_set_pitch(module_, pitch);
    ambi_rotator_set_roll(module_, roll);
}

// Checks nothing itself, so the channel counts have to fit the order that Reconfigure gave the
// module.
void TransformerRotatorImpl::ProcessFrame(const float* const* in, float* const* out, int nIn, int nOut) {
    ambi_rotator_process_frame(module_, in, out, nIn, nOut);
}

}  // namespace ambisonics

/*
 * Turns ambisonic input into two ear signals through a binaural module, which holds the angles and
 * design options that this class forwards. Reconfigure gives the module its order, rate and
 * default options, sizes the adapter and then resets. ModuleNeedsInit, RebuildModule,
 * ResetFilterbank and ProcessFrame are private hooks for the base class, a friend; the option
 * setters only pass values on and start no rebuild themselves.
 */
#include "nodes/decoder_binaural.h"

#include "modules/binaural/ambi_bin.h"

namespace ambisonics {

namespace {

constexpr float kEarAzimuthDeg = 30.0f;

}  // namespace

DecoderBinauralImpl::DecoderBinauralImpl() {
    ambi_bin_alloc(&module_);
}

DecoderBinauralImpl::~DecoderBinauralImpl() {
    ambi_bin_release(&module_);
}

// The frame size is added because the adapter holds one frame between input and output.
int DecoderBinauralImpl::GetLatency() const {
    return ambi_bin_get_processing_delay() + ambi_bin_get_frame_size();
}

float DecoderBinauralImpl::GetAzimuth(int index) const {
    // Positive azimuth is to the left, matching the output order of left, then right.
    if (index == 0) return kEarAzimuthDeg;
    if (index == 1) return -kEarAzimuthDeg;
    return 0.0f;
}

void DecoderBinauralImpl::Reconfigure() {
    const int order = state_.order;
    // A refused order leaves the flag and the module untouched. Order 0 is turned away here
    // although ChannelCountFromOrder accepts it.
    if (order < 1 || order > kMaxOrder) return;
    const int nSH = ChannelCountFromOrder(order);
    state_.reconfigure = false;

    ambi_bin_set_input_order(module_, order);
    ambi_bin_set_norm(module_, 2);
    ambi_bin_set_use_builtin_hrirs(module_, 1);
    // This call and the next replace any method and pre-processing chosen earlier, so a caller who
    // wants others must set them again after a reconfiguration. Max-rE, diffuse matching and
    // truncation EQ are not set here.
    ambi_bin_set_dec_method(module_, BINAURAL_METHOD_LS);
    ambi_bin_set_hrir_preprocessing(module_, HRTF_PREP_BOTH);
    ambi_bin_set_enable_rotation(module_, 1);
    ambi_bin_set_loudness_normalisation(module_, 1);
    ambi_bin_set_sample_rate(module_, state_.sampleRate);

    adapter_.Configure(nSH, 2, ambi_bin_get_frame_size());
    // Comes last, when the module has its settings and the adapter its new queues.
    Reset();
}

bool DecoderBinauralImpl::ModuleNeedsInit() const {
    return ambi_bin_get_init_status(module_) == INIT_STATUS_NEEDS_INIT;
}

void DecoderBinauralImpl::RebuildModule() {
    ambi_bin_rebuild(module_);
}

void DecoderBinauralImpl::ResetFilterbank() {
    ambi_bin_reset_filterbank(module_);
}

void DecoderBinauralImpl::ProcessFrame(const float* const* in, float* const* out, int nIn, int nOut) {
    ambi_bin_process_frame(module_, in, out, nIn, nOut, ambi_bin_get_frame_size());
}

void DecoderBinauralImpl::SetYawPitchRoll(float yaw, float pitch, float roll) {
    // The exact comparison spares the module a repeated angle. A NaN differs from every value, so
    // it passes this test and is left to the module's setter.
    if (yaw != ambi_bin_get_yaw(module_)) ambi_bin_set_yaw(module_, yaw);
    if (pitch != ambi_bin_get_pitch(module_)) ambi_bin_set_pitch(module_, pitch);
    if (roll != ambi_bin_get_roll(module_)) ambi_bin_set_roll(module_, roll);
}

float DecoderBinauralImpl::GetYaw() const {
    return ambi_bin_get_yaw(module_);
}
float DecoderBinauralImpl::GetPitch() const {
    return ambi_bin_get_pitch(module_);
}
float DecoderBinauralImpl::GetRoll() const {
    return ambi_bin_get_roll(module_);
}

void DecoderBinauralImpl::SetMaxrE(bool on) {
    // While module_ is null, the option setters drop the value and their getters report off or 0.
    if (module_) ambi_bin_set_max_re(module_, on ? 1 : 0);
}
bool DecoderBinauralImpl::GetMaxrE() const {
    return module_ && ambi_bin_get_max_re(module_) != 0;
}

void DecoderBinauralImpl::SetDiffuseMatching(bool on) {
    if (module_) ambi_bin_set_diffuse_matching(module_, on ? 1 : 0);
}
bool DecoderBinauralImpl::GetDiffuseMatching() const {
    return module_ && ambi_bin_get_diffuse_matching(module_) != 0;
}

void DecoderBinauralImpl::SetTruncationEQ(bool on) {
    if (module_) ambi_bin_set_truncation_eq(module_, on ? 1 : 0);
}
bool DecoderBinauralImpl::GetTruncationEQ() const {
    return module_ && ambi_bin_get_truncation_eq(module_) != 0;
}

void DecoderBinauralImpl::SetPreprocessing(int mode) {
    // The mode is an offset from HRTF_PREP_NONE, so 0 means no pre-processing. A mode outside 0 to
    // 3 is dropped and the current one stays.
    if (module_ && mode >= 0 && mode <= 3) ambi_bin_set_hrir_preprocessing(module_, mode + HRTF_PREP_NONE);
}
int DecoderBinauralImpl::GetPreprocessing() const {
    if (!module_) return 0;
    const int mode = ambi_bin_get_hrir_preprocessing(module_);
    // HRTF_PREP_NONE gives 0 on either branch, and a value outside the range also reads as 0.
    return mode >= HRTF_PREP_DIFFUSE_EQ && mode <= HRTF_PREP_BOTH ? mode - HRTF_PREP_NONE : 0;
}

void DecoderBinauralImpl::SetDecodingMethod(int method) {
    // Method 0 is plain least squares; method 2 is passed on as BINAURAL_METHOD_LS + 2, and the
    // getter subtracts the same base. A method outside 0 to 4 changes nothing.
    if (module_ && method >= 0 && method <= 4) ambi_bin_set_dec_method(module_, method + BINAURAL_METHOD_LS);
}
int DecoderBinauralImpl::GetDecodingMethod() const {
    if (!module_) return 0;
    const int method = ambi_bin_get_dec_method(module_);
    return method >= BINAURAL_METHOD_LS_DIFFUSE_EQ && method <= BINAURAL_METHOD_MAGLS ? method - BINAURAL_METHOD_LS : 0;
}

}  // namespace ambisonics

/*
 * Decodes ambisonic frames to loudspeakers with a broadband module and, when asked, mixes the
 * loudspeakers the module has beyond the delivered outputs back into them through a decorrelator.
 * Reconfigure sets up the module, derives surplus_ and sizes the buffers, and ProcessFrame relies
 * on all of that. Without a surplus the module writes straight into the output buffers. With one,
 * RouteSurplus gathers two module frames for each decorrelator frame and adds the previous result,
 * while half_ carries the position between calls.
 */
#include "nodes/decoder_single.h"

#include <algorithm>
#include <array>

#include "modules/decoding/ambi_dec_single.h"
#include "modules/decoding/ambi_decor.h"
#include "modules/decoding/loudspeaker_designs.h"
#include "nodes/broadband_layout.h"
#include "nodes/spectral_fixed_decoders.h"
#include "spatial/direction_presets.h"

namespace ambisonics {

namespace {

constexpr int kSn3dNorm = 2;
constexpr int kMethodCount = 5;
constexpr int kCustomMethod = 4;
constexpr int kFixedMatrixLayout = 4101;
constexpr int kFixedMatrixOrder = 2;
// The names reach further than kMethodCount: index 4 is Custom_01, and 5 to 11 still have a name
// although GetMethodCount reports 5.
constexpr std::array<const char*, 12> kMethodNames = {"SAD",       "MMD",       "EPAD",      "AllRAD",
                                                      "Custom_01", "Custom_02", "Custom_03", "Custom_04",
                                                      "Custom_05", "Custom_06", "Custom_07", "Custom_08"};
// The node's methods 0..3 in the module's codes.
constexpr std::array<int, 4> kModuleMethods = {SPK_METHOD_SAD, SPK_METHOD_MMD, SPK_METHOD_EPAD, SPK_METHOD_ALLRAD};

}  // namespace

DecoderSingle::DecoderSingle() {
    ambi_dec_single_alloc(&module_);
}

DecoderSingle::~DecoderSingle() {
    ambi_decor_release(&decorrelator_);
    ambi_dec_single_release(&module_);
}

int DecoderSingle::GetLatency() const {
    return ambi_dec_single_get_processing_delay(module_) + ambi_dec_single_get_frame_size(module_);
}

// The bound is the module's count, which can exceed the delivered outputs, so surplus loudspeakers
// can be moved and read too.
bool DecoderSingle::IsLoudspeaker(int index) const {
    return index >= 0 && index < ambi_dec_single_get_num_loudspeakers(module_);
}

void DecoderSingle::SetDirection(int index, float azimuth, float elevation, float) {
    if (!IsLoudspeaker(index)) return;
    ambi_dec_single_set_loudspeaker_azi(module_, index, azimuth);
    ambi_dec_single_set_loudspeaker_elev(module_, index, elevation);
}

float DecoderSingle::GetAzimuth(int index) const {
    return IsLoudspeaker(index) ? ambi_dec_single_get_loudspeaker_azi(module_, index) : 0.0f;
}

float DecoderSingle::GetElevation(int index) const {
    return IsLoudspeaker(index) ? ambi_dec_single_get_loudspeaker_elev(module_, index) : 0.0f;
}

void DecoderSingle::SetMethod(int method) {
    state_.Store(method_, method);
}

int DecoderSingle::GetMethodCount() const {
    return kMethodCount;
}

const char* DecoderSingle::GetMethodName(int method) const {
    return method >= 0 && method < static_cast<int>(kMethodNames.size()) ? kMethodNames[method] : nullptr;
}

void DecoderSingle::SetMaxrE(bool on) {
    ambi_dec_single_set_max_re(module_, on ? 1 : 0);
}

bool DecoderSingle::GetMaxrE() const {
    return ambi_dec_single_get_max_re(module_) != 0;
}

void DecoderSingle::SetExtraOutputsEnabled(bool on) {
    state_.Store(surplusSwitch_, on);
}

void DecoderSingle::Reconfigure() {
    if (!SettingsUsable()) return;
    state_.reconfigure = false;
    const int n = std::min(ambi_dec_single_get_max_num_loudspeakers(module_), GetChannelCount());
    ambi_dec_single_set_order(module_, state_.order);
    ambi_dec_single_set_norm(module_, kSn3dNorm);
    ambi_dec_single_set_input_scaling(module_, 0);
    // The 24-point preset gives starting directions and n the starting count; ApplyBroadbandLayout
    // can replace both afterwards. Directions set by SetDirection are lost here.
    ambi_dec_single_load_preset(module_, PRESET_TDESIGN_24);
    ambi_dec_single_set_num_loudspeakers(module_, n);
    // Method 4 and other values make no call here, so the module's method is not set; value 4
    // matters only at the matrix test further down.
    if (method_ >= 0 && method_ < static_cast<int>(kModuleMethods.size()))
        ambi_dec_single_set_dec_method(module_, kModuleMethods[method_]);
    struct Setters {
        ambi_dec_single_state* m;
        void load_preset(int id) { ambi_dec_single_load_preset(m, id); }
        void set_count(int count) { ambi_dec_single_set_num_loudspeakers(m, count); }
        void set_direction(int l, float az, float el) {
            ambi_dec_single_set_loudspeaker_azi(m, l, az);
            ambi_dec_single_set_loudspeaker_elev(m, l, el);
        }
    };
    ApplyBroadbandLayout(state_.layout, Setters{module_});
    if (method_ == kCustomMethod && state_.layout == kFixedMatrixLayout && state_.order == kFixedMatrixOrder)
        ambi_dec_single_set_custom_decoder(module_, fixed_decoder_5ls_o2.data());
    // Must follow the layout, which settles the module's count: 8 module loudspeakers for 5
    // outputs give a surplus of 3. Zero or a negative difference means no routing.
    surplus_ = surplusSwitch_ ? ambi_dec_single_get_num_loudspeakers(module_) - n : 0;
    ambi_dec_single_set_sample_rate(module_, state_.sampleRate);
    ConfigureSurplus(n);
    adapter_.Configure(ChannelCountFromOrder(state_.order), n, ambi_dec_single_get_frame_size(module_));
}

void DecoderSingle::ConfigureSurplus(int delivered) {
    const int frame = ambi_dec_single_get_frame_size(module_);
    const int decorFrame = ambi_decor_get_frame_size();
    moduleOut_.assign(delivered + surplus_, nullptr);
    if (surplus_ <= 0) {
        ambi_decor_release(&decorrelator_);
        surplusFrames_.clear();
        return;
    }
    if (!decorrelator_) ambi_decor_alloc(&decorrelator_);
    ambi_decor_set_sample_rate(decorrelator_, state_.sampleRate);
    ambi_decor_set_num_loudspeakers(decorrelator_, delivered);
    ambi_decor_set_num_sources(decorrelator_, surplus_);
    ambi_decor_rebuild(decorrelator_);
    // The pointers set below go into these vectors, so the sizing has to come first. A zeroed
    // decorOut_ makes the first two frames add silence.
    surplusFrames_.assign(static_cast<std::size_t>(surplus_) * frame, 0.0f);
    decorIn_.assign(static_cast<std::size_t>(surplus_) * decorFrame, 0.0f);
    decorOut_.assign(static_cast<std::size_t>(delivered) * decorFrame, 0.0f);
    decorInPtrs_.resize(surplus_);
    decorOutPtrs_.resize(delivered);
    for (int s = 0; s < surplus_; ++s) {
        moduleOut_[delivered + s] = surplusFrames_.data() + static_cast<std::size_t>(s) * frame;
        decorInPtrs_[s] = decorIn_.data() + static_cast<std::size_t>(s) * decorFrame;
    }
    for (int k = 0; k < delivered; ++k) decorOutPtrs_[k] = decorOut_.data() + static_cast<std::size_t>(k) * decorFrame;
    half_ = 0;
}

void DecoderSingle::ProcessFrame(const float* const* in, float* const* out, int nIn, int nOut) {
    if (surplus_ <= 0) {
        ambi_dec_single_process_frame(module_, in, out, nIn, nOut);
        return;
    }
    // The output pointers may differ from call to call, so they are copied in each time. nOut has
    // to equal the delivered count given to ConfigureSurplus; a larger one would overwrite the
    // surplus pointers.
    std::copy_n(out, nOut, moduleOut_.begin());
    ambi_dec_single_process_frame(module_, in, moduleOut_.data(), nIn, nOut + surplus_);
    RouteSurplus(out, nOut);
}

// Works on one half of a decorrelator frame per call. With 64-sample frames, half_ 0 uses offset 0
// and half_ 1 offset 64; after the second the decorrelator runs, and the next two calls play its
// 128 samples. A surplus sample thus waits 128 samples on top of the decorrelator's own delay.
void DecoderSingle::RouteSurplus(float* const* out, int nOut) {
    const int frame = ambi_dec_single_get_frame_size(module_);
    const int decorFrame = ambi_decor_get_frame_size();
    const std::size_t offset = static_cast<std::size_t>(half_) * frame;
    // The decorrelated surplus of the last whole decorrelator frame goes into this frame's outputs.
    for (int k = 0; k < nOut; ++k) {
        const float* d = decorOutPtrs_[k] + offset;
        std::transform(out[k], out[k] + frame, d, out[k], std::plus<>());
    }
    for (int s = 0; s < surplus_; ++s)
        std::copy_n(surplusFrames_.data() + static_cast<std::size_t>(s) * frame, frame,
                    decorIn_.data() + static_cast<std::size_t>(s) * decorFrame + offset);
    // The decorrelator overwrites decorOut_, so it runs only after both halves have been added to
    // the outputs; run before the loop above, it would replace the second half unheard.
    half_ ^= 1;
    if (half_ == 0)
        ambi_decor_process_frame(decorrelator_, decorInPtrs_.data(), decorOutPtrs_.data(), surplus_, nOut, 0);
}

}  // namespace ambisonics

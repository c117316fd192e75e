/*
 * Drives an ambisonic upmixing module through the frame adapter of its base class. The constructor
 * only allocates the module; orders, rate and normalisation reach it in Reconfigure, which must
 * succeed before ProcessFrame has a usable setup.
 */
#include "nodes/transformer_upmix.h"

#include "modules/common/ambi_format_setting.h"
#include "modules/scene/ambi_upmix.h"

namespace ambisonics {

TransformerUpmix::TransformerUpmix() {
    ambi_upmix_alloc(&module_);
}

TransformerUpmix::~TransformerUpmix() {
    ambi_upmix_release(&module_);
}

int TransformerUpmix::GetLatency() const {
    // The module's own delay plus one frame collected before it can run: 1664 + 128 = 1792
    // samples.
    return ambi_upmix_get_processing_delay(module_) + ambi_upmix_get_frame_size(module_);
}

void TransformerUpmix::Reconfigure() {
    const int orderOut = state_.order;
    // Leaves the reconfigure flag untouched on an unusable pair of orders; inputOrder_ starts at
    // -1, so this holds until SetInputOrder is called.
    if (orderOut < 1 || orderOut > kMaxOrder || inputOrder_ < 1 || inputOrder_ > orderOut) return;
    adapter_.Configure(ChannelCountFromOrder(inputOrder_), ChannelCountFromOrder(orderOut),
                       ambi_upmix_get_frame_size(module_));
    ambi_upmix_set_input_order(module_, inputOrder_);
    ambi_upmix_set_output_order(module_, orderOut);
    ambi_upmix_set_norm(module_, AmbiFormatSetting::kNormSn3d);
    ambi_upmix_set_sample_rate(module_, static_cast<float>(state_.sampleRate));
    state_.reconfigure = false;
    adapter_.Reset();
}

void TransformerUpmix::ProcessFrame(const float* const* in, float* const* out, int nIn, int nOut) {
    ambi_upmix_process_frame(module_, in, out, nIn, nOut);
}

}  // namespace ambisonics

/*
 * Feeds the first ambisonic channel to a decorrelator module, which writes the loudspeaker
 * outputs. Reset applies pending settings through Reconfigure, or else just sets the sample rate
 * again, and then resets the frame adapter. FramedNode calls ProcessFrame with the frames.
 */
#include "nodes/decoder_omni.h"

#include <algorithm>

#include "modules/decoding/ambi_decor.h"

namespace ambisonics {

DecoderOmniImpl::DecoderOmniImpl() {
    ambi_decor_alloc(&module_);
}

DecoderOmniImpl::~DecoderOmniImpl() {
    ambi_decor_release(&module_);
}

int DecoderOmniImpl::GetLatency() const {
    return ambi_decor_get_processing_delay() + ambi_decor_get_frame_size();
}

void DecoderOmniImpl::Reset() {
    if (state_.reconfigure)
        state_.Reconfiguring([this] { Reconfigure(); });
    else
        ambi_decor_set_sample_rate(module_, state_.sampleRate);
    adapter_.Reset();
}

void DecoderOmniImpl::SetOption(int, bool) {}

bool DecoderOmniImpl::GetOption(int) const {
    return false;
}

void DecoderOmniImpl::Reconfigure() {
    // Returning here leaves the flag set, so a later Reset tries again once the settings are
    // usable.
    if (!SettingsUsable()) return;
    state_.reconfigure = false;
    const int n = std::min(ambi_decor_get_max_num_loudspeakers(), GetChannelCount());
    adapter_.Configure(ChannelCountFromOrder(state_.order), n, ambi_decor_get_frame_size());
    ambi_decor_set_num_sources(module_, 1);
    ambi_decor_set_num_loudspeakers(module_, n);
    ambi_decor_set_sample_rate(module_, state_.sampleRate);
    ambi_decor_rebuild(module_);
}

void DecoderOmniImpl::ProcessFrame(const float* const* in, float* const* out, int nIn, int nOut) {
    ambi_decor_process_frame(module_, in, out, nIn, nOut, 0);  // input 0, the omnidirectional channel
}

}  // namespace ambisonics

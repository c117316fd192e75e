/*
 * Passes ambisonic channels through a gain ramp by copying, adding or scaling in place, or only
 * moves the ramp on when the caller can read the input directly. The paths share ramp_ and bracket
 * its run with Begin and End, which carry the gain from block to block through the caller's state.
 * There is nothing to rebuild, so the reconfigure mark is merely cleared.
 */
#include "nodes/transformer_bypass.h"

#include <algorithm>

namespace ambisonics {

void TransformerBypass::Reset() {
    if (state_.order > 0) state_.reconfigure = false;
}

void TransformerBypass::Reconfigure() {
    Reset();
}

bool TransformerBypass::ProcessWithGain(float* const* out, const float* const* in, int frames, float gain,
                                        float* gainState) {
    if (frames == 0) return true;
    if (frames < 0 || !out || !in) return false;
    // Compares the pointer arrays, not the channel buffers they name. Without this branch,
    // accumulating a bus onto itself would double it at gain 1.
    if (static_cast<const void*>(out) == static_cast<const void*>(in))
        return ProcessInPlaceWithGain(out, frames, gain, gainState);
    if (!OrderUsable()) return false;
    if (state_.order > 0) state_.reconfigure = false;
    // Begin changes the ramp, so it comes after the checks: a refused block leaves both the ramp
    // and the caller's state as they were.
    ramp_.Begin(gain, gainState);
    if (state_.accumulate)
        ramp_.AccumulateMultichannel(out, in, ChannelCount(), frames, 0, 0);
    else
        ramp_.CopyMultichannel(out, in, ChannelCount(), frames, 0, 0);
    ramp_.End(gainState);
    return true;
}

bool TransformerBypass::ProcessInPlaceWithGain(float* const* buffers, int frames, float gain, float* gainState) {
    if (frames == 0) return true;
    if (frames < 0 || !buffers || !OrderUsable()) return false;
    ramp_.Begin(gain, gainState);
    if (!state_.accumulate) ramp_.ScaleInPlaceMultichannel(buffers, ChannelCount(), frames, 0);
    ramp_.End(gainState);
    return true;
}

bool TransformerBypass::Process(float* const* out, const float* const* in, int frames) {
    return ProcessWithGain(out, in, frames, 1.0f, nullptr);
}

bool TransformerBypass::ProcessInPlace(float* const* buffers, int frames) {
    return ProcessInPlaceWithGain(buffers, frames, 1.0f, nullptr);
}

bool TransformerBypass::PassesUnchanged(const float* const* in, int frames, float gain, float* gainState) {
    if (frames <= 0 || !in || state_.accumulate || !OrderUsable()) return false;
    // Gain and state must both be exactly 1, or the ramp would alter samples. A NaN gain also
    // compares unequal and is refused.
    if (gain != 1.0f || (gainState && *gainState != 1.0f)) return false;
    if (std::find(in, in + ChannelCount(), nullptr) != in + ChannelCount()) return false;  // it would write zeros
    if (state_.order > 0) state_.reconfigure = false;
    ramp_.Begin(gain, gainState);
    // The gain already rests on its target, so only the phase moves: from phase 3, 512 frames give
    // (3 + 512) % 5 = 0, just as the copy would have left it.
    ramp_.Advance(frames);
    ramp_.End(gainState);
    return true;
}

}  // namespace ambisonics

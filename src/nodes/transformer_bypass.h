#pragma once

#include "nodes/gain_ramp.h"
#include "nodes/node_state.h"
#include "orbelane/Nodes.h"

namespace ambisonics {

/// Passes the (order + 1)^2 channels of its order through the gain ramp, with no delay. Orders 0 to 7; with
/// any other order (or none set) its blocks return false.
class TransformerBypass final : public OutputNodeSettings<Transformer> {
public:
    int GetLatency() const override { return 0; }
    void Reset() override;

    /// With accumulate on, the buffers already hold the signal and are left alone.
    bool ProcessInPlaceWithGain(float* const* buffers, int frames, float gain, float* gainState) override;
    bool ProcessInPlace(float* const* buffers, int frames) override;
    bool ProcessWithGain(float* const* out, const float* const* in, int frames, float gain, float* gainState) override;
    bool Process(float* const* out, const float* const* in, int frames) override;

    /// When ProcessWithGain(out, in, frames, gain, gainState) would copy the channels of `in` unchanged (the
    /// gain holds at 1 over the block and no channel is missing), does everything else that it does, the ramp's
    /// steps included, and returns true: the caller may read `in` in place of the copy. Otherwise changes
    /// nothing and returns false. With accumulate on it never applies.
    bool PassesUnchanged(const float* const* in, int frames, float gain, float* gainState);

    /// Does what Reset does; nothing calls it.
    void Reconfigure();

private:
    bool OrderUsable() const { return state_.order >= 0 && state_.order <= 7; }
    int ChannelCount() const { return (state_.order + 1) * (state_.order + 1); }

    GainRamp ramp_;
};

}  // namespace ambisonics

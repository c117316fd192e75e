#pragma once

#include "nodes/framed_node.h"
#include "nodes/gain_ramp.h"
#include "orbelane/Nodes.h"

namespace ambisonics {

/// Passes the (order + 1)^2 channels of its order through the gain ramp, with no delay. Orders 0 to 7; with
/// any other order (or none set) its blocks return false.
class TransformerBypass final : public Transformer {
public:
    void SetOrder(int order) override { state_.Store(state_.order, order); }
    /// A rate outside 1 to kMaxSampleRateHz is refused and changes nothing; the bypass does not use it.
    void SetSampleRate(int rate) override {
        if (SampleRateUsable(rate)) state_.Store(state_.sampleRate, rate);
    }
    int GetOrder() const override { return state_.order; }
    int GetSampleRate() const override { return state_.sampleRate; }
    int GetLatency() const override { return 0; }
    void Reset() override;

    void SetAccumulate(bool on) override { state_.accumulate = on; }
    bool GetAccumulate() const override { return state_.accumulate; }
    /// With accumulate on, the buffers already hold the signal and are left alone.
    bool ProcessInPlaceWithGain(float* const* buffers, int frames, float gain, float* gainState) override;
    bool ProcessInPlace(float* const* buffers, int frames) override;
    bool ProcessWithGain(float* const* out, const float* const* in, int frames, float gain, float* gainState) override;
    bool Process(float* const* out, const float* const* in, int frames) override;

    /// Does what Reset does; nothing calls it.
    void Reconfigure();

private:
    bool OrderUsable() const { return state_.order >= 0 && state_.order <= 7; }
    int ChannelCount() const { return (state_.order + 1) * (state_.order + 1); }

    NodeState state_;
    GainRamp ramp_;
};

}  // namespace ambisonics

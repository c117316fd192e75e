#pragma once

#include "nodes/block_adapter.h"
#include "nodes/channel_counts.h"
#include "orbelane/Nodes.h"
#include "platform/float_mode.h"

namespace ambisonics {

/// The settings every node with a block adapter carries. Setters store the value and mark the node when it
/// changed; the node reconfigures in its next reset or block.
struct NodeState {
    int order = -1;
    int sampleRate = 48000;
    LayoutCode layout = 0;
    bool accumulate = false;
    bool reconfigure = true;

    template <typename T>
    void Store(T& field, T value) {
        if (field == value) return;
        field = value;
        reconfigure = true;
    }

    /// Runs a reconfiguration. One that runs out of memory leaves the node marked, so that the next reset or
    /// block starts it again from the settings rather than run on what it half built.
    template <typename Steps>
    void Reconfiguring(Steps&& steps) {
        try {
            steps();
        } catch (...) {
            reconfigure = true;
            throw;
        }
    }
};

/// The slots that every encoder and decoder node shares, over a BlockAdapter. `Interface` is Encoder or
/// Decoder; `Derived` supplies
///   void Reconfigure();  // leaves state_.reconfigure set when it cannot take the settings, else clears it
///                        // and configures adapter_ and its module
///   void ProcessFrame(const float* const* in, float* const* out, int nIn, int nOut);
/// and the slots of its own (latency, directions).
template <class Interface, class Derived>
class FramedNode : public Interface {
public:
    void SetOrder(int order) override { state_.Store(state_.order, order); }
    /// A rate outside 1 to kMaxSampleRateHz is refused and changes nothing.
    void SetSampleRate(int rate) override {
        if (SampleRateUsable(rate)) state_.Store(state_.sampleRate, rate);
    }
    int GetOrder() const override { return state_.order; }
    int GetSampleRate() const override { return state_.sampleRate; }

    void Reset() override {
        if (state_.reconfigure) Reconfigure();
        adapter_.Reset();
    }

    void SetLayout(LayoutCode layout) override { state_.Store(state_.layout, layout); }
    LayoutCode GetLayout() const override { return state_.layout; }
    int GetChannelCount() const override { return GetLayoutChannelCount(state_.layout); }

    void SetAccumulate(bool on) override { state_.accumulate = on; }
    bool GetAccumulate() const override { return state_.accumulate; }

    bool ProcessWithGain(float* const* out, const float* const* in, int frames, float gain, float* gainState) override {
        if (frames == 0) return true;
        if (frames < 0 || !out || !in) return false;
        platform::ScopedFlushDenormals flush;
        if (state_.reconfigure) Reconfigure();
        // A node never runs on queues of an earlier configuration while a newer one is pending.
        if (state_.reconfigure || !adapter_.HasQueues()) return false;
        return adapter_.Run(out, in, frames, gain, gainState, state_.accumulate,
                            [this](const float* const* frameIn, float* const* frameOut, int nIn, int nOut) {
                                self().ProcessFrame(frameIn, frameOut, nIn, nOut);
                            });
    }

    bool Process(float* const* out, const float* const* in, int frames) override {
        return ProcessWithGain(out, in, frames, 1.0f, nullptr);
    }

protected:
    /// True when the settings lie where a node can take them: a positive layout and an order of 1 to 7.
    bool SettingsUsable() const { return state_.layout > 0 && state_.order >= 1 && state_.order <= kMaxOrder; }

    NodeState state_;
    BlockAdapter adapter_;

private:
    Derived& self() { return static_cast<Derived&>(*this); }
    void Reconfigure() {
        state_.Reconfiguring([this] { self().Reconfigure(); });
    }
};

}  // namespace ambisonics

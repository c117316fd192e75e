#pragma once

#include "nodes/block_adapter.h"
#include "nodes/node_state.h"
#include "orbelane/Nodes.h"
#include "platform/float_mode.h"

namespace ambisonics {

/// The slots that every encoder and decoder node shares, over a BlockAdapter. `Interface` is Encoder or
/// Decoder; `Derived` supplies
///   void Reconfigure();  // leaves state_.reconfigure set when it cannot take the settings, else clears it
///                        // and configures adapter_ and its module
///   void ProcessFrame(const float* const* in, float* const* out, int nIn, int nOut);
/// and the slots of its own (latency, directions).
template <class Interface, class Derived>
class FramedNode : public BusNodeSettings<Interface> {
public:
    void Reset() override {
        if (state_.reconfigure) Reconfigure();
        adapter_.Reset();
    }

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

    using NodeSettings<Interface>::state_;
    BlockAdapter adapter_;

private:
    Derived& self() { return static_cast<Derived&>(*this); }
    void Reconfigure() {
        state_.Reconfiguring([this] { self().Reconfigure(); });
    }
};

}  // namespace ambisonics

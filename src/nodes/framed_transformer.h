#pragma once

#include "nodes/block_adapter.h"
#include "nodes/channel_counts.h"
#include "nodes/node_state.h"
#include "orbelane/Nodes.h"
#include "platform/float_mode.h"

namespace ambisonics {

/// The slots that the rotator and upmix transformers share, over a BlockAdapter. `Derived` supplies
///   void Reconfigure();  // leaves state_.reconfigure set when it cannot take the settings, else clears it
///                        // and configures adapter_ and its module
///   void ProcessFrame(const float* const* in, float* const* out, int nIn, int nOut);
/// and its latency. In place, the adapter gathers every input sample of a run before it writes the outputs of
/// that run, so the same buffers serve both sides.
template <class Derived>
class FramedTransformer : public OutputNodeSettings<Transformer> {
public:
    void Reset() override {
        if (state_.reconfigure) state_.Reconfiguring([this] { self().Reconfigure(); });
        adapter_.Reset();
    }

    bool ProcessWithGain(float* const* out, const float* const* in, int frames, float gain, float* gainState) override {
        if (frames == 0) return true;
        if (frames < 0 || !out || !in) return false;
        platform::ScopedFlushDenormals flush;
        if (state_.reconfigure) state_.Reconfiguring([this] { self().Reconfigure(); });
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

    bool ProcessInPlaceWithGain(float* const* buffers, int frames, float gain, float* gainState) override {
        return ProcessWithGain(buffers, buffers, frames, gain, gainState);
    }

    bool ProcessInPlace(float* const* buffers, int frames) override {
        return ProcessInPlaceWithGain(buffers, frames, 1.0f, nullptr);
    }

protected:
    BlockAdapter adapter_;

private:
    Derived& self() { return static_cast<Derived&>(*this); }
};

}  // namespace ambisonics

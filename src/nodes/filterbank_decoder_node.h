#pragma once

#include "nodes/block_adapter.h"
#include "nodes/node_state.h"
#include "orbelane/Nodes.h"
#include "platform/float_mode.h"

namespace ambisonics {

/// The Reset and block slots that the loudspeaker and headphone decoders share, over a BlockAdapter. Their
/// modules run a filterbank and design their decoder lazily: a changed setting marks the module, and the design
/// runs on the thread of the next Reset or block, a block of no frames included. `Derived` supplies
///   void Reconfigure();           // clears state_.reconfigure once it has configured adapter_ and the module
///   bool ModuleNeedsInit() const;
///   void RebuildModule();         // called only while ModuleNeedsInit()
///   void ResetFilterbank();       // forgets the module's past input
///   float* const* FrameOutputs(float* const* out);  // the host buffer of each adapter output, null to drop
///   void ProcessFrame(const float* const* in, float* const* out, int nIn, int nOut);
/// and the slots of its own (latency, layout, directions).
template <class Derived>
class FilterbankDecoderNode : public BusNodeSettings<Decoder> {
public:
    void Reset() override {
        if (state_.reconfigure) Reconfigure();
        if (self().ModuleNeedsInit())
            self().RebuildModule();
        else
            self().ResetFilterbank();
        adapter_.Reset();
    }

    bool ProcessWithGain(float* const* out, const float* const* in, int frames, float gain,
                         GainRampState* gainState) override {
        platform::ScopedFlushDenormals flush;
        if (self().ModuleNeedsInit()) self().RebuildModule();
        if (frames == 0) return true;
        if (frames < 0 || !out || !in) return false;
        if (state_.reconfigure) Reconfigure();
        // A node never runs on queues of an earlier configuration while a newer one is pending.
        if (state_.reconfigure || !adapter_.HasQueues()) return false;
        return adapter_.Run(self().FrameOutputs(out), in, frames, gain, gainState, state_.accumulate,
                            [this](const float* const* frameIn, float* const* frameOut, int nIn, int nOut) {
                                self().ProcessFrame(frameIn, frameOut, nIn, nOut);
                            });
    }

    bool Process(float* const* out, const float* const* in, int frames) override {
        return ProcessWithGain(out, in, frames, 1.0f, nullptr);
    }

protected:
    BlockAdapter adapter_;

private:
    Derived& self() { return static_cast<Derived&>(*this); }
    void Reconfigure() {
        state_.Reconfiguring([this] { self().Reconfigure(); });
    }
};

}  // namespace ambisonics

#pragma once

#include "nodes/channel_counts.h"
#include "nodes/node_state.h"
#include "platform/float_mode.h"

namespace ambisonics {

/// The block handling of both meter nodes. Their modules gather their own frames, so a block goes straight
/// to the module, and there is no output. `Interface` is PowerMapMeter or DOAMeter; `Derived` supplies
///   void Reconfigure();  // leaves state_.reconfigure set when the order is unusable, else clears it first
///                        // and configures the module
///   void Analyse(const float* const* in, int nCh, int frames);
/// and the slots of its own (latency, read-out).
template <class Interface, class Derived>
class MeterNode : public NodeSettings<Interface> {
public:
    void Reset() override {
        if (state_.reconfigure) self().Reconfigure();
    }

    bool Process(const float* const* in, int frames) override {
        if (frames == 0) return true;
        if (!in || frames < 0) return false;
        platform::ScopedFlushDenormals flush;  // a decaying average after the sound stops costs no more than sound
        if (state_.reconfigure) self().Reconfigure();
        self().Analyse(in, ChannelCountFromOrder(state_.order), frames);
        return true;
    }

protected:
    /// True for an order the meters take, 1 to 7.
    bool OrderUsable() const { return state_.order >= 1 && state_.order <= kMaxOrder; }

    using NodeSettings<Interface>::state_;

private:
    Derived& self() { return static_cast<Derived&>(*this); }
};

}  // namespace ambisonics

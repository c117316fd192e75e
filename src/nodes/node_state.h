#pragma once

#include <atomic>

#include "nodes/channel_counts.h"
#include "orbelane/Types.h"

namespace ambisonics {

/// The settings every node carries. Setters store the value and mark the node when it changed; the node
/// reconfigures in its next reset or block. The mark is atomic because a meter's display settings may set it
/// from another thread than the blocks.
struct NodeState {
    int order = -1;
    int sampleRate = 48000;
    LayoutCode layout = 0;
    bool accumulate = false;
    std::atomic<bool> reconfigure{true};

    template <typename T>
    void Store(T& field, T value) {
        if (field == value) return;
        field = value;
        reconfigure = true;
    }

    /// A rate outside 1 to kMaxSampleRateHz is refused and changes nothing.
    void StoreSampleRate(int rate) {
        if (SampleRateUsable(rate)) Store(sampleRate, rate);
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

/// The order and rate slots of every node, over its NodeState. `Interface` is a node interface.
template <class Interface>
class NodeSettings : public Interface {
public:
    void SetOrder(int order) override { state_.Store(state_.order, order); }
    void SetSampleRate(int rate) override { state_.StoreSampleRate(rate); }
    int GetOrder() const override { return state_.order; }
    int GetSampleRate() const override { return state_.sampleRate; }

protected:
    NodeState state_;
};

/// The slots of a node that writes an output bus: NodeSettings with the accumulate flag. `Interface` is
/// Encoder, Decoder or Transformer.
template <class Interface>
class OutputNodeSettings : public NodeSettings<Interface> {
public:
    void SetAccumulate(bool on) override { this->state_.accumulate = on; }
    bool GetAccumulate() const override { return this->state_.accumulate; }
};

/// The slots of a node with a bus of stems or loudspeakers besides its ambisonic one: OutputNodeSettings
/// with the layout. `Interface` is Encoder or Decoder.
template <class Interface>
class BusNodeSettings : public OutputNodeSettings<Interface> {
public:
    void SetLayout(LayoutCode layout) override { this->state_.Store(this->state_.layout, layout); }
    LayoutCode GetLayout() const override { return this->state_.layout; }
    int GetChannelCount() const override { return GetLayoutChannelCount(this->state_.layout); }
};

}  // namespace ambisonics

#pragma once

#include "nodes/framed_node.h"
#include "orbelane/Nodes.h"

struct ambi_decor_state;

namespace ambisonics {

/// Sends a decorrelated copy of the omnidirectional channel to every loudspeaker: 128-sample frames, latency
/// 1664. Directions are ignored. No lock: the caller serialises every call.
class DecoderOmniImpl final : public FramedNode<DecoderOmni, DecoderOmniImpl> {
public:
    DecoderOmniImpl();
    ~DecoderOmniImpl() override;
    DecoderOmniImpl(const DecoderOmniImpl&) = delete;
    DecoderOmniImpl& operator=(const DecoderOmniImpl&) = delete;

    int GetLatency() const override;
    /// Applies pending settings; otherwise restarts the decorrelator's delay lines. Then refills the queues.
    void Reset() override;
    void SetDirection(int, float, float, float) override {}
    float GetAzimuth(int) const override { return 0.0f; }
    float GetElevation(int) const override { return 0.0f; }
    float GetDistance(int) const override { return 1.0f; }

    void SetOption(int option, bool on) override;
    bool GetOption(int option) const override;

    // Called by FramedNode.
    void Reconfigure();
    void ProcessFrame(const float* const* in, float* const* out, int nIn, int nOut);

private:
    ambi_decor_state* module_ = nullptr;
};

}  // namespace ambisonics

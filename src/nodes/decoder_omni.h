#pragma once

#include "nodes/framed_node.h"
#include "orbelane/Nodes.h"

struct ambi_decor_state;

namespace ambisonics {

/// Sends a decorrelated copy of the omnidirectional channel to every loudspeaker: 128-sample frames, latency
/// 1664. Directions are ignored. No lock: the caller serialises every call.
class DecoderOmni final : public FramedNode<Decoder, DecoderOmni> {
public:
    DecoderOmni();
    ~DecoderOmni() override;
    DecoderOmni(const DecoderOmni&) = delete;
    DecoderOmni& operator=(const DecoderOmni&) = delete;

    int GetLatency() const override;
    /// Applies pending settings; otherwise restarts the decorrelator's delay lines. Then refills the queues.
    void Reset() override;
    void SetDirection(int, float, float, float) override {}
    float GetAzimuth(int) const override { return 0.0f; }
    float GetElevation(int) const override { return 0.0f; }
    float GetDistance(int) const override { return 1.0f; }

    /// The node has no options: this changes nothing.
    virtual void SetOption(int option, bool on);
    /// Always false.
    virtual bool GetOption(int option) const;

    // Called by FramedNode.
    void Reconfigure();
    void ProcessFrame(const float* const* in, float* const* out, int nIn, int nOut);

private:
    ambi_decor_state* module_ = nullptr;
};

}  // namespace ambisonics

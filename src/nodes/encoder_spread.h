#pragma once

#include "nodes/framed_node.h"
#include "orbelane/Nodes.h"

struct ambi_enc_spread_state;

namespace ambisonics {

/// Encodes the host's stems as sources with an angular width: a stem of width 0 is a point source, a wider
/// one spreads over the sphere with the energy of a point source. Frames of 64 samples, latency 64.
/// Distances are accepted and ignored.
class EncoderSpread final : public FramedNode<Encoder, EncoderSpread>, public SpreadSource {
public:
    EncoderSpread();
    ~EncoderSpread() override;
    EncoderSpread(const EncoderSpread&) = delete;
    EncoderSpread& operator=(const EncoderSpread&) = delete;

    int GetLatency() const override;
    void SetDirection(int index, float azimuth, float elevation, float distance) override;
    float GetAzimuth(int index) const override;
    float GetElevation(int index) const override;
    /// Always 1.0.
    float GetDistance(int index) const override;

    void SetSpread(int index, float width) override;
    float GetSpread(int index) const override;

    // Called by FramedNode.
    void Reconfigure();
    void ProcessFrame(const float* const* in, float* const* out, int nIn, int nOut);

private:
    bool IsSource(int index) const;

    ambi_enc_spread_state* module_ = nullptr;
};

}  // namespace ambisonics

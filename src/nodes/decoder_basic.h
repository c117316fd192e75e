#pragma once

#include "nodes/framed_node.h"
#include "orbelane/Nodes.h"

struct ambi_dec_basic_state;

namespace ambisonics {

/// Broadband mode-matching loudspeaker decoder with a max-rE switch: 64-sample frames, latency 64.
/// A reconfiguration (order, rate or layout changed) restores the layout's loudspeaker directions and keeps
/// the max-rE choice. No lock: the caller serialises every call.
class DecoderBasic final : public FramedNode<Decoder, DecoderBasic>, public DecoderMaxrE {
public:
    DecoderBasic();
    ~DecoderBasic() override;
    DecoderBasic(const DecoderBasic&) = delete;
    DecoderBasic& operator=(const DecoderBasic&) = delete;

    int GetLatency() const override;
    /// Moves a module loudspeaker until the next reconfiguration; the new matrix fades in over one frame.
    void SetDirection(int index, float azimuth, float elevation, float distance) override;
    float GetAzimuth(int index) const override;
    float GetElevation(int index) const override;
    float GetDistance(int) const override { return 1.0f; }

    void SetMaxrE(bool on) override;
    bool GetMaxrE() const override;

    // Called by FramedNode.
    void Reconfigure();
    void ProcessFrame(const float* const* in, float* const* out, int nIn, int nOut);

private:
    bool IsLoudspeaker(int index) const;

    ambi_dec_basic_state* module_ = nullptr;
};

}  // namespace ambisonics

#pragma once

#include "nodes/framed_transformer.h"
#include "orbelane/Nodes.h"

struct ambi_rotator_state;

namespace ambisonics {

/// Rotates a sound field of order 1 to 7 by yaw, pitch and roll, in 64-sample frames; a new rotation
/// crossfades over one frame. Latency 64 samples. A change of order or rate keeps the rotation and puts the
/// non-omni gain back to 1.
class TransformerRotatorImpl final : public FramedTransformer<TransformerRotatorImpl>,
                                     public Rotation,
                                     public NonOmniGain {
public:
    /// Throws std::bad_alloc when memory is exhausted.
    TransformerRotatorImpl();
    ~TransformerRotatorImpl() override;
    TransformerRotatorImpl(const TransformerRotatorImpl&) = delete;
    TransformerRotatorImpl& operator=(const TransformerRotatorImpl&) = delete;

    int GetLatency() const override;

    /// Degrees; each angle reaches the module only when it differs from the one it holds.
    void SetYawPitchRoll(float yaw, float pitch, float roll) override;
    float GetYaw() const override;
    float GetPitch() const override;
    float GetRoll() const override;

    float SetNonOmniGain(float gain) override;
    float GetNonOmniGain() const override;

    void Reconfigure();
    void ProcessFrame(const float* const* in, float* const* out, int nIn, int nOut);

private:
    ambi_rotator_state* module_ = nullptr;
};

}  // namespace ambisonics

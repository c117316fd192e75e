#pragma once

#include "nodes/block_adapter.h"
#include "nodes/node_state.h"
#include "orbelane/Nodes.h"

struct ambi_bin_state;

namespace ambisonics {

/// The headphone decoder of the decoder codec: a binaural decoder module with head rotation and its design
/// options. Two outputs, left then right, whatever layout is set; latency 1664 samples. No lock: the owner
/// serialises every call but SetYawPitchRoll, which may come from another thread while blocks run (the
/// angles reach the module's next frame). A changed order or rate, or a design option, costs one module
/// rebuild on the thread of the next Reset or block; a reconfiguration puts the method back to least
/// squares and the pre-processing to both corrections.
class DecoderBinauralImpl final : public BusNodeSettings<Decoder>,
                                  public Rotation,
                                  public DecoderMaxrE,
                                  public Binaural {
public:
    DecoderBinauralImpl();
    ~DecoderBinauralImpl() override;

    int GetLatency() const override;
    void Reset() override;

    void SetLayout(LayoutCode) override {}
    LayoutCode GetLayout() const override { return kBinauralLayout; }
    int GetChannelCount() const override { return 2; }
    void SetDirection(int, float, float, float) override {}
    /// The ears as loudspeakers: 30 degrees left and right.
    float GetAzimuth(int index) const override;
    float GetElevation(int) const override { return 0.0f; }
    float GetDistance(int) const override { return 1.0f; }
    bool ProcessWithGain(float* const* out, const float* const* in, int frames, float gain,
                         GainRampState* gainState) override;
    bool Process(float* const* out, const float* const* in, int frames) override;

    /// Degrees; only the angles that differ from the module's reach it. A non-finite angle is ignored.
    void SetYawPitchRoll(float yaw, float pitch, float roll) override;
    float GetYaw() const override;
    float GetPitch() const override;
    float GetRoll() const override;

    void SetMaxrE(bool on) override;
    bool GetMaxrE() const override;

    void SetDiffuseMatching(bool on) override;
    bool GetDiffuseMatching() const override;
    void SetTruncationEQ(bool on) override;
    bool GetTruncationEQ() const override;
    void SetPreprocessing(int mode) override;
    int GetPreprocessing() const override;
    void SetDecodingMethod(int method) override;
    int GetDecodingMethod() const override;

    void Reconfigure();
    ambi_bin_state* Module() const { return module_; }

    static constexpr LayoutCode kBinauralLayout = 4098;

private:
    void RebuildModuleIfDue();

    ambi_bin_state* module_ = nullptr;
    BlockAdapter adapter_;
};

}  // namespace ambisonics

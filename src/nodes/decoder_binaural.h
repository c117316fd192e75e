#pragma once

#include "nodes/filterbank_decoder_node.h"
#include "orbelane/Nodes.h"

struct ambi_bin_state;

namespace ambisonics {

/// The headphone decoder of the decoder codec: a binaural decoder module with head rotation and its design
/// options. Two outputs, left then right, whatever layout is set; latency 1664 samples. No lock: the owner
/// serialises every call but SetYawPitchRoll, which may come from another thread while blocks run (the
/// angles reach the module's next frame). A changed order or rate, or a design option, costs one module
/// rebuild on the thread of the next Reset or block; a reconfiguration puts the method back to least
/// squares and the pre-processing to both corrections.
class DecoderBinauralImpl final : public FilterbankDecoderNode<DecoderBinauralImpl>,
                                  public Rotation,
                                  public DecoderMaxrE,
                                  public Binaural {
public:
    DecoderBinauralImpl();
    ~DecoderBinauralImpl() override;

    int GetLatency() const override;

    void SetLayout(LayoutCode) override {}
    LayoutCode GetLayout() const override { return kBinauralLayout; }
    int GetChannelCount() const override { return 2; }
    void SetDirection(int, float, float, float) override {}
    /// The ears as loudspeakers: 30 degrees left and right.
    float GetAzimuth(int index) const override;
    float GetElevation(int) const override { return 0.0f; }
    float GetDistance(int) const override { return 1.0f; }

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
    friend class FilterbankDecoderNode<DecoderBinauralImpl>;

    bool ModuleNeedsInit() const;
    void RebuildModule();
    void ResetFilterbank();
    float* const* FrameOutputs(float* const* out) { return out; }
    void ProcessFrame(const float* const* in, float* const* out, int nIn, int nOut);

    ambi_bin_state* module_ = nullptr;
};

}  // namespace ambisonics

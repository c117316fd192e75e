#pragma once

#include <vector>

#include "nodes/framed_node.h"
#include "orbelane/Nodes.h"

struct ambi_dec_single_state;
struct ambi_decor_state;

namespace ambisonics {

/// Broadband loudspeaker decoder with a selectable method (0 SAD, 1 MMD, 2 EPAD, 3 AllRAD; 4 brings the
/// built-in matrix of layout 4101 at order 2) and a max-rE switch: 64-sample frames, latency 64. With the
/// surplus switch on, the module loudspeakers that a layout decodes beyond its outputs are decorrelated and
/// added into the delivered outputs; that part arrives 1664 samples after the direct sound (the decorrelator's
/// 1536, and 128 to gather its frames). No lock: the caller serialises every call.
class DecoderSingle final : public FramedNode<Decoder, DecoderSingle>, public DecoderMethod, public DecoderMaxrE {
public:
    DecoderSingle();
    ~DecoderSingle() override;
    DecoderSingle(const DecoderSingle&) = delete;
    DecoderSingle& operator=(const DecoderSingle&) = delete;

    int GetLatency() const override;
    void SetDirection(int index, float azimuth, float elevation, float distance) override;
    float GetAzimuth(int index) const override;
    float GetElevation(int index) const override;
    float GetDistance(int) const override { return 1.0f; }

    /// Any value is stored and reported back; only 0 to 3 change the module's method.
    void SetMethod(int method) override;
    int GetMethod() const override { return method_; }
    int GetMethodCount() const override;
    /// "SAD", "MMD", "EPAD", "AllRAD", "Custom_01" .. "Custom_08" for 0 to 11, else null.
    const char* GetMethodName(int method) const override;

    void SetMaxrE(bool on) override;
    bool GetMaxrE() const override;

    /// Decorrelates the surplus module loudspeakers into the outputs; applied at the next reconfiguration.
    void SetExtraOutputsEnabled(bool on);
    bool GetExtraOutputsEnabled() const { return surplusSwitch_; }

    // Called by FramedNode.
    void Reconfigure();
    void ProcessFrame(const float* const* in, float* const* out, int nIn, int nOut);

private:
    bool IsLoudspeaker(int index) const;
    void ConfigureSurplus(int delivered);
    void RouteSurplus(float* const* out, int nOut);

    int surplus_ = 0;
    bool surplusSwitch_ = false;
    int method_ = 3;
    ambi_dec_single_state* module_ = nullptr;
    ambi_decor_state* decorrelator_ = nullptr;

    // Surplus routing: module outputs beyond the delivered ones, gathered into the decorrelator's frames.
    std::vector<float*> moduleOut_;
    std::vector<float> surplusFrames_;  // [surplus][64]
    std::vector<float> decorIn_;        // [surplus][128]
    std::vector<float> decorOut_;       // [delivered][128]
    std::vector<const float*> decorInPtrs_;
    std::vector<float*> decorOutPtrs_;
    int half_ = 0;  // which 64-sample half of the decorrelator frame this frame fills
};

}  // namespace ambisonics

#pragma once

#include <vector>

#include "nodes/filterbank_decoder_node.h"
#include "nodes/spectral_fixed_decoders.h"
#include "orbelane/Nodes.h"

struct ambi_dec_state;

namespace ambisonics {

/// The loudspeaker decoder of the decoder codec: a spectral decoder module behind a table of layouts, with
/// hand-tuned matrices for a few small layouts and virtual loudspeakers (poles, or the extra loudspeakers of a
/// layout folded into one to three outputs) whose signals are mixed into the real outputs after every frame.
/// Latency 1664 samples. No lock: the owner serialises every call. A rebuild of the module runs on the thread
/// of the next Reset or block.
class DecoderSpectral final : public FilterbankDecoderNode<DecoderSpectral> {
public:
    DecoderSpectral();
    ~DecoderSpectral() override;

    int GetLatency() const override;

    /// Moves a real loudspeaker (index below the real count; others are ignored) until the next
    /// reconfiguration; ignored while the layout uses a hand-tuned matrix. A loudspeaker moved onto a pole
    /// replaces the virtual pole loudspeaker there.
    void SetDirection(int index, float azimuth, float elevation, float distance) override;
    float GetAzimuth(int index) const override;
    float GetElevation(int index) const override;
    float GetDistance(int) const override { return 1.0f; }

    // The parts of the pole handling, public for the node's own tests.
    void AddPoleVirtualSpeakers();
    void AddTopVirtualSpeaker();
    void AddBottomVirtualSpeaker();
    int FindTopVirtualSpeaker() const;
    int FindBottomVirtualSpeaker() const;
    void RemoveTopVirtualSpeaker();
    void RemoveBottomVirtualSpeaker();
    bool HasTopSpeaker() const;
    bool HasBottomSpeaker() const;
    void BuildFoldDownMap();
    void Reconfigure();

    /// Module loudspeakers that are not virtual.
    int RealCount() const;
    const std::vector<FoldEntry>& FoldDownMap() const { return map_; }
    const std::vector<int>& VirtualSpeakers() const { return virtual_; }
    ambi_dec_state* Module() const { return module_; }

private:
    friend class FilterbankDecoderNode<DecoderSpectral>;

    bool ModuleNeedsInit() const;
    void RebuildModule();
    void ResetFilterbank();
    float* const* FrameOutputs(float* const* out);
    void ProcessFrame(const float* const* in, float* const* out, int nIn, int nOut);

    void ApplyLayout(int n);
    void RemoveVirtualSpeaker(int index);
    void AddVirtualSpeaker(float elevation);
    int FindVirtualSpeaker(bool top) const;
    void SetMap(int target, int source, float gain);
    void FoldDown(float* const* frameOut, int nOut) const;

    std::vector<int> virtual_;
    ambi_dec_state* module_ = nullptr;
    std::vector<FoldEntry> map_;  // ordered by source, then target
    bool poleFill_ = false;
    float topPoleGain_ = 1.0f;
    float bottomPoleGain_ = 0.5f;
    std::vector<float> customLow_;
    std::vector<float> customHigh_;
    std::vector<float*> hostOut_;  // the real outputs, then null for the virtual queues
};

}  // namespace ambisonics

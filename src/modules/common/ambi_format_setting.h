#pragma once

#include <span>

// A module's channel order and normalisation at its ambisonic input or output, in the modules' 1-based
// codes, with the rule that FuMa needs first order. Inside, every module works in ACN order with N3D
// harmonics; this setting converts frames at the edges.
class AmbiFormatSetting {
public:
    static constexpr int kOrderAcn = 1;
    static constexpr int kOrderFuma = 2;
    static constexpr int kNormN3d = 1;
    static constexpr int kNormSn3d = 2;
    static constexpr int kNormFuma = 3;

    /// ACN with SN3D.
    AmbiFormatSetting() = default;

    int channel_order() const { return channelOrder_; }
    int normalisation() const { return normalisation_; }

    /// Stores the code; FuMa is refused (the old code kept) unless firstOrder.
    void set_channel_order(int code, bool firstOrder);
    void set_normalisation(int code, bool firstOrder);

    /// After a change of order: unless firstOrder, a FuMa channel order becomes ACN and a FuMa normalisation SN3D.
    void follow_order(bool firstOrder);

    /// Converts a frame float[(order+1)^2][len] in place from this format to ACN/N3D.
    void to_acn_n3d(float* frame, int order, int len) const;

    /// Converts a frame float[(order+1)^2][len] in place from ACN/N3D to this format.
    void from_acn_n3d(float* frame, int order, int len) const;

    /// from_acn_n3d as a routing of rows, for a mix that writes each output channel at once: channel c of the
    /// (order+1)^2 channels in this format is gain[c] times ACN/N3D row source[c], or silence where source[c] is
    /// -1 (rows beyond first order, which FuMa cannot carry). Both spans hold at least (order+1)^2 entries;
    /// order 0..7.
    void from_acn_n3d_routing(int order, std::span<int> source, std::span<float> gain) const;

private:
    int channelOrder_ = kOrderAcn;
    int normalisation_ = kNormSn3d;
};

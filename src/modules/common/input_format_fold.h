#pragma once

// A decoder that reads the host's channels as they are: the conversion of its input to ACN/N3D folded into
// its coefficients once, instead of a pass over every frame.
//
// The conversion scales each channel by a factor of its degree and, for FuMa at first order, permutes the
// three channels of degree 1: x_acn_n3d = C x, with C block diagonal by degree and one non-zero in every
// column. A decoder D of the converted channels is D C of the host's, and since every coefficient of D C is
// one product, decoding with it is exact to float rounding.

#include <array>

#include "modules/common/ambi_format_setting.h"

/// The conversion matrix of an input format, remembered with the format and order it was made for.
/// Allocates nothing; not thread-safe (the module that owns it serialises).
class InputFormatFold {
public:
    static constexpr int kMaxChannels = 64;

    /// True when matrix() was made by update() for this format at this order.
    bool matches(const AmbiFormatSetting& format, int order) const;
    /// Makes C [nSH][nSH] of the format at order N (0 to 7), row-major with row stride nSH = (N + 1)^2.
    void update(const AmbiFormatSetting& format, int order);
    /// Makes matches() false until the next update, as when the decoder it was folded into is designed again.
    void invalidate() { order_ = -1; }
    const float* matrix() const { return matrix_.data(); }

private:
    std::array<float, kMaxChannels * kMaxChannels> matrix_{};
    int order_ = -1;
    int channelOrder_ = 0;
    int normalisation_ = 0;
};

/// out = M^T in over rows of rowLen floats: row j of out mixes the rows of in by column j of M, so that for
/// a decoder stored by channel, in [nSH][rowLen] holding D^T, out holds (D M)^T. nSH = (N + 1)^2; M has row
/// stride ldm and is block diagonal by degree (only its diagonal blocks are read). out must not overlap in.
void apply_by_degree(const float* M, int ldm, int order, const float* in, int rowLen, float* out);

#pragma once

// The butterflies of the lane transform (lane_fft.h), compiled for every instruction set and picked at run
// time. Rows of `stride` floats hold one value of every lane.

#include <cstddef>

namespace simd {

/// Radix-2 decimation-in-time passes of an n-point complex FFT over rows zr, zi [n][stride], whose rows are
/// already in bit-reversed order; tw holds e^(-2 pi i j / n) for j < n / 2 (conjugated when inverse).
void lane_fft_passes(float* zr, float* zi, std::size_t stride, int n, const float* tw_re, const float* tw_im,
                     bool inverse);

}  // namespace simd

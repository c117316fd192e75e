#pragma once

// The butterflies of the lane transform (lane_fft.h), compiled for every instruction set and picked at run
// time. Rows of `stride` floats hold one value of every lane.

#include <cstddef>

namespace simd {

/// Radix-2 decimation-in-time passes of an n-point complex FFT over rows zr, zi [n][stride], whose rows are
/// already in bit-reversed order; tw holds e^(-2 pi i j / n) for j < n / 2 (conjugated when inverse).
void lane_fft_passes(float* zr, float* zi, std::size_t stride, int n, const float* tw_re, const float* tw_im,
                     bool inverse);

/// out[r][lane] = sum over j < n of w[j][r] src[j][r][lane] for `rows` rows: the windowing of the lane
/// filterbank, whose terms are hops of a ring and hops of its window.
void lane_weighted_sum(const float* const* src, const float* const* w, int n, std::size_t rows, std::size_t stride,
                       float* out);

/// out[2 i], out[2 i + 1] = re[i], im[i] for i < n: a row of bands into complex values; and back.
void lane_interleave(const float* re, const float* im, std::size_t n, float* out);
void lane_deinterleave(const float* in, std::size_t n, float* re, float* im);

/// The real-spectrum split of a 2n-point transform from the n-point complex one Z (rows in natural order):
/// X[k] = (Z[k] + conj Z[n-k]) / 2 - i e^(-i pi k / n) (Z[k] - conj Z[n-k]) / 2 for k = 0..n, into re, im
/// [n + 1][stride]; c holds e^(-i pi k / n).
void lane_real_split(const float* zr, const float* zi, const float* c_re, const float* c_im, int n, std::size_t stride,
                     float* re, float* im);

/// The inverse of lane_real_split: Z[k] for k < n into the rows row[k] of zr, zi (bit-reversed order), the
/// imaginary parts of bins 0 and n ignored.
void lane_real_merge(const float* re, const float* im, const float* c_re, const float* c_im, const int* row, int n,
                     std::size_t stride, float* zr, float* zi);

}  // namespace simd

#pragma once

// The kernels of the lane transform and the lane filterbank (lane_fft.h, tfbank_core.h), compiled for every
// instruction set and picked at run time. A row holds one value of every lane, `lanes` floats; rows lie
// `pitch` floats apart where a kernel says so, else `lanes` apart.

#include <cstddef>

namespace simd {

/// Decimation-in-time passes (radix 8 first, then radix 4 and 2) of an n-point complex FFT over the rows
/// zr + r pitch, zi + r pitch (r < n), already in bit-reversed order; tw holds e^(-2 pi i j / n) for
/// j < n / 2 (conjugated when inverse).
void lane_fft_passes(float* zr, float* zi, std::size_t pitch, std::size_t lanes, int n, const float* tw_re,
                     const float* tw_im, bool inverse);

/// Row r of out (row out_rows[r], or r when out_rows is null) = sum over j < n of w[r][j] src[j][r][lane],
/// for `rows` rows: the windowing of the lane filterbank, whose terms are hops of a ring, with the window's
/// taps arranged by row. n is the hops of half a window (analysis) or of a whole one (synthesis), 5 or 10.
void lane_weighted_sum(const float* const* src, const float* w, int n, std::size_t rows, std::size_t lanes, float* out,
                       const int* out_rows);

/// lane_weighted_sum for rows of four lanes, an even number of them: each pair of rows is one vector of
/// eight. w_pairs[p][j] holds the weights of rows 2p and 2p + 1 for term j, each four times:
/// w[2p][j] x 4, w[2p + 1][j] x 4.
void lane_weighted_sum_pairs(const float* const* src, const float* w_pairs, int n, std::size_t rows, float* out,
                             const int* out_rows);

/// out[r pitch + 2 i], out[r pitch + 2 i + 1] = re[r][i], im[r][i] for r < rows, i < n: rows of bands into
/// complex values, each row's run at its own place; and back. The rows are read, or written, up to n rounded
/// up to a multiple of four (the deinterleave puts zeros past n); the runs go no further than their n values.
void lane_interleave(const float* const* re, const float* const* im, std::size_t rows, std::size_t n, float* out,
                     std::size_t pitch);
void lane_deinterleave(const float* in, std::size_t pitch, std::size_t rows, std::size_t n, float* const* re,
                       float* const* im);
/// The same values by channel: out[c pitch + 2 r], out[c pitch + 2 r + 1] = re[r][c], im[r][c] for r < rows,
/// c < count, so that each channel's bands form one run of complex values.
void lane_interleave_by_channel(const float* const* re, const float* const* im, std::size_t rows, int count, float* out,
                                std::size_t pitch);

/// The reverse of lane_interleave_by_channel: re[r][c], im[r][c] = in[c pitch + 2 r], in[c pitch + 2 r + 1]
/// for r < rows, c < count. The rows are written up to count rounded up to a multiple of four, zeros past
/// count; nothing past a channel's run of `rows` values is read.
void lane_deinterleave_by_channel(const float* in, std::size_t pitch, std::size_t rows, int count, float* const* re,
                                  float* const* im);

/// Complex values (pairs of floats) from rows to columns: out[c out_pitch + 2 r], out[c out_pitch + 2 r + 1] =
/// in[r in_pitch + 2 c], in[r in_pitch + 2 c + 1] for r < rows, c < cols. The pitches count floats and are
/// even; nothing past the values named is read or written.
void complex_transpose(const float* in, std::size_t in_pitch, std::size_t rows, std::size_t cols, float* out,
                       std::size_t out_pitch);

/// The real-spectrum split of a 2n-point transform from the n-point complex one Z (rows zr, zi in natural
/// order, `pitch` apart): X[k] = (Z[k] + conj Z[n-k]) - i e^(-i pi k / n) (Z[k] - conj Z[n-k]) for
/// k = 0..n, into re, im [n + 1][lanes]; c holds e^(-i pi k / n). That is the spectrum of the real signal
/// when Z is the transform of half of it: the factor of one half is left to whoever fills the frame, who
/// has a product to fold it into.
void lane_real_split(const float* zr, const float* zi, std::size_t pitch, const float* c_re, const float* c_im, int n,
                     std::size_t lanes, float* re, float* im);

/// The inverse of lane_real_split: Z[k] for k < n into the rows row[k] of zr, zi (`pitch` apart, bit-reversed
/// order), the imaginary parts of bins 0 and n ignored; Z is twice the n-point transform of the spectrum's
/// signal, the factor of one half left to the caller as in the split.
void lane_real_merge(const float* re, const float* im, const float* c_re, const float* c_im, const int* row, int n,
                     std::size_t lanes, float* zr, float* zi, std::size_t pitch);

/// lane_real_merge followed by the first decimation-in-frequency step of the inverse, which leaves two
/// transforms of n / 2 points side by side in rows of 2 lanes: with Z as in lane_real_merge,
/// A[j] = Z[j] + Z[j + n/2] in the first `lanes` of row row[j] and B[j] = (Z[j] - Z[j + n/2]) e^(2 pi i j / n)
/// in the second, for j < n / 2 (row: the bit reversal of n / 2 points). Their inverse transforms are the
/// even and the odd points of Z's.
void lane_real_merge_halves(const float* re, const float* im, const float* c_re, const float* c_im, const int* row,
                            int n, std::size_t lanes, float* zr, float* zi, std::size_t pitch);

/// The half-band split of one bin of the hybrid stage, across hops: re[m], im[m] are the bin's rows in the
/// frames 0, 2, 3, 4 and 6 hops back (m = 0..4). With q = a (x0 - x6) + b (x2 - x4) and the half h = x3 / 2,
/// lower = h + turn i q and upper = h - turn i q, turn being +1 or -1.
void lane_halfband_split(const float* const* re, const float* const* im, float a, float b, float turn,
                         std::size_t lanes, float* lower_re, float* lower_im, float* upper_re, float* upper_im);

/// Transposes between a channel's run of samples and the lanes: rows[i][c] = channels[c][i] for c < count,
/// i < n (gather), or the reverse (scatter). Rows are `lanes` floats apart.
void lane_gather(const float* const* channels, int count, std::size_t n, std::size_t lanes, float* rows);
void lane_scatter(const float* rows, std::size_t lanes, int count, std::size_t n, float* const* channels);

}  // namespace simd

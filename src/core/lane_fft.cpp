#include "core/lane_fft.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/simd/lane_fft_kernels.h"

// The 2N real samples of a lane are packed as N complex values z[n] = x[2n] + i x[2n + 1]; after the N-point
// transform, X[k] = E[k] + e^(-i pi k / N) O[k] with E[k] = (Z[k] + conj Z[N - k]) / 2 and
// O[k] = -i (Z[k] - conj Z[N - k]) / 2. The inverse runs the same steps backwards. The halves are left to the
// products on either side, the windows of the filterbank: the packed frame holds half the signal, and the
// inverse gives 2N times it.
// The butterflies, the split and the merge are vector kernels over whole rows; the real and imaginary rows
// of a point lie side by side, 2 stride apart from the next point's, so that the samples of a frame in
// natural order are the transform's points.
// The inverse in halves: its first decimation-in-frequency step, folded into the merge, leaves the even
// points z[2p] and the odd ones z[2p + 1] as two N / 2-point transforms, which run as one over rows of
// 2 stride lanes, [even | odd]. Point p's real row then holds samples 4p and 4p + 2, its imaginary row
// 4p + 1 and 4p + 3.

namespace {

/// The bit reversal of as many points as `rows` holds, a power of two.
void bit_reverse(std::vector<int>& rows) {
    const int n = static_cast<int>(rows.size());
    int bits = 0;
    while ((1 << bits) < n) ++bits;
    for (int i = 0; i < n; ++i) {
        int r = 0;
        for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
        rows[i] = r;
    }
}

}  // namespace

LaneRealFft::LaneRealFft(int n, std::size_t stride)
    : n_(n),
      stride_(stride),
      bit_reversed_(n),
      packed_rows_(2 * static_cast<std::size_t>(n)),
      tw_re_(n / 2),
      tw_im_(n / 2),
      split_re_(n + 1),
      split_im_(n + 1),
      inverse_in_halves_(stride % 8 == 4 && n >= 4),
      inverse_rows_(2 * static_cast<std::size_t>(n)),
      half_bit_reversed_(n / 2),
      half_tw_re_(n / 4),
      half_tw_im_(n / 4),
      frame_(2 * static_cast<std::size_t>(n) * stride) {
    bit_reverse(bit_reversed_);
    bit_reverse(half_bit_reversed_);
    for (int i = 0; i < 2 * n; ++i) packed_rows_[i] = 2 * bit_reversed_[i / 2] + i % 2;
    for (int i = 0; i < 2 * n; ++i)
        inverse_rows_[i] = inverse_in_halves_ ? (i & ~3) | ((i & 1) << 1) | ((i >> 1) & 1) : i;
    for (int j = 0; j < n / 2; ++j) {
        const double a = -2.0 * std::numbers::pi * j / n;
        tw_re_[j] = static_cast<float>(std::cos(a));
        tw_im_[j] = static_cast<float>(std::sin(a));
    }
    for (int j = 0; j < n / 4; ++j) {
        half_tw_re_[j] = tw_re_[2 * j];
        half_tw_im_[j] = tw_im_[2 * j];
    }
    for (int k = 0; k <= n; ++k) {
        const double a = -std::numbers::pi * k / n;
        split_re_[k] = static_cast<float>(std::cos(a));
        split_im_[k] = static_cast<float>(std::sin(a));
    }
}

void LaneRealFft::forward_packed(float* frame, float* re, float* im) {
    const std::size_t S = stride_;
    simd::lane_fft_passes(frame, frame + S, 2 * S, S, n_, tw_re_.data(), tw_im_.data(), false);
    simd::lane_real_split(frame, frame + S, 2 * S, split_re_.data(), split_im_.data(), n_, S, re, im);
}

void LaneRealFft::inverse_unscaled(const float* re, const float* im, float* frame) {
    const std::size_t S = stride_;
    if (inverse_in_halves_) {
        simd::lane_real_merge_halves(re, im, split_re_.data(), split_im_.data(), half_bit_reversed_.data(), n_, S,
                                     frame, frame + 2 * S, 4 * S);
        simd::lane_fft_passes(frame, frame + 2 * S, 4 * S, 2 * S, n_ / 2, half_tw_re_.data(), half_tw_im_.data(), true);
        return;
    }
    simd::lane_real_merge(re, im, split_re_.data(), split_im_.data(), bit_reversed_.data(), n_, S, frame, frame + S,
                          2 * S);
    simd::lane_fft_passes(frame, frame + S, 2 * S, S, n_, tw_re_.data(), tw_im_.data(), true);
}

void LaneRealFft::forward(const float* x, float* re, float* im) {
    const std::size_t S = stride_;
    for (int i = 0; i < 2 * n_; ++i)
        std::transform(x + static_cast<std::size_t>(i) * S, x + static_cast<std::size_t>(i + 1) * S,
                       frame_.data() + static_cast<std::size_t>(packed_row(i)) * S, [](float v) { return 0.5f * v; });
    forward_packed(frame_.data(), re, im);
}

void LaneRealFft::inverse(const float* re, const float* im, float* x) {
    inverse_unscaled(re, im, frame_.data());
    const float scale = 1.0f / static_cast<float>(2 * n_);
    const std::size_t S = stride_;
    for (int i = 0; i < 2 * n_; ++i) {
        const float* row = frame_.data() + static_cast<std::size_t>(inverse_row(i)) * S;
        std::transform(row, row + S, x + static_cast<std::size_t>(i) * S, [scale](float v) { return v * scale; });
    }
}

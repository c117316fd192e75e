#include "core/lane_fft.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/simd/lane_fft_kernels.h"

// The 2N real samples of a lane are packed as N complex values z[n] = x[2n] + i x[2n + 1]; after the N-point
// transform, X[k] = E[k] + e^(-i pi k / N) O[k] with E[k] = (Z[k] + conj Z[N - k]) / 2 and
// O[k] = -i (Z[k] - conj Z[N - k]) / 2. The inverse runs the same steps backwards.
// The butterflies, the split and the merge are vector kernels over whole rows.

LaneRealFft::LaneRealFft(int n, std::size_t stride)
    : n_(n),
      stride_(stride),
      bit_reversed_(n),
      tw_re_(n / 2),
      tw_im_(n / 2),
      split_re_(n + 1),
      split_im_(n + 1),
      zr_(static_cast<std::size_t>(n) * stride),
      zi_(static_cast<std::size_t>(n) * stride) {
    int bits = 0;
    while ((1 << bits) < n) ++bits;
    for (int i = 0; i < n; ++i) {
        int r = 0;
        for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
        bit_reversed_[i] = r;
    }
    for (int j = 0; j < n / 2; ++j) {
        const double a = -2.0 * std::numbers::pi * j / n;
        tw_re_[j] = static_cast<float>(std::cos(a));
        tw_im_[j] = static_cast<float>(std::sin(a));
    }
    for (int k = 0; k <= n; ++k) {
        const double a = -std::numbers::pi * k / n;
        split_re_[k] = static_cast<float>(std::cos(a));
        split_im_[k] = static_cast<float>(std::sin(a));
    }
}

void LaneRealFft::transform(bool inverse) {
    simd::lane_fft_passes(zr_.data(), zi_.data(), stride_, n_, tw_re_.data(), tw_im_.data(), inverse);
}

void LaneRealFft::forward(const float* x, float* re, float* im) {
    const std::size_t S = stride_;
    for (int i = 0; i < n_; ++i) {
        const float* __restrict even = x + static_cast<std::size_t>(2 * i) * S;
        const float* __restrict odd = even + S;
        const std::size_t row = static_cast<std::size_t>(bit_reversed_[i]) * S;
        std::copy_n(even, S, zr_.data() + row);
        std::copy_n(odd, S, zi_.data() + row);
    }
    transform(false);
    simd::lane_real_split(zr_.data(), zi_.data(), split_re_.data(), split_im_.data(), n_, S, re, im);
}

void LaneRealFft::inverse(const float* re, const float* im, float* x) {
    const std::size_t S = stride_;
    simd::lane_real_merge(re, im, split_re_.data(), split_im_.data(), bit_reversed_.data(), n_, S, zr_.data(),
                          zi_.data());
    transform(true);
    const float scale = 1.0f / static_cast<float>(2 * n_);
    for (int i = 0; i < n_; ++i) {
        const float* __restrict zr = zr_.data() + static_cast<std::size_t>(i) * S;
        const float* __restrict zi = zi_.data() + static_cast<std::size_t>(i) * S;
        float* __restrict even = x + static_cast<std::size_t>(2 * i) * S;
        float* __restrict odd = even + S;
        for (std::size_t lane = 0; lane < S; ++lane) {
            even[lane] = 2.0f * zr[lane] * scale;
            odd[lane] = 2.0f * zi[lane] * scale;
        }
    }
}

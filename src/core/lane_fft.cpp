#include "core/lane_fft.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/simd/lane_fft_kernels.h"

// The 2N real samples of a lane are packed as N complex values z[n] = x[2n] + i x[2n + 1]; after the N-point
// transform, X[k] = E[k] + e^(-i pi k / N) O[k] with E[k] = (Z[k] + conj Z[N - k]) / 2 and
// O[k] = -i (Z[k] - conj Z[N - k]) / 2. The inverse runs the same steps backwards.
// The butterflies are vector kernels; the packing loops over `lane` are plain loops over contiguous floats.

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
    for (int k = 0; k <= n_; ++k) {
        const std::size_t a = static_cast<std::size_t>(k % n_) * S;
        const std::size_t b = static_cast<std::size_t>((n_ - k) % n_) * S;
        const float cr = split_re_[k];
        const float ci = split_im_[k];
        const float* __restrict zar = zr_.data() + a;
        const float* __restrict zai = zi_.data() + a;
        const float* __restrict zbr = zr_.data() + b;
        const float* __restrict zbi = zi_.data() + b;
        float* __restrict xr = re + static_cast<std::size_t>(k) * S;
        float* __restrict xi = im + static_cast<std::size_t>(k) * S;
        for (std::size_t lane = 0; lane < S; ++lane) {
            const float er = 0.5f * (zar[lane] + zbr[lane]);
            const float ei = 0.5f * (zai[lane] - zbi[lane]);
            const float or_ = 0.5f * (zai[lane] + zbi[lane]);  // O = -i (Z[k] - conj Z[N-k]) / 2
            const float oi = -0.5f * (zar[lane] - zbr[lane]);
            xr[lane] = er + cr * or_ - ci * oi;
            xi[lane] = ei + cr * oi + ci * or_;
        }
    }
}

void LaneRealFft::inverse(const float* re, const float* im, float* x) {
    const std::size_t S = stride_;
    for (int k = 0; k < n_; ++k) {
        const float* __restrict ar = re + static_cast<std::size_t>(k) * S;
        const float* __restrict ai = im + static_cast<std::size_t>(k) * S;
        const float* __restrict br = re + static_cast<std::size_t>(n_ - k) * S;
        const float* __restrict bi = im + static_cast<std::size_t>(n_ - k) * S;
        // Bins 0 and N are real: their imaginary parts are ignored.
        const float a_im = k == 0 ? 0.0f : 1.0f;
        const float b_im = k == 0 ? 0.0f : 1.0f;
        const float cr = split_re_[k];
        const float ci = -split_im_[k];  // e^(+i pi k / N)
        const std::size_t row = static_cast<std::size_t>(bit_reversed_[k]) * S;
        float* __restrict zr = zr_.data() + row;
        float* __restrict zi = zi_.data() + row;
        for (std::size_t lane = 0; lane < S; ++lane) {
            const float xar = ar[lane], xai = a_im * ai[lane];
            const float xbr = br[lane], xbi = -b_im * bi[lane];  // conj X[N - k]
            const float er = 0.5f * (xar + xbr);
            const float ei = 0.5f * (xai + xbi);
            const float dr = 0.5f * (xar - xbr);
            const float di = 0.5f * (xai - xbi);
            const float or_ = cr * dr - ci * di;  // O = e^(i pi k / N) (X[k] - conj X[N-k]) / 2
            const float oi = cr * di + ci * dr;
            zr[lane] = er - oi;  // Z = E + i O
            zi[lane] = ei + or_;
        }
    }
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

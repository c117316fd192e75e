// Butterflies of the lane transform, compiled once per instruction set and dispatched at run time.

#include <cstddef>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "core/simd/lane_fft_kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "core/simd/lane_fft_kernels.h"

HWY_BEFORE_NAMESPACE();
namespace simd {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// a, b = a + w b, a - w b over one pair of rows, whole vectors first, the tail lane by lane.
template <class D>
HWY_INLINE void butterfly(D d, float* HWY_RESTRICT ar, float* HWY_RESTRICT ai, float* HWY_RESTRICT br,
                          float* HWY_RESTRICT bi, std::size_t i, float wr, float wi) {
    const auto vwr = hn::Set(d, wr);
    const auto vwi = hn::Set(d, wi);
    const auto xr = hn::LoadU(d, br + i);
    const auto xi = hn::LoadU(d, bi + i);
    const auto tr = hn::NegMulAdd(xi, vwi, hn::Mul(xr, vwr));
    const auto ti = hn::MulAdd(xi, vwr, hn::Mul(xr, vwi));
    const auto yr = hn::LoadU(d, ar + i);
    const auto yi = hn::LoadU(d, ai + i);
    hn::StoreU(hn::Sub(yr, tr), d, br + i);
    hn::StoreU(hn::Sub(yi, ti), d, bi + i);
    hn::StoreU(hn::Add(yr, tr), d, ar + i);
    hn::StoreU(hn::Add(yi, ti), d, ai + i);
}

void LaneFftPasses(float* zr, float* zi, std::size_t stride, int n, const float* tw_re, const float* tw_im,
                   bool inverse) {
    const hn::ScalableTag<float> d;
    const hn::CappedTag<float, 1> d1;
    const std::size_t lanes = hn::Lanes(d);
    for (int half = 1; half < n; half *= 2) {
        const int step = n / (2 * half);
        for (int base = 0; base < n; base += 2 * half)
            for (int j = 0; j < half; ++j) {
                const float wr = tw_re[j * step];
                const float wi = inverse ? -tw_im[j * step] : tw_im[j * step];
                float* ar = zr + static_cast<std::size_t>(base + j) * stride;
                float* ai = zi + static_cast<std::size_t>(base + j) * stride;
                float* br = ar + static_cast<std::size_t>(half) * stride;
                float* bi = ai + static_cast<std::size_t>(half) * stride;
                std::size_t i = 0;
                for (; i + lanes <= stride; i += lanes) butterfly(d, ar, ai, br, bi, i, wr, wi);
                for (; i < stride; ++i) butterfly(d1, ar, ai, br, bi, i, wr, wi);
            }
    }
}

void LaneAddWeightedRows(const float* HWY_RESTRICT x, const float* HWY_RESTRICT w, float* HWY_RESTRICT acc,
                         std::size_t rows, std::size_t stride) {
    const hn::ScalableTag<float> d;
    const hn::CappedTag<float, 1> d1;
    const std::size_t lanes = hn::Lanes(d);
    for (std::size_t r = 0; r < rows; ++r) {
        const float* xr = x + r * stride;
        float* ar = acc + r * stride;
        std::size_t i = 0;
        const auto vw = hn::Set(d, w[r]);
        for (; i + lanes <= stride; i += lanes)
            hn::StoreU(hn::MulAdd(vw, hn::LoadU(d, xr + i), hn::LoadU(d, ar + i)), d, ar + i);
        const auto vw1 = hn::Set(d1, w[r]);
        for (; i < stride; ++i) hn::StoreU(hn::MulAdd(vw1, hn::LoadU(d1, xr + i), hn::LoadU(d1, ar + i)), d1, ar + i);
    }
}

// One bin of the split over lanes i..: a = Z[k], b = Z[n - k].
template <class D>
HWY_INLINE void split_lanes(D d, const float* ar, const float* ai, const float* br, const float* bi, float cr, float ci,
                            float* xr, float* xi, std::size_t i) {
    const auto half = hn::Set(d, 0.5f);
    const auto zar = hn::LoadU(d, ar + i), zai = hn::LoadU(d, ai + i);
    const auto zbr = hn::LoadU(d, br + i), zbi = hn::LoadU(d, bi + i);
    const auto er = hn::Mul(half, hn::Add(zar, zbr));
    const auto ei = hn::Mul(half, hn::Sub(zai, zbi));
    const auto orr = hn::Mul(half, hn::Add(zai, zbi));
    const auto oi = hn::Mul(half, hn::Sub(zbr, zar));
    const auto vcr = hn::Set(d, cr), vci = hn::Set(d, ci);
    hn::StoreU(hn::NegMulAdd(vci, oi, hn::MulAdd(vcr, orr, er)), d, xr + i);
    hn::StoreU(hn::MulAdd(vci, orr, hn::MulAdd(vcr, oi, ei)), d, xi + i);
}

void LaneRealSplit(const float* zr, const float* zi, const float* c_re, const float* c_im, int n, std::size_t stride,
                   float* re, float* im) {
    const hn::ScalableTag<float> d;
    const hn::CappedTag<float, 1> d1;
    const std::size_t lanes = hn::Lanes(d);
    for (int k = 0; k <= n; ++k) {
        const float* ar = zr + static_cast<std::size_t>(k % n) * stride;
        const float* ai = zi + static_cast<std::size_t>(k % n) * stride;
        const float* br = zr + static_cast<std::size_t>((n - k) % n) * stride;
        const float* bi = zi + static_cast<std::size_t>((n - k) % n) * stride;
        float* xr = re + static_cast<std::size_t>(k) * stride;
        float* xi = im + static_cast<std::size_t>(k) * stride;
        std::size_t i = 0;
        for (; i + lanes <= stride; i += lanes) split_lanes(d, ar, ai, br, bi, c_re[k], c_im[k], xr, xi, i);
        for (; i < stride; ++i) split_lanes(d1, ar, ai, br, bi, c_re[k], c_im[k], xr, xi, i);
    }
}

// One bin of the merge: a = X[k], b = X[n - k]; keep_im 0 drops the imaginary parts (bins 0 and n).
template <class D>
HWY_INLINE void merge_lanes(D d, const float* ar, const float* ai, const float* br, const float* bi, float cr, float ci,
                            float keep_im, float* zr, float* zi, std::size_t i) {
    const auto half = hn::Set(d, 0.5f);
    const auto keep = hn::Set(d, keep_im);
    const auto xar = hn::LoadU(d, ar + i), xai = hn::Mul(keep, hn::LoadU(d, ai + i));
    const auto xbr = hn::LoadU(d, br + i), xbi = hn::Neg(hn::Mul(keep, hn::LoadU(d, bi + i)));
    const auto er = hn::Mul(half, hn::Add(xar, xbr));
    const auto ei = hn::Mul(half, hn::Add(xai, xbi));
    const auto dr = hn::Mul(half, hn::Sub(xar, xbr));
    const auto di = hn::Mul(half, hn::Sub(xai, xbi));
    const auto vcr = hn::Set(d, cr), vci = hn::Set(d, ci);
    const auto orr = hn::NegMulAdd(vci, di, hn::Mul(vcr, dr));
    const auto oi = hn::MulAdd(vci, dr, hn::Mul(vcr, di));
    hn::StoreU(hn::Sub(er, oi), d, zr + i);
    hn::StoreU(hn::Add(ei, orr), d, zi + i);
}

void LaneRealMerge(const float* re, const float* im, const float* c_re, const float* c_im, const int* row, int n,
                   std::size_t stride, float* zr, float* zi) {
    const hn::ScalableTag<float> d;
    const hn::CappedTag<float, 1> d1;
    const std::size_t lanes = hn::Lanes(d);
    for (int k = 0; k < n; ++k) {
        const float* ar = re + static_cast<std::size_t>(k) * stride;
        const float* ai = im + static_cast<std::size_t>(k) * stride;
        const float* br = re + static_cast<std::size_t>(n - k) * stride;
        const float* bi = im + static_cast<std::size_t>(n - k) * stride;
        float* outr = zr + static_cast<std::size_t>(row[k]) * stride;
        float* outi = zi + static_cast<std::size_t>(row[k]) * stride;
        const float keep = k == 0 ? 0.0f : 1.0f;
        const float cr = c_re[k], ci = -c_im[k];  // e^(+i pi k / n)
        std::size_t i = 0;
        for (; i + lanes <= stride; i += lanes) merge_lanes(d, ar, ai, br, bi, cr, ci, keep, outr, outi, i);
        for (; i < stride; ++i) merge_lanes(d1, ar, ai, br, bi, cr, ci, keep, outr, outi, i);
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace simd
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace simd {

HWY_EXPORT(LaneFftPasses);
HWY_EXPORT(LaneAddWeightedRows);
HWY_EXPORT(LaneRealSplit);
HWY_EXPORT(LaneRealMerge);

void lane_add_weighted_rows(const float* x, const float* w, float* acc, std::size_t rows, std::size_t stride) {
    HWY_DYNAMIC_DISPATCH(LaneAddWeightedRows)(x, w, acc, rows, stride);
}

void lane_real_split(const float* zr, const float* zi, const float* c_re, const float* c_im, int n, std::size_t stride,
                     float* re, float* im) {
    HWY_DYNAMIC_DISPATCH(LaneRealSplit)(zr, zi, c_re, c_im, n, stride, re, im);
}

void lane_real_merge(const float* re, const float* im, const float* c_re, const float* c_im, const int* row, int n,
                     std::size_t stride, float* zr, float* zi) {
    HWY_DYNAMIC_DISPATCH(LaneRealMerge)(re, im, c_re, c_im, row, n, stride, zr, zi);
}

void lane_fft_passes(float* zr, float* zi, std::size_t stride, int n, const float* tw_re, const float* tw_im,
                     bool inverse) {
    HWY_DYNAMIC_DISPATCH(LaneFftPasses)(zr, zi, stride, n, tw_re, tw_im, inverse);
}

}  // namespace simd
#endif

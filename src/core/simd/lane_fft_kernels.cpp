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

}  // namespace HWY_NAMESPACE
}  // namespace simd
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace simd {

HWY_EXPORT(LaneFftPasses);

void lane_fft_passes(float* zr, float* zi, std::size_t stride, int n, const float* tw_re, const float* tw_im,
                     bool inverse) {
    HWY_DYNAMIC_DISPATCH(LaneFftPasses)(zr, zi, stride, n, tw_re, tw_im, inverse);
}

}  // namespace simd
#endif

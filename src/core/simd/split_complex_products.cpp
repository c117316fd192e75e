// A real matrix applied to complex rows whose real and imaginary parts lie apart, each row wherever its
// pointer says, as a filterbank's band rows do: C = alpha·A·B with A and C complex and B real.
//
// Each vector holds half a vector of C's columns twice, the real parts in its lower half and the imaginary
// parts in its upper half. A's element is broadcast as its real part into the lower half and its imaginary
// part into the upper half, and multiplies a panel of B in which every run of half a vector of gains stands
// twice, so that no lane multiplies by a zero, as the real form of the product would, and the complex values
// are never interleaved. Broadcast tiles as in the other products: a tile of C rows × vectors accumulates in
// registers over the whole of k.

#include <algorithm>
#include <cstddef>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "core/simd/split_complex_products.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "core/simd/kernels.h"

HWY_BEFORE_NAMESPACE();
namespace simd::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void split_complex_real_scalar(const SplitComplexRows& x, const float* b, std::size_t j0) {
    for (std::size_t i = 0; i < x.m; ++i)
        for (std::size_t j = j0; j < x.n; ++j) {
            float re = 0, im = 0;
            for (std::size_t p = 0; p < x.k; ++p) {
                const float g = b[p * x.ldb + j];
                re += x.a_re[i][p] * g;
                im += x.a_im[i][p] * g;
            }
            x.c_re[i][j] = x.alpha * re;
            x.c_im[i][j] = x.alpha * im;
        }
}

#if HWY_TARGET != HWY_SCALAR

// The panel of B columns that one pass covers, each run twice: at most 16 kB, to stay in L1.
constexpr std::size_t kPanelElements = 4096;

// R rows of C from i0 over V vectors of the panel (depth k, rows of V·lanes floats), for the columns j0 ..
// j0 + cols. A last half that the columns fill in part is stored through a mask.
template <std::size_t R, std::size_t V, class D>
HWY_INLINE void split_tile(D d, const SplitComplexRows& x, const float* panel, std::size_t i0, std::size_t j0,
                           std::size_t cols) {
    const std::size_t lanes = hn::Lanes(d);
    const std::size_t half = lanes / 2;
    const auto lower = hn::FirstN(d, half);
    hn::Vec<D> acc[R][V];
    for (std::size_t r = 0; r < R; ++r)
        for (std::size_t v = 0; v < V; ++v) acc[r][v] = hn::Zero(d);
    for (std::size_t p = 0; p < x.k; ++p) {
        hn::Vec<D> bv[V];
        for (std::size_t v = 0; v < V; ++v) bv[v] = hn::Load(d, panel + (p * V + v) * lanes);
        for (std::size_t r = 0; r < R; ++r) {
            const auto av = hn::IfThenElse(lower, hn::Set(d, x.a_re[i0 + r][p]), hn::Set(d, x.a_im[i0 + r][p]));
            for (std::size_t v = 0; v < V; ++v) acc[r][v] = hn::MulAdd(av, bv[v], acc[r][v]);
        }
    }
    const hn::Half<D> dh;
    const auto scale = hn::Set(d, x.alpha);
    for (std::size_t r = 0; r < R; ++r)
        for (std::size_t v = 0; v < V; ++v) {
            const std::size_t at = v * half;
            float* re = x.c_re[i0 + r] + j0 + at;
            float* im = x.c_im[i0 + r] + j0 + at;
            const auto y = hn::Mul(acc[r][v], scale);
            if (at + half <= cols) {
                hn::StoreU(hn::LowerHalf(dh, y), dh, re);
                hn::StoreU(hn::UpperHalf(dh, y), dh, im);
            } else if (at < cols) {
                const auto valid = hn::FirstN(dh, cols - at);
                hn::BlendedStore(hn::LowerHalf(dh, y), valid, dh, re);
                hn::BlendedStore(hn::UpperHalf(dh, y), valid, dh, im);
            }
        }
}

// Columns j0 .. j0 + cols in V vectors: the panel, then the rows in tiles.
template <std::size_t V>
void split_columns(const SplitComplexRows& x, const float* b, std::size_t j0, std::size_t cols) {
    const hn::ScalableTag<float> d;
    const std::size_t lanes = hn::Lanes(d);
    const std::size_t half = lanes / 2;
    HWY_ALIGN float panel[kPanelElements];
    for (std::size_t p = 0; p < x.k; ++p)
        for (std::size_t v = 0; v < V; ++v) {
            float* run = panel + (p * V + v) * lanes;
            for (std::size_t q = 0; q < half; ++q) {
                const std::size_t j = v * half + q;
                run[q] = run[half + q] = j < cols ? b[p * x.ldb + j0 + j] : 0.0f;
            }
        }
    // Three rows of accumulators with up to three vectors, two with four: within sixteen registers.
    constexpr std::size_t kRows = V <= 3 ? 3 : 2;
    std::size_t i = 0;
    for (; i + kRows <= x.m; i += kRows) split_tile<kRows, V>(d, x, panel, i, j0, cols);
    for (; i < x.m; ++i) split_tile<1, V>(d, x, panel, i, j0, cols);
}

void split_complex_real_f32(const SplitComplexRows& x, const float* b) {
    const hn::ScalableTag<float> d;
    const std::size_t half = hn::Lanes(d) / 2;
    constexpr std::size_t kMaxVectors = 4;
    // The panel holds at least one vector of every row of B: deeper products take the plain loops.
    if (x.k * hn::Lanes(d) > kPanelElements) return split_complex_real_scalar(x, b, 0);
    const std::size_t vectors = std::min(kMaxVectors, kPanelElements / (x.k * hn::Lanes(d)));
    for (std::size_t j = 0; j < x.n;) {
        const std::size_t cols = std::min(x.n - j, vectors * half);
        switch ((cols + half - 1) / half) {
            case 1:
                split_columns<1>(x, b, j, cols);
                break;
            case 2:
                split_columns<2>(x, b, j, cols);
                break;
            case 3:
                split_columns<3>(x, b, j, cols);
                break;
            default:
                split_columns<4>(x, b, j, cols);
                break;
        }
        j += cols;
    }
}

#endif  // HWY_TARGET != HWY_SCALAR

void SplitComplexRealF32(const SplitComplexRows& x, const float* b) {
#if HWY_TARGET != HWY_SCALAR
    split_complex_real_f32(x, b);
#else
    split_complex_real_scalar(x, b, 0);
#endif
}

}  // namespace simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace simd {

HWY_EXPORT(SplitComplexRealF32);

void split_complex_real(const SplitComplexRows& x, const float* b) {
    HWY_DYNAMIC_DISPATCH(SplitComplexRealF32)(x, b);
}

}  // namespace simd
#endif  // HWY_ONCE

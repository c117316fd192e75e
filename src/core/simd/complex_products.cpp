// A real matrix applied to complex rows, C = alpha·A·B with A complex and B real, compiled once per instruction
// set: each complex A element is broadcast as a (re, im) pair and multiplies a panel of B in which every gain
// stands twice, so that no lane multiplies by a zero, as the real form of the product would.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "core/simd/complex_products.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "core/simd/kernels.h"

HWY_BEFORE_NAMESPACE();
namespace simd::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

template <typename T>
void complex_real_scalar(const GemmShape& s, std::size_t j0, T alpha, const T* a, const T* b, T* c) {
    for (std::size_t i = 0; i < s.m; ++i)
        for (std::size_t j = j0; j < s.n; ++j) {
            T re = 0, im = 0;
            for (std::size_t p = 0; p < s.k; ++p) {
                const T g = b[p * s.b_row + j];
                re += a[2 * (i * s.a_row + p)] * g;
                im += a[2 * (i * s.a_row + p) + 1] * g;
            }
            c[2 * (i * s.ldc + j)] = alpha * re;
            c[2 * (i * s.ldc + j) + 1] = alpha * im;
        }
}

#if HWY_TARGET != HWY_SCALAR

// The panel of B columns that one pass covers, each gain twice: at most 16 kB, to stay in L1.
constexpr std::size_t kPanelElements = 4096;

// Both parts of the complex value at `pair` in every pair of lanes.
template <class D>
HWY_INLINE hn::Vec<D> broadcast_pair(D d, const float* pair) {
    const hn::Repartition<uint64_t, D> d64;
    uint64_t bits = 0;
    std::memcpy(&bits, pair, sizeof bits);
    return hn::BitCast(d, hn::Set(d64, bits));
}

// R rows of C over V vectors of the panel (depth k, rows of V·lanes floats). Whole vectors that lie inside
// the `width` floats of a C row are stored directly, the last part through a scratch vector.
template <std::size_t R, std::size_t V, class D>
HWY_INLINE void complex_real_tile(D d, const GemmShape& s, const float* panel, std::size_t i0, float alpha,
                                  const float* a, float* c, std::size_t width) {
    const std::size_t lanes = hn::Lanes(d);
    hn::Vec<D> acc[R][V];
    for (std::size_t r = 0; r < R; ++r)
        for (std::size_t v = 0; v < V; ++v) acc[r][v] = hn::Zero(d);
    for (std::size_t p = 0; p < s.k; ++p) {
        hn::Vec<D> bv[V];
        for (std::size_t v = 0; v < V; ++v) bv[v] = hn::Load(d, panel + (p * V + v) * lanes);
        for (std::size_t r = 0; r < R; ++r) {
            const auto av = broadcast_pair(d, a + 2 * ((i0 + r) * s.a_row + p));
            for (std::size_t v = 0; v < V; ++v) acc[r][v] = hn::MulAdd(av, bv[v], acc[r][v]);
        }
    }
    const auto scale = hn::Set(d, alpha);
    HWY_ALIGN float part[hn::MaxLanes(d)];
    for (std::size_t r = 0; r < R; ++r) {
        float* row = c + 2 * (i0 + r) * s.ldc;
        for (std::size_t v = 0; v < V; ++v) {
            const std::size_t at = v * lanes;
            if (at + lanes <= width) {
                hn::StoreU(hn::Mul(acc[r][v], scale), d, row + at);
            } else if (at < width) {
                hn::Store(hn::Mul(acc[r][v], scale), d, part);
                std::copy_n(part, width - at, row + at);
            }
        }
    }
}

// Columns j0 .. j0 + cols in V vectors: the panel, then the rows in tiles.
template <std::size_t V>
void complex_real_columns(const GemmShape& s, std::size_t j0, std::size_t cols, float alpha, const float* a,
                          const float* b, float* c) {
    const hn::ScalableTag<float> d;
    const std::size_t padded = V * hn::Lanes(d);
    HWY_ALIGN float panel[kPanelElements];
    for (std::size_t p = 0; p < s.k; ++p) {
        float* row = panel + p * padded;
        for (std::size_t q = 0; q < cols; ++q) row[2 * q] = row[2 * q + 1] = b[p * s.b_row + j0 + q];
        std::fill(row + 2 * cols, row + padded, 0.0f);
    }
    // Three rows of accumulators with up to three vectors, two with four: within sixteen registers.
    constexpr std::size_t kRows = V <= 3 ? 3 : 2;
    float* out = c + 2 * j0;
    std::size_t i = 0;
    for (; i + kRows <= s.m; i += kRows) complex_real_tile<kRows, V>(d, s, panel, i, alpha, a, out, 2 * cols);
    for (; i < s.m; ++i) complex_real_tile<1, V>(d, s, panel, i, alpha, a, out, 2 * cols);
}

void complex_real_gemm_f32(const GemmShape& s, float alpha, const float* a, const float* b, float* c) {
    const hn::ScalableTag<float> d;
    const std::size_t pairs = hn::Lanes(d) / 2;
    constexpr std::size_t kMaxVectors = 4;
    // The panel holds at least one vector of every row of B: deeper products take the plain loops.
    if (s.k * hn::Lanes(d) > kPanelElements) return complex_real_scalar(s, 0, alpha, a, b, c);
    const std::size_t vectors = std::min(kMaxVectors, kPanelElements / (s.k * hn::Lanes(d)));
    for (std::size_t j = 0; j < s.n;) {
        const std::size_t cols = std::min(s.n - j, vectors * pairs);
        switch ((cols + pairs - 1) / pairs) {
            case 1:
                complex_real_columns<1>(s, j, cols, alpha, a, b, c);
                break;
            case 2:
                complex_real_columns<2>(s, j, cols, alpha, a, b, c);
                break;
            case 3:
                complex_real_columns<3>(s, j, cols, alpha, a, b, c);
                break;
            default:
                complex_real_columns<4>(s, j, cols, alpha, a, b, c);
                break;
        }
        j += cols;
    }
}

#endif  // HWY_TARGET != HWY_SCALAR

void ComplexRealGemmF32(const GemmShape& s, float alpha, const float* a, const float* b, float* c) {
#if HWY_TARGET != HWY_SCALAR
    complex_real_gemm_f32(s, alpha, a, b, c);
#else
    complex_real_scalar(s, 0, alpha, a, b, c);
#endif
}

}  // namespace simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace simd {

HWY_EXPORT(ComplexRealGemmF32);

void complex_real_gemm(const GemmShape& shape, float alpha, const float* a, const float* b, float* c) {
    HWY_DYNAMIC_DISPATCH(ComplexRealGemmF32)(shape, alpha, a, b, c);
}

}  // namespace simd
#endif  // HWY_ONCE

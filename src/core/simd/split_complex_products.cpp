// Products over complex rows whose real and imaginary parts lie apart, each row wherever its pointer says, as
// a filterbank's band rows do, with a band of every channel in a row:
// - a real matrix applied to such rows, C = alpha·A·B with A and C complex and B real;
// - complex dot products along such rows, one per row and output, y_e(b) = Σ_c w_{b,e}(c)·x_b(c).
//
// In the matrix product each vector holds half a vector of C's columns twice, the real parts in its lower half and the
// imaginary parts in its upper half. A's element is broadcast as its real part into the lower half and its imaginary
// part into the upper half, and multiplies a panel of B in which every run of half a vector of gains stands
// twice, so that no lane multiplies by a zero, as the real form of the product would, and the complex values
// are never interleaved. Broadcast tiles as in the other products: a tile of C rows × vectors accumulates in
// registers over the whole of k.
//
// The dot products run along the lanes, the real and the imaginary part in accumulators of their own, and the
// four sums of two outputs meet in one vector of four through two rounds of interleaving and adding.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "core/simd/split_complex_products.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "core/simd/kernels.h"

HWY_BEFORE_NAMESPACE();
namespace simd::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void split_complex_real_scalar(const SplitComplexRows& x, const float* b) {
    for (std::size_t i = 0; i < x.m; ++i)
        for (std::size_t j = 0; j < x.n; ++j) {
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

void row_dots_scalar(const RowDots& s) {
    for (std::size_t b = 0; b < s.rows; ++b)
        for (std::size_t e = 0; e < s.outputs; ++e) {
            const float* wr = s.w + (b * s.outputs + e) * 2 * s.ldw;
            const float* wi = wr + s.ldw;
            float re = 0, im = 0;
            for (std::size_t c = 0; c < s.n; ++c) {
                re += wr[c] * s.x_re[b][c] - wi[c] * s.x_im[b][c];
                im += wr[c] * s.x_im[b][c] + wi[c] * s.x_re[b][c];
            }
            s.y_re[b][e] = re;
            s.y_im[b][e] = im;
        }
}

#if HWY_TARGET != HWY_SCALAR

// The panel of B columns that one pass covers, each run twice: at most 16 kB, to stay in L1.
constexpr std::size_t kPanelElements = 4096;

// R rows of C from i0 over V vectors of the panel (depth k, rows of V·lanes floats), for the columns j0 ..
// j0 + cols. A last half that the columns fill in part goes through a scratch vector, so that nothing past
// the columns is touched.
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
                HWY_ALIGN float part[hn::MaxLanes(d)];
                hn::Store(y, d, part);
                std::copy_n(part, cols - at, re);
                std::copy_n(part + half, cols - at, im);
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
    if (x.k * hn::Lanes(d) > kPanelElements) return split_complex_real_scalar(x, b);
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

// The lanes of v added block by block down to one block of four.
template <class D>
HWY_INLINE hn::Vec<hn::CappedTag<float, 4>> fold_blocks(D d, hn::Vec<D> v) {
    if constexpr (hn::MaxLanes(d) <= 4) {
        return v;
    } else {
        const hn::Half<D> dh;
        return fold_blocks(dh, hn::Add(hn::LowerHalf(dh, v), hn::UpperHalf(dh, v)));
    }
}

// (Σ a, Σ b, Σ c, Σ e): within each block of four lanes, interleaving pairs the lanes of two sums and adding
// halves them, first as floats, then as pairs of floats; the blocks then add up.
template <class D>
HWY_INLINE hn::Vec<hn::CappedTag<float, 4>> four_sums(D d, hn::Vec<D> a, hn::Vec<D> b, hn::Vec<D> c, hn::Vec<D> e) {
    const hn::Repartition<uint64_t, D> d64;
    const auto ab = hn::BitCast(d64, hn::Add(hn::InterleaveLower(d, a, b), hn::InterleaveUpper(d, a, b)));
    const auto ce = hn::BitCast(d64, hn::Add(hn::InterleaveLower(d, c, e), hn::InterleaveUpper(d, c, e)));
    return fold_blocks(
        d, hn::Add(hn::BitCast(d, hn::InterleaveLower(d64, ab, ce)), hn::BitCast(d, hn::InterleaveUpper(d64, ab, ce))));
}

// Lanes i .. n of a row, fewer than a vector, the rest zero and never read.
template <class D>
HWY_INLINE hn::Vec<D> load_tail(D d, const float* p, std::size_t i, std::size_t n) {
    HWY_ALIGN float part[hn::MaxLanes(d)] = {};
    std::copy_n(p + i, n - i, part);
    return hn::Load(d, part);
}

// Outputs e0 and e0 + 1 of row b; `pair` false: output e0 alone.
template <class D>
HWY_INLINE void row_dots_pair(D d, const RowDots& s, std::size_t b, std::size_t e0, bool pair) {
    const std::size_t n = s.n, ldw = s.ldw;
    const float* HWY_RESTRICT xr = s.x_re[b];
    const float* HWY_RESTRICT xi = s.x_im[b];
    const float* HWY_RESTRICT w0 = s.w + (b * s.outputs + e0) * 2 * ldw;
    const float* HWY_RESTRICT w1 = pair ? w0 + 2 * ldw : w0;
    auto r0 = hn::Zero(d), i0 = hn::Zero(d), r1 = hn::Zero(d), i1 = hn::Zero(d);
    const auto add_products = [&](auto load) {
        const auto vr = load(xr), vi = load(xi);
        const auto wr0 = load(w0), wi0 = load(w0 + ldw), wr1 = load(w1), wi1 = load(w1 + ldw);
        r0 = hn::NegMulAdd(wi0, vi, hn::MulAdd(wr0, vr, r0));
        i0 = hn::MulAdd(wi0, vr, hn::MulAdd(wr0, vi, i0));
        r1 = hn::NegMulAdd(wi1, vi, hn::MulAdd(wr1, vr, r1));
        i1 = hn::MulAdd(wi1, vr, hn::MulAdd(wr1, vi, i1));
    };
    std::size_t c = 0;
    for (; c + hn::Lanes(d) <= n; c += hn::Lanes(d)) add_products([&](const float* p) { return hn::LoadU(d, p + c); });
    if (c < n) add_products([&](const float* p) { return load_tail(d, p, c, n); });
    HWY_ALIGN float sums[4];
    hn::Store(four_sums(d, r0, i0, r1, i1), hn::CappedTag<float, 4>(), sums);
    s.y_re[b][e0] = sums[0];
    s.y_im[b][e0] = sums[1];
    if (pair) {
        s.y_re[b][e0 + 1] = sums[2];
        s.y_im[b][e0 + 1] = sums[3];
    }
}

void row_dots(const RowDots& s) {
    const hn::ScalableTag<float> d;
    for (std::size_t b = 0; b < s.rows; ++b)
        for (std::size_t e = 0; e < s.outputs; e += 2) row_dots_pair(d, s, b, e, e + 1 < s.outputs);
}

#endif  // HWY_TARGET != HWY_SCALAR

void SplitComplexRealF32(const SplitComplexRows& x, const float* b) {
#if HWY_TARGET != HWY_SCALAR
    split_complex_real_f32(x, b);
#else
    split_complex_real_scalar(x, b);
#endif
}

void RowDotsC32(const RowDots& s) {
#if HWY_TARGET != HWY_SCALAR
    row_dots(s);
#else
    row_dots_scalar(s);
#endif
}

}  // namespace simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace simd {

HWY_EXPORT(SplitComplexRealF32);
HWY_EXPORT(RowDotsC32);

void split_complex_real(const SplitComplexRows& x, const float* b) {
    HWY_DYNAMIC_DISPATCH(SplitComplexRealF32)(x, b);
}

void row_dots_c32(const RowDots& shape) {
    HWY_DYNAMIC_DISPATCH(RowDotsC32)(shape);
}

}  // namespace simd
#endif  // HWY_ONCE

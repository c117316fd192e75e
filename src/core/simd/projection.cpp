// Kernels of the grid searches: the energy of many projections per grid point, and the exponential that
// shapes their notches. Both run along the grid, a whole vector of grid points at a time.

#include <cmath>
#include <cstddef>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "core/simd/projection.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>
// After highway.h, which it builds on, for every target again.
#include <hwy/contrib/math/math-inl.h>

#include "core/simd/broadcast_tile-inl.h"
#include "core/simd/kernels.h"

HWY_BEFORE_NAMESPACE();
namespace simd::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// acc[j0 ..] += Σ over R rows of a of (row · B columns)², for V vectors of columns. The R·V products stay
// in registers as independent chains over the depth, and nothing is stored but the sums.
template <std::size_t R, std::size_t V, class D>
HWY_INLINE void squared_products_tile(D d, const SquaredProductsShape& s, std::size_t i0, std::size_t j0,
                                      const float* a, const float* b, float* acc) {
    const std::size_t lanes = hn::Lanes(d);
    hn::Vec<D> dot[R][V];
    broadcast_accumulate<R, V>(
        d, s.k, [&](std::size_t r, std::size_t p) { return a[(i0 + r) * s.lda + p]; },
        [&](std::size_t p) { return b + p * s.ldb + j0; }, dot);
    for (std::size_t v = 0; v < V; ++v) {
        auto sum = hn::LoadU(d, acc + j0 + v * lanes);
        for (std::size_t r = 0; r < R; ++r) sum = hn::MulAdd(dot[r][v], dot[r][v], sum);
        hn::StoreU(sum, d, acc + j0 + v * lanes);
    }
}

template <std::size_t V, class D>
HWY_INLINE void squared_products_columns(D d, const SquaredProductsShape& s, std::size_t j0, const float* a,
                                         const float* b, float* acc) {
    constexpr std::size_t kRows = 4;
    std::size_t i = 0;
    for (; i + kRows <= s.m; i += kRows) squared_products_tile<kRows, V>(d, s, i, j0, a, b, acc);
    for (; i + 2 <= s.m; i += 2) squared_products_tile<2, V>(d, s, i, j0, a, b, acc);
    for (; i < s.m; ++i) squared_products_tile<1, V>(d, s, i, j0, a, b, acc);
}

void AddSquaredProductsF32(const SquaredProductsShape& s, const float* a, const float* b, float* acc) {
    const hn::ScalableTag<float> d;
    const std::size_t lanes = hn::Lanes(d);
    constexpr std::size_t kVectors = 3;
    std::size_t j = 0;
    for (; j + kVectors * lanes <= s.n; j += kVectors * lanes) squared_products_columns<kVectors>(d, s, j, a, b, acc);
    for (; j + lanes <= s.n; j += lanes) squared_products_columns<1>(d, s, j, a, b, acc);
    for (; j < s.n; ++j) {
        float sum = acc[j];
        for (std::size_t i = 0; i < s.m; ++i) {
            float dot = 0.0f;
            for (std::size_t p = 0; p < s.k; ++p) dot = std::fma(a[i * s.lda + p], b[p * s.ldb + j], dot);
            sum = std::fma(dot, dot, sum);
        }
        acc[j] = sum;
    }
}

// Highway's exponential holds one ulp for finite x up to 104 and gives 0 for NaN; above ln(FLT_MAX) the
// result is infinity, and NaN stays NaN, as with std::exp.
template <class D>
HWY_INLINE hn::Vec<D> exp_vector(D d, hn::Vec<D> x) {
    constexpr float kLargestFiniteArgument = 88.7228394f;
    const auto largest = hn::Set(d, kLargestFiniteArgument);
    auto y = hn::Exp(d, hn::Min(x, largest));
    y = hn::IfThenElse(hn::Gt(x, largest), hn::Inf(d), y);
    return hn::IfThenElse(hn::IsNaN(x), x, y);
}

void ExpF32(const float* x, float* y, std::size_t n) {
    const hn::ScalableTag<float> d;
    const std::size_t lanes = hn::Lanes(d);
    std::size_t i = 0;
    for (; i + lanes <= n; i += lanes) hn::StoreU(exp_vector(d, hn::LoadU(d, x + i)), d, y + i);
    for (; i < n; ++i) y[i] = std::exp(x[i]);
}

}  // namespace simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace simd {

HWY_EXPORT(AddSquaredProductsF32);
HWY_EXPORT(ExpF32);

void add_squared_products(const SquaredProductsShape& shape, const float* a, const float* b, float* acc) {
    HWY_DYNAMIC_DISPATCH(AddSquaredProductsF32)(shape, a, b, acc);
}

void exp(const float* x, float* y, std::size_t n) {
    HWY_DYNAMIC_DISPATCH(ExpF32)(x, y, n);
}

}  // namespace simd
#endif  // HWY_ONCE

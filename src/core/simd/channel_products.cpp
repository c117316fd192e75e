// The matrix product over channels that lie in separate buffers: row p of B and row i of C each start
// wherever their pointer says, as a host's planar channels do, so that a mix of such channels reads and
// writes them where they are instead of gathering them into one array and scattering the result.
//
// Broadcast tiles as in the row-major product: each A element multiplies a run of a B row, and a tile of C
// rows × vectors accumulates in registers over the whole of k. Each C row is scaled by its gain on the way
// out, which costs nothing beside the store.

#include <cstddef>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "core/simd/channel_products.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "core/simd/broadcast_tile-inl.h"
#include "core/simd/kernels.h"

HWY_BEFORE_NAMESPACE();
namespace simd::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

template <std::size_t R, std::size_t V, class D>
HWY_INLINE void channel_tile(D d, const GemmShape& s, std::size_t i0, std::size_t j0, const float* gains,
                             const float* a, const float* const* b_rows, float* const* c_rows) {
    const std::size_t lanes = hn::Lanes(d);
    hn::Vec<D> acc[R][V];
    broadcast_accumulate<R, V>(
        d, s.k, [&](std::size_t r, std::size_t p) { return a[(i0 + r) * s.a_row + p]; },
        [&](std::size_t p) { return b_rows[p] + j0; }, acc);
    for (std::size_t r = 0; r < R; ++r) {
        float* out = c_rows[i0 + r] + j0;
        if (gains) {
            const auto gain = hn::Set(d, gains[i0 + r]);
            for (std::size_t v = 0; v < V; ++v) hn::StoreU(hn::Mul(acc[r][v], gain), d, out + v * lanes);
        } else {
            for (std::size_t v = 0; v < V; ++v) hn::StoreU(acc[r][v], d, out + v * lanes);
        }
    }
}

// The rows from i0 on, fewer than R + 1 of them: one tile of their own height.
template <std::size_t R, std::size_t V, class D>
HWY_INLINE void last_rows(D d, const GemmShape& s, std::size_t i0, std::size_t j0, const float* gains, const float* a,
                          const float* const* b_rows, float* const* c_rows) {
    if constexpr (R > 0) {
        if (s.m - i0 == R)
            channel_tile<R, V>(d, s, i0, j0, gains, a, b_rows, c_rows);
        else
            last_rows<R - 1, V>(d, s, i0, j0, gains, a, b_rows, c_rows);
    }
}

// Columns j onwards in vectors of V of d's lanes while they fill them; returns the first column left. Tiles of
// six rows keep twelve accumulators in flight, enough to cover the FMA latency on two pipes.
template <std::size_t V, class D>
HWY_INLINE std::size_t channel_strips(D d, const GemmShape& s, std::size_t j, const float* gains, const float* a,
                                      const float* const* b_rows, float* const* c_rows) {
    constexpr std::size_t kRows = 6;
    const std::size_t width = V * hn::Lanes(d);
    for (; j + width <= s.n; j += width) {
        std::size_t i = 0;
        for (; i + kRows <= s.m; i += kRows) channel_tile<kRows, V>(d, s, i, j, gains, a, b_rows, c_rows);
        last_rows<kRows - 1, V>(d, s, i, j, gains, a, b_rows, c_rows);
    }
    return j;
}

void GemmChannelsF32(const GemmShape& s, const float* gains, const float* a, const float* const* b_rows,
                     float* const* c_rows) {
    const hn::ScalableTag<float> d;
    std::size_t j = channel_strips<2>(d, s, 0, gains, a, b_rows, c_rows);
    // The last columns in ever narrower vectors, down to one lane.
    j = channel_strips<1>(d, s, j, gains, a, b_rows, c_rows);
    j = channel_strips<1>(hn::CappedTag<float, 4>(), s, j, gains, a, b_rows, c_rows);
    j = channel_strips<1>(hn::CappedTag<float, 2>(), s, j, gains, a, b_rows, c_rows);
    channel_strips<1>(hn::CappedTag<float, 1>(), s, j, gains, a, b_rows, c_rows);
}

}  // namespace simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace simd {

HWY_EXPORT(GemmChannelsF32);

void gemm_channels_f32(const GemmShape& shape, const float* gains, const float* a, const float* const* b_rows,
                       float* const* c_rows) {
    HWY_DYNAMIC_DISPATCH(GemmChannelsF32)(shape, gains, a, b_rows, c_rows);
}

}  // namespace simd
#endif  // HWY_ONCE

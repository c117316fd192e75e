// The inner loop of every broadcast tile: each element of A is broadcast and multiplies a run of vectors of a
// B row, so that a tile of C rows × vectors accumulates in registers over the whole depth. The kernels differ
// only in where their operands lie and in what they do with the sums, which they pass in as accessors and
// keep to themselves. Included once per instruction set, after <hwy/highway.h>, as Highway's -inl headers are.

#if defined(ORBELANE_CORE_SIMD_BROADCAST_TILE_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef ORBELANE_CORE_SIMD_BROADCAST_TILE_INL_H_
#undef ORBELANE_CORE_SIMD_BROADCAST_TILE_INL_H_
#else
#define ORBELANE_CORE_SIMD_BROADCAST_TILE_INL_H_
#endif

#include <cstddef>

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace simd::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

/// acc[r][v] = Σ over p < k of a_at(r, p) · the v-th vector of b_run(p): R·V independent chains of multiply-adds
/// over the depth. a_at(r, p) returns the A element of the tile's row r and column p; b_run(p) points at the
/// R·V-tile's run of B row p, V vectors of d long.
template <std::size_t R, std::size_t V, class D, class AAt, class BRun>
HWY_INLINE void broadcast_accumulate(D d, std::size_t k, const AAt& a_at, const BRun& b_run, hn::Vec<D> (&acc)[R][V]) {
    const std::size_t lanes = hn::Lanes(d);
    for (std::size_t r = 0; r < R; ++r)
        for (std::size_t v = 0; v < V; ++v) acc[r][v] = hn::Zero(d);
    for (std::size_t p = 0; p < k; ++p) {
        const auto* run = b_run(p);
        hn::Vec<D> bv[V];
        for (std::size_t v = 0; v < V; ++v) bv[v] = hn::LoadU(d, run + v * lanes);
        for (std::size_t r = 0; r < R; ++r) {
            const auto av = hn::Set(d, a_at(r, p));
            for (std::size_t v = 0; v < V; ++v) acc[r][v] = hn::MulAdd(av, bv[v], acc[r][v]);
        }
    }
}

}  // namespace simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // ORBELANE_CORE_SIMD_BROADCAST_TILE_INL_H_

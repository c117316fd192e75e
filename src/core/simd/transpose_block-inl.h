// Square blocks of floats transposed in vector registers, for the kernels that move values between rows and
// columns: the filterbank's channel-major copies and the plain matrix transpose. Included once per
// instruction set, after <hwy/highway.h>, as Highway's -inl headers are; nothing here exists for the
// one-lane target.

#if defined(ORBELANE_CORE_SIMD_TRANSPOSE_BLOCK_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef ORBELANE_CORE_SIMD_TRANSPOSE_BLOCK_INL_H_
#undef ORBELANE_CORE_SIMD_TRANSPOSE_BLOCK_INL_H_
#else
#define ORBELANE_CORE_SIMD_TRANSPOSE_BLOCK_INL_H_
#endif

#include <cstddef>

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace simd::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR

/// Transposes of square blocks in registers: eight by eight where vectors hold eight floats
/// (pairs of lanes, then pairs of pairs, then the two 128-bit halves trade places), four by four where they
/// hold four. load(r) gives row r of the block, store(r, v) puts row r of its transpose.
template <class D, class Load, class Store>
HWY_INLINE void transpose_block(D d, const Load& load, const Store& store) {
    const hn::Repartition<double, D> dd;
    const auto pairs = [&](auto a, auto b) {
        return hn::BitCast(d, hn::InterleaveLower(dd, hn::BitCast(dd, a), hn::BitCast(dd, b)));
    };
    const auto pairs_upper = [&](auto a, auto b) {
        return hn::BitCast(d, hn::InterleaveUpper(dd, hn::BitCast(dd, a), hn::BitCast(dd, b)));
    };
    constexpr int kEdge = static_cast<int>(hn::MaxLanes(d));
    using V = hn::Vec<D>;
    V v[kEdge], t[kEdge], u[kEdge];
    for (int r = 0; r < kEdge; ++r) v[r] = load(r);
    for (int r = 0; r < kEdge; r += 2) {
        t[r] = hn::InterleaveLower(d, v[r], v[r + 1]);
        t[r + 1] = hn::InterleaveUpper(d, v[r], v[r + 1]);
    }
    for (int r = 0; r < kEdge; r += 4) {
        u[r] = pairs(t[r], t[r + 2]);
        u[r + 1] = pairs_upper(t[r], t[r + 2]);
        u[r + 2] = pairs(t[r + 1], t[r + 3]);
        u[r + 3] = pairs_upper(t[r + 1], t[r + 3]);
    }
    if constexpr (kEdge == 4) {
        for (int r = 0; r < 4; ++r) store(r, u[r]);
    } else {
        for (int r = 0; r < 4; ++r) {
            store(r, hn::ConcatLowerLower(d, u[r + 4], u[r]));
            store(r + 4, hn::ConcatUpperUpper(d, u[r + 4], u[r]));
        }
    }
}

/// The edge of a block: eight where vectors hold eight floats or more, else four.
constexpr std::size_t kBlockEdge = hn::MaxLanes(hn::CappedTag<float, 8>()) >= 8 ? 8 : 4;

#endif  // HWY_TARGET != HWY_SCALAR

}  // namespace simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // ORBELANE_CORE_SIMD_TRANSPOSE_BLOCK_INL_H_

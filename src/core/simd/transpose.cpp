// The plain matrix transpose of floats through square blocks transposed in registers, with the edges that
// fill no block moved one value at a time.

#include <cstddef>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "core/simd/transpose.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "core/simd/kernels.h"
#include "core/simd/transpose_block-inl.h"

HWY_BEFORE_NAMESPACE();
namespace simd::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void TransposeF32(std::size_t rows, std::size_t cols, const float* a, std::size_t lda, float* b, std::size_t ldb) {
    std::size_t whole_rows = 0, whole_cols = 0;
#if HWY_TARGET != HWY_SCALAR
    constexpr std::size_t kEdge = kBlockEdge;
    const hn::CappedTag<float, kEdge> d;
    whole_rows = rows / kEdge * kEdge;
    whole_cols = cols / kEdge * kEdge;
    for (std::size_t i = 0; i < whole_rows; i += kEdge)
        for (std::size_t j = 0; j < whole_cols; j += kEdge)
            transpose_block(
                d, [&](int r) { return hn::LoadU(d, a + (i + r) * lda + j); },
                [&](int r, auto v) { hn::StoreU(v, d, b + (j + r) * ldb + i); });
#endif
    for (std::size_t i = 0; i < rows; ++i)
        for (std::size_t j = i < whole_rows ? whole_cols : 0; j < cols; ++j) b[j * ldb + i] = a[i * lda + j];
}

}  // namespace simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace simd {

HWY_EXPORT(TransposeF32);

void transpose_f32(std::size_t rows, std::size_t cols, const float* a, std::size_t lda, float* b, std::size_t ldb) {
    HWY_DYNAMIC_DISPATCH(TransposeF32)(rows, cols, a, lda, b, ldb);
}

}  // namespace simd
#endif  // HWY_ONCE

/*
 * Converts ambisonic frames in place by swapping or scaling whole channel rows, each len samples
 * long. Channel order and normalisation are independent steps, so a full format change takes one
 * call of each. Both pick a branch from the pair of codes and work through the small row helpers.
 */
#include "spatial/ambi_format_conversion.h"

#include <algorithm>
#include <cstddef>

#include "core/vector_ops.h"
#include "spatial/spherical_harmonics.h"

namespace {

constexpr float kInvSqrt2 = 0.70710677f;
constexpr float kInvSqrt3 = 0.57735026f;
constexpr float kSqrt2 = 1.4142135f;
constexpr float kSqrt3 = 1.7320508f;

float* row(float* data, int channel, int len) {
    return data + static_cast<std::size_t>(channel) * len;
}

// Rows a and b must differ, because swap_ranges needs ranges that do not overlap.
void swap_rows(float* data, int a, int b, int len) {
    std::swap_ranges(row(data, a, len), row(data, a, len) + len, row(data, b, len));
}

// Both ends are inclusive: rows 1 to 3 scale 3 * len samples in one call.
void scale_rows(float* data, int first, int last, int len, float gain) {
    vec_scale_f32(row(data, first, len), &gain, (last - first + 1) * len, nullptr);
}

// Scales every row of degree n by factors[n].
void scale_degrees(float* data, int order, int len, const float* factors) {
    // Degree n fills the 2n + 1 rows from n^2 to n^2 + 2n, so degree 2 is rows 4 to 8.
    for (int n = 0; n <= order; ++n) scale_rows(data, n * n, n * n + 2 * n, len, factors[n]);
}

}  // namespace

void hoa_convert_channel_order(float* data, int order, int len, int from, int to) {
    if (order <= 0 || from == to) return;
    if (from == SHCONV_ORDER_FUMA && to == SHCONV_ORDER_ACN) {
        // W X Y Z becomes W Z Y X, then W Y Z X.
        swap_rows(data, 1, 3, len);
        swap_rows(data, 1, 2, len);
    } else if (from == SHCONV_ORDER_ACN && to == SHCONV_ORDER_FUMA) {
        // The same two swaps in reverse order undo the other branch: W Y Z X, W Z Y X, W X Y Z.
        swap_rows(data, 1, 2, len);
        swap_rows(data, 1, 3, len);
    }
    if (order > 1) std::fill(row(data, 4, len), row(data, sh_count(order), len), 0.0f);
}

void hoa_convert_normalisation(float* data, int order, int len, int from, int to) {
    // The order limit keeps scale_degrees inside the nine-entry factor tables.
    if (order <= 0 || order > kLargestNormalisationOrder || from == to) return;
    if (from == SHCONV_NORM_N3D && to == SHCONV_NORM_SN3D) {
        scale_degrees(data, order, len, sn3d_from_n3d_factors.data());
    } else if (from == SHCONV_NORM_SN3D && to == SHCONV_NORM_N3D) {
        scale_degrees(data, order, len, n3d_from_sn3d_factors.data());
    } else if (from == SHCONV_NORM_N3D && to == SHCONV_NORM_FUMA) {
        scale_rows(data, 0, 0, len, kInvSqrt2);
        // N3D degree 1 is sqrt(3) times SN3D, which FuMa shares for X, Y and Z, so only this
        // source needs the extra factor.
        scale_rows(data, 1, 3, len, kInvSqrt3);
    } else if (from == SHCONV_NORM_SN3D && to == SHCONV_NORM_FUMA) {
        scale_rows(data, 0, 0, len, kInvSqrt2);
    } else if (from == SHCONV_NORM_FUMA && to == SHCONV_NORM_N3D) {
        scale_rows(data, 0, 0, len, kSqrt2);
        scale_rows(data, 1, 3, len, kSqrt3);
    } else if (from == SHCONV_NORM_FUMA && to == SHCONV_NORM_SN3D) {
        scale_rows(data, 0, 0, len, kSqrt2);
    }
}

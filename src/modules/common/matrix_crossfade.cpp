#include "modules/common/matrix_crossfade.h"

#include <cstddef>

#include "core/matmul.h"
#include "core/vector_ops.h"

namespace {

using Matrix = MatrixCrossfade::Matrix;
using Frame = MatrixCrossfade::Frame;
constexpr int kSamples = MatrixCrossfade::kFrameSamples;
constexpr int kStride = MatrixCrossfade::kStride;

// out rows 0..rows-1 = m[rows][inner] x in[inner][64].
void multiply(const Matrix& m, const Frame& in, Frame& out, int rows, int inner) {
    mat_mul_f32(mat_op::none, mat_op::none, rows, kSamples, inner, 1.0f, m.data(), kStride, in.data(), kSamples, 0.0f,
                out.data(), kSamples);
}

}  // namespace

MatrixCrossfade::MatrixCrossfade() {
    for (int k = 0; k < kFrameSamples; ++k) {
        fadeIn_[k] = static_cast<float>(k + 1) / kFrameSamples;
        fadeOut_[k] = 1.0f - fadeIn_[k];
    }
}

void MatrixCrossfade::clear_previous() {
    previous_.fill(0.0f);
}

void MatrixCrossfade::apply(const Frame& in, Frame& out, int rows, int inner) {
    multiply(current_, in, out, rows, inner);
    if (!changed_) return;
    multiply(previous_, in, previousOut_, rows, inner);
    crossfade(out, rows);
}

void MatrixCrossfade::apply_by_degree(const Frame& in, Frame& out, int order) {
    multiply_by_degree(current_, in, out, order);
    if (!changed_) return;
    multiply_by_degree(previous_, in, previousOut_, order);
    crossfade(out, (order + 1) * (order + 1));
}

void MatrixCrossfade::multiply_by_degree(const Matrix& m, const Frame& in, Frame& out, int order) {
    for (int l = 0; l <= order; ++l) {
        const int first = l * l;
        const int size = 2 * l + 1;
        const std::size_t row = static_cast<std::size_t>(first);
        mat_mul_f32(mat_op::none, mat_op::none, size, kSamples, size, 1.0f, m.data() + row * kStride + row, kStride,
                    in.data() + row * kSamples, kSamples, 0.0f, out.data() + row * kSamples, kSamples);
    }
}

void MatrixCrossfade::crossfade(Frame& out, int rows) {
    for (int c = 0; c < rows; ++c) {
        float* now = out.data() + static_cast<std::size_t>(c) * kFrameSamples;
        float* before = previousOut_.data() + static_cast<std::size_t>(c) * kFrameSamples;
        vec_mul_f32(fadeIn_.data(), now, kFrameSamples, now);
        vec_mul_f32(fadeOut_.data(), before, kFrameSamples, before);
        vec_add_f32(now, before, kFrameSamples, now);
    }
    previous_ = current_;
    changed_ = false;
}

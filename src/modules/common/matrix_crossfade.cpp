/*
 * Mixes a frame through a matrix and, when a change is pending, mixes the same input through the
 * previous matrix too and blends the two outputs. Each apply form keeps one order: the current
 * product into out, the previous product into previousOut_, the crossfade, then settle, which must
 * come last because it overwrites the previous matrix.
 */
#include "modules/common/matrix_crossfade.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "core/matmul.h"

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

// The row pointers of a frame's first `rows` rows.
std::array<float*, MatrixCrossfade::kMaxChannels> rows_of(Frame& frame, int rows) {
    std::array<float*, MatrixCrossfade::kMaxChannels> pointers{};
    for (int c = 0; c < rows; ++c) pointers[c] = frame.data() + static_cast<std::size_t>(c) * kSamples;
    return pointers;
}

}  // namespace

MatrixCrossfade::MatrixCrossfade() {
    for (int k = 0; k < kFrameSamples; ++k) {
        // Sample 31 gets 32 / 64 = 0.5 of each output. Because the ramp ends at exactly 1, the
        // next frame can use the new matrix alone without a step.
        fadeIn_[k] = static_cast<float>(k + 1) / kFrameSamples;
        fadeOut_[k] = 1.0f - fadeIn_[k];
    }
}

void MatrixCrossfade::clear_previous() {
    previous_.fill(0.0f);
    previousRows_ = 0;
}

// The previous product reads in after out has been written, so the two frames must be distinct.
void MatrixCrossfade::apply(const Frame& in, Frame& out, int rows, int inner) {
    multiply(current_, in, out, rows, inner);
    if (!changed_) return;
    multiply(previous_, in, previousOut_, rows, inner);
    crossfade(rows_of(out, rows).data(), rows);
    // Copies all 64 rows whatever rows is, since this form sets no condition on the matrix's rows
    // beyond those mixed.
    settle(kMaxChannels);
}

void MatrixCrossfade::apply(const float* const* in, float* const* out, int rows, int inner, const float* gains) {
    mat_mul_channels_f32(rows, kSamples, inner, gains, current_.data(), kStride, in, out);
    if (!changed_) return;
    // The old product takes this frame's gains as well, so the fade covers a change of matrix but
    // not a change of gains.
    mat_mul_channels_f32(rows, kSamples, inner, gains, previous_.data(), kStride, in,
                         rows_of(previousOut_, rows).data());
    crossfade(out, rows);
    settle(kMaxChannels);
}

void MatrixCrossfade::apply_by_degree(const float* const* in, float* const* out, int order, const float* gains) {
    multiply_by_degree(current_, in, out, order, gains);
    if (!changed_) return;
    const int rows = (order + 1) * (order + 1);
    const auto before = rows_of(previousOut_, rows);
    multiply_by_degree(previous_, in, before.data(), order, gains);
    crossfade(out, rows);
    settle(rows);
}

void MatrixCrossfade::multiply_by_degree(const Matrix& m, const float* const* in, float* const* out, int order,
                                         const float* gains) {
    for (int l = 0; l <= order; ++l) {
        const int first = l * l;
        const int size = 2 * l + 1;
        const std::size_t row = static_cast<std::size_t>(first);
        // For l = 2 the block starts at row 4, column 4, which is element 4 * 64 + 4 = 260. Null
        // gains are passed on as null, never offset.
        mat_mul_channels_f32(size, kSamples, size, gains ? gains + first : nullptr, m.data() + row * kStride + row,
                             kStride, in + first, out + first);
    }
}

void MatrixCrossfade::crossfade(float* const* out, int rows) {
    // One pass per row: a frame's row is too short for three vector calls to pay for their dispatch.
    for (int c = 0; c < rows; ++c) {
        float* now = out[c];
        const float* before = previousOut_.data() + static_cast<std::size_t>(c) * kFrameSamples;
        for (int k = 0; k < kFrameSamples; ++k) now[k] = fadeIn_[k] * now[k] + fadeOut_[k] * before[k];
    }
    changed_ = false;
}

void MatrixCrossfade::settle(int rows) {
    // Rows of previous_ past both the current rows in use and its own are zero already, as they are in current_.
    const auto copied = static_cast<std::ptrdiff_t>(std::max(rows, previousRows_)) * kStride;
    // If a full settle left previousRows_ at 64, a first-order change copies all 64 rows once and
    // so clears the old ones; the next first-order change copies only 4.
    std::copy(current_.begin(), current_.begin() + copied, previous_.begin());
    previousRows_ = rows;
}

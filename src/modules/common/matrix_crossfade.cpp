#include "modules/common/matrix_crossfade.h"

#include <algorithm>
#include <cstddef>

namespace {

using Matrix = MatrixCrossfade::Matrix;
using Frame = MatrixCrossfade::Frame;
constexpr int kSamples = MatrixCrossfade::kFrameSamples;
constexpr int kStride = MatrixCrossfade::kStride;

// out rows 0..rows-1 = m[rows][inner] x in[inner][64].
void multiply(const Matrix& m, const Frame& in, Frame& out, int rows, int inner) {
    for (int r = 0; r < rows; ++r) {
        float* o = out.data() + static_cast<std::size_t>(r) * kSamples;
        std::fill(o, o + kSamples, 0.0f);
        for (int j = 0; j < inner; ++j) {
            const float g = m[static_cast<std::size_t>(r) * kStride + j];
            const float* x = in.data() + static_cast<std::size_t>(j) * kSamples;
            for (int k = 0; k < kSamples; ++k) o[k] += g * x[k];
        }
    }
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
    for (int c = 0; c < rows; ++c) {
        float* o = out.data() + static_cast<std::size_t>(c) * kFrameSamples;
        const float* p = previousOut_.data() + static_cast<std::size_t>(c) * kFrameSamples;
        for (int k = 0; k < kFrameSamples; ++k) o[k] = fadeIn_[k] * o[k] + fadeOut_[k] * p[k];
    }
    previous_ = current_;
    changed_ = false;
}

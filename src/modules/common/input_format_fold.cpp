/*
 * Makes an input conversion into a matrix and multiplies it into decoders stored by channel, one
 * degree at a time. The format and order recorded by the update are what the match test compares,
 * so a caller can fold again only after a change.
 */
#include "modules/common/input_format_fold.h"

#include <algorithm>
#include <cstddef>

#include "core/matmul.h"

bool InputFormatFold::matches(const AmbiFormatSetting& format, int order) const {
    return order == order_ && format.channel_order() == channelOrder_ && format.normalisation() == normalisation_;
}

void InputFormatFold::update(const AmbiFormatSetting& format, int order) {
    const int nSH = (order + 1) * (order + 1);
    // The frame conversion itself, applied to the identity: sample j of the frame is host channel j alone.
    std::fill_n(matrix_.begin(), nSH * nSH, 0.0f);
    for (int j = 0; j < nSH; ++j) matrix_[static_cast<std::size_t>(j) * nSH + j] = 1.0f;
    format.to_acn_n3d(matrix_.data(), order, nSH);
    order_ = order;
    channelOrder_ = format.channel_order();
    normalisation_ = format.normalisation();
}

void apply_by_degree(const float* M, int ldm, int order, const float* in, int rowLen, float* out) {
    for (int n = 0; n <= order; ++n) {
        // Degree 2 starts at channel 4 and is 5 wide, so its block of M begins at element 4 * ldm
        // + 4 and its rows of in at 4 * rowLen.
        const int first = n * n, width = 2 * n + 1;
        const std::size_t rows = static_cast<std::size_t>(first) * rowLen;
        mat_mul_f32(mat_op::transpose, mat_op::none, width, rowLen, width, 1.0f,
                    M + static_cast<std::size_t>(first) * ldm + first, ldm, in + rows, rowLen, 0.0f, out + rows,
                    rowLen);
    }
}

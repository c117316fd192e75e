/*
 * Gathers blocks of any length into fixed frames, with one write index shared by all rows. An
 * append stops at the frame's end, and the caller restarts the frame before it appends the rest.
 */
#include "modules/common/meter_fifo.h"

#include <algorithm>
#include <cmath>

MeterFifo::MeterFifo(int channels, int frameSamples)
    : channels_(channels),
      frameSamples_(frameSamples),
      samples_(static_cast<std::size_t>(channels) * frameSamples, 0.0f),
      rows_(channels) {
    for (int c = 0; c < channels; ++c) rows_[c] = samples_.data() + static_cast<std::size_t>(c) * frameSamples;
}

int MeterFifo::append(const float* const* in, int nIn, int nSH, int offset, int count) {
    // With 64-sample frames and index_ at 50, a count of 30 takes 14; a full frame or a negative
    // count takes 0.
    const int taken = std::clamp(std::min(count, frameSamples_ - index_), 0, frameSamples_);
    const int rows = std::clamp(nSH, 0, channels_);
    const int copied = std::clamp(nIn, 0, rows);
    for (int c = 0; c < copied; ++c) {
        const float* src = in[c] + offset;
        float* dst = rows_[c] + index_;
        for (int i = 0; i < taken; ++i) dst[i] = std::isfinite(src[i]) ? src[i] : 0.0f;
    }
    for (int c = copied; c < rows; ++c) std::fill_n(rows_[c] + index_, taken, 0.0f);
    index_ += taken;
    return taken;
}

#pragma once

#include <algorithm>
#include <cstddef>

/// Copies the first min(nIn, nRows) host channels of one frame, samples long each, into the rows of frame
/// (row q starts at q x samples), zeroes the rows after them up to nRows, and, when rows is given, points
/// rows[q] at row q for the filterbank.
inline void gather_frame(const float* const* in, int nIn, int nRows, int samples, float* frame,
                         const float** rows = nullptr) {
    const int nCopy = std::clamp(nIn, 0, nRows);
    for (int q = 0; q < nRows; ++q) {
        float* row = frame + static_cast<std::size_t>(q) * samples;
        if (q < nCopy)
            std::copy_n(in[q], samples, row);
        else
            std::fill_n(row, samples, 0.0f);
        if (rows) rows[q] = row;
    }
}

/// Points rows[q] at the first min(nIn, nRows) host channels of one frame and the rows after them up to
/// nRows at zeros (a frame of zeros), so that the filterbank reads the host's frame where it lies.
inline void point_frame_rows(const float* const* in, int nIn, int nRows, const float* zeros, const float** rows) {
    const int nHost = std::clamp(nIn, 0, nRows);
    std::copy_n(in, nHost, rows);
    std::fill(rows + nHost, rows + nRows, zeros);
}

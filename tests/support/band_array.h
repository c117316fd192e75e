#pragma once

// Flat band data behind the pointer tables of a 3-D block array, for the filterbanks' tests.

#include <complex>
#include <cstddef>
#include <vector>

/// `data` is [d1][d2][d3]; table()[i][j] points at row (i, j).
struct BandArray {
    BandArray(int d1, int d2, int d3) : data(static_cast<std::size_t>(d1) * d2 * d3), rows(d1 * d2), planes(d1) {
        for (int i = 0; i < d1 * d2; ++i) rows[i] = data.data() + static_cast<std::size_t>(i) * d3;
        for (int i = 0; i < d1; ++i) planes[i] = rows.data() + static_cast<std::size_t>(i) * d2;
    }
    std::complex<float>*** table() { return planes.data(); }
    std::vector<std::complex<float>> data;
    std::vector<std::complex<float>*> rows;
    std::vector<std::complex<float>**> planes;
};

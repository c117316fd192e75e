#pragma once

#include <vector>

// What the parametric analysis hands to the synthesis for every ERB band of a frame: its energy, how many
// sources it holds and their directions as indices into the direction grid.

struct ambi_compass_param_state {
    int nERBBands = 0;  ///< band edges; the bands are 0 .. nERBBands - 2
    int nSrcMax = 0;
    std::vector<float> energy;    ///< per band: the trace of the analysis covariance, 0 for a silent band
    std::vector<int> nSrc;        ///< per band: 0 .. nSrcMax
    std::vector<int> directions;  ///< [band][nSrcMax] grid indices; the first nSrc of a row are valid
    const int* edges = nullptr;   ///< borrowed: band b covers filterbank bands edges[b] .. edges[b + 1] - 1

    int* row(int band) { return directions.data() + static_cast<std::size_t>(band) * nSrcMax; }
    const int* row(int band) const { return directions.data() + static_cast<std::size_t>(band) * nSrcMax; }
};

/// Makes the record when *param is null, else reuses it; stores the counts and the borrowed edges and sizes
/// the arrays for nERBBands - 1 bands, zeroed. nERBBands must exceed 1. [set-up] Allocates; throws
/// std::bad_alloc.
void ambi_compass_param_alloc(ambi_compass_param_state** param, int nERBBands, int nSrcMax, const int* edges);
void ambi_compass_param_release(ambi_compass_param_state** param);
/// Zeroes energy, source counts and directions.
void ambi_compass_param_reset(ambi_compass_param_state* param);

#pragma once

// The built-in HRIRs as the band-domain renderers use them: interaural time differences, transfer
// functions in the 133 bands of the hop-128 hybrid filterbank, quadrature weights of the directions, and
// the interpolation triplets of a regular direction grid. They depend on the built-in set alone, so each is
// made once per process, on first use, and then shared read-only: every accessor is safe from any thread,
// and only the first call pays for the preparation.

#include <memory>
#include <vector>

#include "core/complex.h"

struct HrtfBands {
    int count = 0;               // directions
    int len = 0;                 // taps of the responses
    int fs = 0;                  // Hz
    int bands = 0;               // 133
    std::vector<float> itds;     // [count], seconds, positive when the left ear leads
    std::vector<c32> hrtfs;      // [bands][2][count], ear 0 left, unequalised
    std::vector<float> weights;  // [count], spherical Voronoi areas summing to 4 pi
};

/// The directions' HRTFs, ITDs and weights at the built-in set's own rate.
const HrtfBands& builtin_hrtf_bands();

/// The range of host rates, Hz, for which the responses are resampled; outside it the set is used at its
/// own rate.
inline constexpr int kMinResampledRateHz = 8000;
inline constexpr int kMaxResampledRateHz = 768000;

/// The same set for a filterbank running at fs Hz: the responses resampled to fs, so that their spectra and
/// delays keep their frequencies and seconds, and len and fs are the resampled ones. The built-in rate, and
/// rates outside the resampled range, give builtin_hrtf_bands(). The sets of the last three other rates
/// are kept, each prepared once while it stays; the caller's reference keeps its set alive.
/// [set-up, any thread] The first call for a rate prepares it (about as long as a first decoder's set-up).
std::shared_ptr<const HrtfBands> builtin_hrtf_bands_at(int fs);

/// The sample rate of builtin_hrtf_bands_at(fs)'s set, Hz, without preparing anything.
int builtin_hrtf_bands_rate(int fs);

/// The moduli of a set's HRTFs [bands][2][count], raw or after diffuse-field equalisation with its weights.
std::vector<float> hrtf_band_magnitudes(const HrtfBands& set, bool equalised);

/// VBAP over the HRIR directions on a grid of 2-degree azimuth and 5-degree elevation steps: for grid
/// direction k = azimuth index + 181 x elevation index (azimuth from -180, elevation from -90), three HRIR
/// indices and their gains, summing to 1.
struct HrtfGridTriplets {
    int azStepDeg = 2;
    int elStepDeg = 5;
    int gridSize = 0;  // 181 x 37
    int triangles = 0;
    std::vector<int> indices;  // [gridSize][3]
    std::vector<float> gains;  // [gridSize][3]
};
const HrtfGridTriplets& builtin_hrtf_grid_triplets();

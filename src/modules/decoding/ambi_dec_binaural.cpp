// The spectral decoder's binaural output: each loudspeaker becomes a virtual
// source through the HRTF pair of its direction, interpolated from the built-in
// set, and the ears sum them.

#include <algorithm>
#include <array>
#include <cmath>

#include "modules/decoding/ambi_dec.h"
#include "modules/decoding/ambi_dec_internal.h"

using namespace spectral;

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;
constexpr float kItdPhaseMaxHz = 1500.0f;  // above this the interpolated HRTFs carry no phase

}  // namespace

namespace spectral {

void prepare_hrirs(ambi_dec_state& h) {
    // The HRTFs depend on the built-in set alone: they are made once per process and shared, and fetched
    // (made, the first time) only by a rebuild that turns binaural output on, so a loudspeaker decoder never
    // pays for them.
    h.status.Progress("Computing VBAP gain table", 0.4f);
    h.useBuiltinHrirs = 1;
    h.hrirFs = builtin_hrtf_bands_rate(h.sampleRate);
    h.hrtfSet.reset();
    h.status.Progress("Preparing HRIRs", 0.85f);
    if (h.hrirPreprocessing) h.status.Progress("Applying HRIR Pre-Processing", 0.95f);
    h.hrtfEqualised = h.hrirPreprocessing != 0;
    h.hrirReload = 0;
}

void fetch_hrtfs(ambi_dec_state& h) {
    builtin_hrtf_grid_triplets();
    if (h.hrtfSet) return;
    h.hrtfSet = builtin_hrtf_bands_at(h.hrirFs);
    h.hrtfMagnitudes = hrtf_band_magnitudes(*h.hrtfSet, h.hrtfEqualised);
}

void binaural_mix(ambi_dec_state& h) {
    const int L = h.countInUse;
    for (int l = 0; l < L; ++l)
        if (h.hrtfDirty[l]) {
            ambi_dec_interpolate_hrtf(&h, h.dirs[l][0], h.dirs[l][1],
                                      h.speakerHrtfs.data() + static_cast<std::size_t>(l) * kBands * 2);
            h.hrtfDirty[l] = false;
        }
    const float scale = 1.0f / std::sqrt(static_cast<float>(L));
    for (int b = 0; b < kBands; ++b) {
        std::array<c32, 2> ears{};
        for (int l = 0; l < L; ++l) {
            const c32 x(h.speakerRe[b][l], h.speakerIm[b][l]);
            const c32* pair = h.speakerHrtfs.data() + (static_cast<std::size_t>(l) * kBands + b) * 2;
            ears[0] += pair[0] * x;
            ears[1] += pair[1] * x;
        }
        for (int e = 0; e < 2; ++e) {
            h.outRe[b][e] = ears[e].real() * scale;
            h.outIm[b][e] = ears[e].imag() * scale;
        }
    }
}

}  // namespace spectral

void ambi_dec_interpolate_hrtf(const ambi_dec_state* h, float azimuth, float elevation, c32* out) {
    if (!h->hrtfSet) {
        std::fill_n(out, static_cast<std::size_t>(kBands) * 2, c32{});
        return;
    }
    const HrtfGridTriplets& grid = builtin_hrtf_grid_triplets();
    const float azStep = static_cast<float>(grid.azStepDeg), elStep = static_cast<float>(grid.elStepDeg);
    const int rowLength = static_cast<int>(std::lround(360.0f / azStep)) + 1;
    // fmod keeps the sign of an azimuth below -180, which would land in the row below; wrap it into [0, 360).
    float fromBack = std::fmod(azimuth + 180.0f, 360.0f);
    if (fromBack < 0.0f) fromBack += 360.0f;
    const int iAz = static_cast<int>(std::lround(fromBack / azStep));
    const int iEl = static_cast<int>(std::lround(std::max(0.0f, elevation + 90.0f) / elStep));
    const int k = std::clamp(iAz + iEl * rowLength, 0, grid.gridSize - 1);
    const int* idx = grid.indices.data() + 3 * k;
    const float* g = grid.gains.data() + 3 * k;

    const HrtfBands& bands = *h->hrtfSet;
    const int N = bands.count;
    float itd = 0.0f;
    for (int i = 0; i < 3; ++i) itd += g[i] * bands.itds[idx[i]];
    const float* mag = h->hrtfMagnitudes.data();
    for (int b = 0; b < kBands; ++b) {
        float m[2];
        for (int e = 0; e < 2; ++e) {
            const float* row = mag + (static_cast<std::size_t>(b) * 2 + e) * N;
            m[e] = g[0] * row[idx[0]] + g[1] * row[idx[1]] + g[2] * row[idx[2]];
        }
        const float f = h->bandFreqs[b];
        const float phi = f < kItdPhaseMaxHz ? (std::fmod(kTwoPi * f * itd + kPi, kTwoPi) - kPi) * 0.5f : 0.0f;
        out[2 * b] = std::polar(m[0], phi);
        out[2 * b + 1] = std::polar(m[1], -phi);
    }
}

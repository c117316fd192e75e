#include "modules/common/hrtf_bands.h"

#include <cmath>
#include <cstdlib>
#include <memory>

#include "data/builtin_hrirs.h"
#include "modules/decoding/hrtf_processing.h"
#include "spatial/vbap.h"
#include "spatial/voronoi.h"

namespace {

constexpr int kHop = 128;
constexpr int kBands = kHop + 5;  // hybrid: the lowest four bins split in two

HrtfBands prepare_bands() {
    HrtfBands b;
    b.count = builtin_hrir_count;
    b.len = builtin_hrir_len;
    b.fs = builtin_hrir_fs;
    const float* hrirs = &builtin_hrirs[0][0][0];
    b.itds.resize(b.count);
    hrtf_estimate_itds(hrirs, b.count, b.len, b.fs, b.itds.data());
    b.bands = kBands;
    b.hrtfs.resize(static_cast<std::size_t>(b.bands) * 2 * b.count);
    hrtf_filterbank_from_hrirs(hrirs, b.count, b.len, kHop, 0, 1, b.hrtfs.data());
    b.weights.resize(b.count);
    sphvor_weights(&builtin_hrir_dirs[0][0], b.count, 0, b.weights.data());
    return b;
}

std::vector<float> magnitudes(bool equalised) {
    const HrtfBands& b = builtin_hrtf_bands();
    std::vector<c32> h = b.hrtfs;
    if (equalised) hrtf_preprocess(b.count, b.itds.data(), nullptr, b.bands, b.weights.data(), 1, 0, h.data());
    std::vector<float> m(h.size());
    for (std::size_t i = 0; i < h.size(); ++i) m[i] = std::abs(h[i]);
    return m;
}

HrtfGridTriplets prepare_triplets() {
    HrtfGridTriplets t;
    float* table = nullptr;
    vbap_3d_gain_table_grid(&builtin_hrir_dirs[0][0], builtin_hrir_count, t.azStepDeg, t.elStepDeg, 1, 0, 0.0f, &table,
                            &t.gridSize, &t.triangles);
    const std::unique_ptr<float, decltype(&std::free)> owned(table, &std::free);
    t.indices.assign(static_cast<std::size_t>(t.gridSize) * 3, 0);
    t.gains.assign(static_cast<std::size_t>(t.gridSize) * 3, 0.0f);
    if (table) vbap_table_to_triplets(table, t.gridSize, builtin_hrir_count, t.gains.data(), t.indices.data());
    return t;
}

}  // namespace

const HrtfBands& builtin_hrtf_bands() {
    static const HrtfBands bands = prepare_bands();
    return bands;
}

int builtin_hrtf_bands_rate() {
    return builtin_hrir_fs;
}

const std::vector<float>& builtin_hrtf_magnitudes(bool equalised) {
    if (equalised) {
        static const std::vector<float> flat = magnitudes(true);
        return flat;
    }
    static const std::vector<float> raw = magnitudes(false);
    return raw;
}

const HrtfGridTriplets& builtin_hrtf_grid_triplets() {
    static const HrtfGridTriplets triplets = prepare_triplets();
    return triplets;
}

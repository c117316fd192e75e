#include "modules/common/hrtf_bands.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "data/builtin_hrirs.h"
#include "modules/decoding/hrtf_processing.h"
#include "spatial/vbap.h"
#include "spatial/voronoi.h"

namespace {

constexpr int kHop = 128;
constexpr int kBands = kHop + 5;  // hybrid: the lowest four bins split in two
constexpr int kCachedRates = 3;

const std::vector<float>& direction_weights() {
    static const std::vector<float> weights = [] {
        std::vector<float> w(builtin_hrir_count);
        sphvor_weights(&builtin_hrir_dirs[0][0], builtin_hrir_count, 0, w.data());
        return w;
    }();
    return weights;
}

/// The set at fs: the responses resampled first when fs is not their own rate, so that the ITDs are taken
/// and the HRTFs made at the rate that the filterbank runs at. A filter resampled as a signal passes fsOut /
/// fsIn times the gain (twice the samples, each as large), so the resampled taps are scaled back by fsIn /
/// fsOut: the set keeps its level at every rate.
HrtfBands prepare_bands(int fs) {
    HrtfBands b;
    b.count = builtin_hrir_count;
    b.len = builtin_hrir_len;
    b.fs = fs;
    const float* hrirs = &builtin_hrirs[0][0][0];
    HrirBlock resampled;
    if (fs != builtin_hrir_fs) {
        resampled = hrtf_resample_hrirs(hrirs, b.count, builtin_hrir_len, builtin_hrir_fs, fs, 0, &b.len);
        const float gain = static_cast<float>(builtin_hrir_fs) / static_cast<float>(fs);
        std::for_each(resampled.get(), resampled.get() + static_cast<std::size_t>(b.count) * 2 * b.len,
                      [gain](float& x) { x *= gain; });
        hrirs = resampled.get();
    }
    b.itds.resize(b.count);
    hrtf_estimate_itds(hrirs, b.count, b.len, b.fs, b.itds.data());
    b.bands = kBands;
    b.hrtfs.resize(static_cast<std::size_t>(b.bands) * 2 * b.count);
    hrtf_filterbank_from_hrirs(hrirs, b.count, b.len, kHop, 0, 1, b.hrtfs.data());
    b.weights = direction_weights();
    return b;
}

/// The sets of the last few rates other than the built-in one. A slot is claimed under the cache's lock and
/// filled under its own, so that decoders at one rate wait for a single preparation while other rates go
/// ahead; a preparation that throws leaves its slot empty for the next caller. Eviction drops only the
/// cache's reference, never one that a caller holds.
class RateCache {
public:
    std::shared_ptr<const HrtfBands> get(int fs) {
        const std::shared_ptr<Slot> slot = claim(fs);
        const std::lock_guard<std::mutex> building(slot->building);
        if (!slot->bands) slot->bands = std::make_shared<const HrtfBands>(prepare_bands(fs));
        return slot->bands;
    }

private:
    struct Slot {
        int fs = 0;
        std::uint64_t lastUse = 0;
        std::mutex building;
        std::shared_ptr<const HrtfBands> bands;
    };

    std::shared_ptr<Slot> claim(int fs) {
        const std::lock_guard<std::mutex> lock(mutex_);
        ++clock_;
        for (const std::shared_ptr<Slot>& slot : slots_)
            if (slot && slot->fs == fs) {
                slot->lastUse = clock_;
                return slot;
            }
        auto fresh = std::make_shared<Slot>();
        fresh->fs = fs;
        fresh->lastUse = clock_;
        auto oldest = std::min_element(slots_.begin(), slots_.end(), [](const auto& a, const auto& b) {
            return (a ? a->lastUse : 0) < (b ? b->lastUse : 0);
        });
        *oldest = fresh;
        return fresh;
    }

    std::mutex mutex_;
    std::uint64_t clock_ = 0;
    std::array<std::shared_ptr<Slot>, kCachedRates> slots_;
};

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
    static const HrtfBands bands = prepare_bands(builtin_hrir_fs);
    return bands;
}

std::shared_ptr<const HrtfBands> builtin_hrtf_bands_at(int fs) {
    if (builtin_hrtf_bands_rate(fs) == builtin_hrir_fs)
        return {std::shared_ptr<const HrtfBands>{}, &builtin_hrtf_bands()};  // static: nothing to own
    static RateCache cache;
    return cache.get(fs);
}

int builtin_hrtf_bands_rate(int fs) {
    return fs < kMinResampledRateHz || fs > kMaxResampledRateHz ? builtin_hrir_fs : fs;
}

std::vector<float> hrtf_band_magnitudes(const HrtfBands& set, bool equalised) {
    std::vector<c32> h = set.hrtfs;
    if (equalised) hrtf_preprocess(set.count, set.itds.data(), nullptr, set.bands, set.weights.data(), 1, 0, h.data());
    std::vector<float> m(h.size());
    std::transform(h.begin(), h.end(), m.begin(), [](c32 v) { return std::abs(v); });
    return m;
}

const HrtfGridTriplets& builtin_hrtf_grid_triplets() {
    static const HrtfGridTriplets triplets = prepare_triplets();
    return triplets;
}

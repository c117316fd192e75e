/*
 * Looks up a preset of decoding orders by type and turns it into one order per band, in a single
 * pass over ascending centres.
 */
#include "modules/common/band_order_presets.h"

#include <algorithm>

namespace {
constexpr BandOrderPreset kPresets[] = {
    {band_order_peak_orders[0], band_order_thresholds_o3_hz},
    {band_order_peak_orders[1], band_order_thresholds_o4_hz},
    {band_order_peak_orders[2], band_order_thresholds_o6_hz},
};
constexpr int kFirstPresetType = 2;
}  // namespace

const BandOrderPreset* band_order_preset(int type) {
    const int i = type - kFirstPresetType;
    return i >= 0 && i < static_cast<int>(std::size(kPresets)) ? &kPresets[i] : nullptr;
}

void band_order_preset_fill(const BandOrderPreset& preset, const float* centresHz, int nBands, int maxOrder,
                            int* orders) {
    int running = 1;
    bool falling = false;
    std::size_t next = 0;
    for (int b = 0; b < nBands; ++b) {
        // With peak 3 and thresholds 420, 1200, 3500 and 3700, a first centre of 1300 uses up only
        // 420 and gives order 2; the next band gives 3.
        if (next < preset.thresholdsHz.size() && centresHz[b] > preset.thresholdsHz[next]) {
            ++next;
            running += falling ? -1 : 1;
            if (running >= preset.peak) falling = true;
        }
        // The cap touches only the stored value: running still climbs to the peak, so the falling
        // steps keep their thresholds.
        orders[b] = std::min(maxOrder, running);
    }
}

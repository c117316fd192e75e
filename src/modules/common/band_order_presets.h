#pragma once

// Per-band decoding orders that rise from order 1 at low frequencies to a peak order and fall again above,
// for the band-domain decoders. A preset is a peak order and the 2P - 2 band-centre frequencies (Hz) at
// which the running order steps: up one at each of the first P - 1, down one at each after.

#include <span>

struct BandOrderPreset {
    int peak;
    std::span<const float> thresholdsHz;
};

inline constexpr float band_order_thresholds_o3_hz[] = {420, 1200, 3500, 3700};
inline constexpr float band_order_thresholds_o4_hz[] = {460, 1200, 2200, 6500, 7500, 8300};
inline constexpr float band_order_thresholds_o6_hz[] = {350, 950, 1700, 2600, 3500, 5800, 6600, 7200, 7700, 8300};
inline constexpr int band_order_peak_orders[] = {3, 4, 6};

/// Preset types 2, 3 and 4 (peaks 3, 4 and 6); null for any other type.
const BandOrderPreset* band_order_preset(int type);

/// Fills orders[nBands] for bands of ascending centres: a running order starts at 1; before each band, when
/// thresholds remain and the centre lies above the next one, that threshold is used up and the order moves
/// one up (one down once it has reached the peak). At most one threshold per band; each order is capped at
/// maxOrder.
void band_order_preset_fill(const BandOrderPreset& preset, const float* centresHz, int nBands, int maxOrder,
                            int* orders);

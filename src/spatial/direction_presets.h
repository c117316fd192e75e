#pragma once

#include <array>
#include <cstddef>
#include <span>

// Built-in direction sets. A direction_set is n (azimuth, elevation) float pairs in degrees: azimuth 0 is
// ahead and grows anticlockwise seen from above (+90 left), elevation +90 is up. Modules keep theirs in
// 64 slots (float[64][2]). Everything here is read-only and may be read from any thread.

/// A read-only direction_set: count (azimuth, elevation) pairs, 2 count floats.
struct DirectionList {
    std::span<const float> pairs;

    constexpr DirectionList() = default;
    template <std::size_t N>
    constexpr DirectionList(const float (&flat)[N]) : pairs(flat) {}  // NOLINT: tables convert implicitly
    constexpr DirectionList(const float* flat, int count) : pairs(flat, static_cast<std::size_t>(2 * count)) {}

    constexpr int size() const { return static_cast<int>(pairs.size() / 2); }
    constexpr bool empty() const { return pairs.empty(); }
    constexpr float azimuth(int i) const { return pairs[2 * i]; }
    constexpr float elevation(int i) const { return pairs[2 * i + 1]; }
};

/// The slots of a module's direction_set.
inline constexpr int kDirectionSlots = 64;

/// Ids of the built-in sets; ids outside 1..30 behave like PRESET_DEFAULT. Layouts list front left first.
enum direction_preset : int {
    PRESET_DEFAULT = 1,
    PRESET_MONO = 2,
    PRESET_STEREO = 3,
    PRESET_5_0 = 4,
    PRESET_7_0 = 5,
    PRESET_4_0_4 = 6,
    PRESET_5_0_4 = 7,
    PRESET_5_0_5 = 8,
    PRESET_5_0_6 = 9,
    PRESET_7_0_4 = 10,
    PRESET_7_0_6 = 11,
    PRESET_22_0_U45 = 12,
    PRESET_22_2 = 13,  // has low-frequency channels: the loaders refuse it
    PRESET_LAYERED_45 = 14,
    PRESET_LAYERED_37 = 15,
    PRESET_LAYERED_29 = 16,
    PRESET_9_0_4 = 17,
    PRESET_LAYERED_64 = 18,
    PRESET_22_0_U30 = 19,
    PRESET_TDESIGN_4 = 20,
    PRESET_TDESIGN_12 = 21,
    PRESET_TDESIGN_24 = 22,
    PRESET_TDESIGN_36 = 23,
    PRESET_TDESIGN_48 = 24,
    PRESET_TDESIGN_60 = 25,
    PRESET_COVERING_9 = 26,
    PRESET_COVERING_16 = 27,
    PRESET_COVERING_25 = 28,
    PRESET_COVERING_49 = 29,
    PRESET_COVERING_64 = 30,
};

/// The directions of a preset in channel order, without any fill; empty for PRESET_22_2, which is never
/// loaded. An id outside 1..30 gives the one direction of PRESET_DEFAULT.
DirectionList preset_directions(int id);

/// A 64-point golden-angle spiral in radians, (azimuth, elevation): azimuth i pi (3 - sqrt 5) wrapped into
/// [-pi, pi], elevation asin(1 - 2i/63). The loaders fill the slots beyond a preset's count with it, so that
/// a module whose count grows without a new preset finds distinct, evenly spread directions.
const std::array<std::array<float, 2>, kDirectionSlots>& preset_fill_dirs_rad();

/// Loads a preset into dirs (float[64][2], degrees): its directions, then the spiral in the slots beyond.
/// count receives the preset's count and dims 2 for a horizontal layout (elevations summing to less than
/// 0.01 in magnitude), 3 otherwise. PRESET_22_2 is refused with a line on standard error: nothing is
/// written and the result is false. [any thread]
bool presets_load_layout(int id, float* dirs, int* count, int* dims);

/// presets_load_dirs is presets_load_layout without dims.
bool presets_load_dirs(int id, float* dirs, int* count);

/*
 * Serves loudspeaker and source direction presets by id, from the lists below or from the t-design
 * and covering tables. Loading copies the preset to the front of a fixed-size array and fills the
 * remaining slots from a spiral computed once, so the whole array is defined after a successful
 * load. A preset with an empty list is refused with a message on stderr, and the outputs are left
 * untouched. The layout loader also reports whether the preset is planar.
 */
#include "spatial/direction_presets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "data/direction_grids.h"

namespace {

constexpr float kRadToDeg = 57.295776f;
constexpr float kHorizontalElevationSum = 0.01f;  // degrees: below this a layout counts as planar

// Each loader reports its refusal with a fixed source name and line, so that the line reads the same in
// every build.
constexpr const char* kLfeRefusal = "Not suitable, since it contains LFE channels";
constexpr const char* kLayoutLoaderSource = "ambi_dec_internal";
constexpr unsigned kLayoutLoaderLine = 201;
constexpr const char* kDirsLoaderSource = "ambi_enc_internal";
constexpr unsigned kDirsLoaderLine = 111;

// (azimuth, elevation) pairs in channel order; presets 1 and 2 are the single direction ahead.
// clang-format off
constexpr float kDefault[] = {0, 0};
constexpr float kStereo[] = {30, 0,  -30, 0};
constexpr float k5_0[] = {30, 0,  -30, 0,  0, 0,  110, 0,  -110, 0};
constexpr float k7_0[] = {30, 0,  -30, 0,  0, 0,  90, 0,  -90, 0,  135, 0,  -135, 0};
constexpr float k4_0_4[] = {30, 0,  -30, 0,  110, 0,  -110, 0,  30, 45,  -30, 45,  110, 45,  -110, 45};
constexpr float k5_0_4[] = {30, 0,  -30, 0,  0, 0,  110, 0,  -110, 0,  30, 45,  -30, 45,  110, 45,  -110, 45};
// The overhead direction sits at index 7, between the front and rear height pairs, so the rear
// pair moves from indices 7 and 8 in the previous list to 8 and 9. The next list also inserts (0,
// 45) and moves it to 9 and 10. Code that addresses channels by index cannot treat one list as a
// prefix of another.
constexpr float k5_0_5[] = {30, 0,  -30, 0,  0, 0,  110, 0,  -110, 0,  30, 45,  -30, 45,  0, 90,  110, 45,  -110, 45};
constexpr float k5_0_6[] = {
    30, 0,  -30, 0,  0, 0,  110, 0,  -110, 0,  30, 45,  -30, 45,  0, 45,  0, 90,  110, 45,  -110, 45,
};
constexpr float k7_0_4[] = {
    30, 0,  -30, 0,  0, 0,  110, 0,  -110, 0,  135, 0,  -135, 0,  30, 45,  -30, 45,  110, 45,  -110, 45,
};
constexpr float k7_0_6[] = {
    30, 0,  -30, 0,  0, 0,  90, 0,  -90, 0,  135, 0,  -135, 0,  30, 45,  -30, 45,  0, 45,  0, 90,  90, 45,  -90, 45,
};
constexpr float k22_0_U45[] = {
    45, 0,  -45, 0,  0, 0,  135, 0,  -135, 0,  15, 0,  -15, 0,  90, 0,  -90, 0,  180, 0,  45, 45,  -45, 45,  0, 45,
    135, 45,  -135, 45,  90, 45,  -90, 45,  180, 45,  0, 90,  45, -30,  -45, -30,  0, -30,
};
// This list does not run ring by ring, unlike the next one, so an entry's position says nothing
// about its elevation.
constexpr float kLayered45[] = {
    120, 0,  90, 0,  75, 0,  60, 0,  45, 0,  30, 0,  15, 0,  0, 0,  -15, 0,  -30, 0,  -45, 0,  -60, 0,  135, -30,
    45, -30,  0, -30,  0, -15,  0, -60,  90, -60,  135, 30,  90, 30,  45, 30,  90, -30,  0, 30,  0, 15,  -45, 30,
    -90, -30,  0, 60,  90, 60,  0, 90,  -90, 60,  -75, 0,  -90, 0,  -120, 0,  -150, 0,  180, 0,  150, 0,  -45, -30,
    -135, -30,  180, -30,  -90, -60,  -90, 30,  -135, 30,  180, 30,  180, 60,  180, -60,
};
constexpr float kLayered37[] = {
    0, 90,
    0, 60,  90, 60,  180, 60,  -90, 60,
    0, 30,  45, 30,  90, 30,  135, 30,  180, 30,  -135, 30,  -90, 30,  -45, 30,
    0, 0,  30, 0,  60, 0,  90, 0,  120, 0,  150, 0,  180, 0,  -150, 0,  -120, 0,  -90, 0,  -60, 0,  -30, 0,
    0, -30,  45, -30,  90, -30,  135, -30,  180, -30,  -135, -30,  -90, -30,  -45, -30,
    0, -60,  90, -60,  180, -60,  -90, -60,
};
// The rings are not mirror images: 8 directions at -25 but 6 at +25.
constexpr float kLayered29[] = {
    18, 0,  54, 0,  90, 0,  126, 0,  166, 0,  -166, 0,  -126, 0,  -90, 0,  -54, 0,  -18, 0,
    18, -25,  54, -25,  90, -25,  144, -25,  -144, -25,  -90, -25,  -54, -25,  -18, -25,
    18, 25,  54, 25,  90, 25,  -90, 25,  -54, 25,  -18, 25,
    40, 45,  137, 45,  -137, 45,  -40, 45,
    0, 90,
};
constexpr float k9_0_4[] = {
    30, 0,  -30, 0,  0, 0,  70, 0,  110, 0,  -70, 0,  -110, 0,  160, 0,  -160, 0,  45, 45,  135, 45,  -45, 45,
    -135, 45,
};
// Rings of 2, 6, 12, 24, 12, 6 and 2 directions. The rings at -56 and -80 are turned by 30 and 90
// degrees against those at 56 and 80, so negating the elevations of the upper half does not give
// the lower half.
constexpr float kLayered64[] = {
    0, 80,  -180, 80,
    0, 56,  60, 56,  120, 56,  -180, 56,  -120, 56,  -60, 56,
    0, 28,  30, 28,  60, 28,  90, 28,  120, 28,  150, 28,  -180, 28,  -150, 28,  -120, 28,  -90, 28,  -60, 28,  -30, 28,
    0, 0,  15, 0,  30, 0,  45, 0,  60, 0,  75, 0,  90, 0,  105, 0,  120, 0,  135, 0,  150, 0,  165, 0,
    -180, 0,  -165, 0,  -150, 0,  -135, 0,  -120, 0,  -105, 0,  -90, 0,  -75, 0,  -60, 0,  -45, 0,  -30, 0,  -15, 0,
    0, -28,  30, -28,  60, -28,  90, -28,  120, -28,  150, -28,
    -180, -28,  -150, -28,  -120, -28,  -90, -28,  -60, -28,  -30, -28,
    30, -56,  90, -56,  150, -56,  -150, -56,  -90, -56,  -30, -56,
    90, -80,  -90, -80,
};
// This differs from the U45 list in more than elevation: indices 5 and 6 are at 30 degrees instead
// of 15, the rear direction comes before the side pair, and the overhead one is at index 13
// instead of 18.
constexpr float k22_0_U30[] = {
    45, 0,  -45, 0,  0, 0,  135, 0,  -135, 0,  30, 0,  -30, 0,  -180, 0,  90, 0,  -90, 0,  45, 30,  -45, 30,  0, 30,
    0, 90,  135, 30,  -135, 30,  90, 30,  -90, 30,  180, 30,  0, -25,  45, -25,  -45, -25,
};
// clang-format on

// Indexed by preset id; 0 and 13 are empty, the t-designs and coverings (20-30) come from the grid tables.
constexpr DirectionList kListedPresets[] = {{},         kDefault,   kDefault,   kStereo, k5_0,       k7_0,      k4_0_4,
                                            k5_0_4,     k5_0_5,     k5_0_6,     k7_0_4,  k7_0_6,     k22_0_U45, {},
                                            kLayered45, kLayered37, kLayered29, k9_0_4,  kLayered64, k22_0_U30};

// These values index the t-design tables directly: preset 22 is entry 2, so it reads row 6 and its
// point count.
constexpr int kTdesignDegreeOfPreset[] = {2, 4, 6, 8, 9, 10};  // presets 20-25
constexpr int kCoveringSizeOfPreset[] = {9, 16, 25, 49, 64};   // presets 26-30

void report_refusal(const char* source, unsigned line) {
    // The space before the newline is part of the emitted text; anything that compares the line
    // exactly depends on it.
    std::fprintf(stderr, "ZUR ERROR: %s [%s LINE %u] \n", kLfeRefusal, source, line);
}

// Writes the preset and the spiral behind it; false (nothing written) for a refused preset.
bool load(int id, float* dirs, int* count) {
    const DirectionList listed = preset_directions(id);
    if (listed.empty()) return false;
    const int n = listed.size();
    // The copy is not clipped, so a preset may hold at most kDirectionSlots pairs and dirs must
    // have room for 2 * kDirectionSlots floats.
    std::copy(listed.pairs.begin(), listed.pairs.end(), dirs);
    const auto& fill = preset_fill_dirs_rad();
    // Filling starts at index n of the spiral, not at its first point, so slot i receives the same
    // direction whichever preset leaves it free. The spiral is in radians and the presets in
    // degrees, hence the factor.
    for (int i = n; i < kDirectionSlots; ++i) {
        dirs[2 * i] = fill[i][0] * kRadToDeg;
        dirs[2 * i + 1] = fill[i][1] * kRadToDeg;
    }
    *count = n;
    return true;
}

}  // namespace

DirectionList preset_directions(int id) {
    // The two table ranges are tested first because kListedPresets ends at id 19; indexing it with
    // 20 to 30 would read past its end.
    if (id >= PRESET_TDESIGN_4 && id <= PRESET_TDESIGN_60) {
        const int degree = kTdesignDegreeOfPreset[id - PRESET_TDESIGN_4];
        return {tdesign_dirs_deg_table[degree], tdesign_npoints[degree]};
    }
    if (id >= PRESET_COVERING_9 && id <= PRESET_COVERING_64) {
        const int size = kCoveringSizeOfPreset[id - PRESET_COVERING_9];
        // The covering table is indexed by the number of points, so the size serves as both row
        // and count: preset 28 gives 25 for each.
        return {covering_dirs_deg_table[size], size};
    }
    // An unknown id yields the single direction ahead instead of a refusal, so callers see an
    // error only for an empty list.
    if (id < PRESET_DEFAULT || id > PRESET_COVERING_64) return kDefault;
    return kListedPresets[id];
}

const std::array<std::array<float, 2>, kDirectionSlots>& preset_fill_dirs_rad() {
    // Built on the first call and shared afterwards; the language makes this initialisation happen
    // once even with concurrent callers.
    static const auto spiral = [] {
        std::array<std::array<float, 2>, kDirectionSlots> points{};
        const double goldenAngle = std::numbers::pi * (3.0 - std::sqrt(5.0));
        for (int i = 0; i < kDirectionSlots; ++i) {
            // Successive points turn by about 137.5 degrees, and remainder wraps the result to
            // within half a turn of 0: point 2 lies at 275.0, stored as about -85.0 degrees.
            const double azimuth = std::remainder(i * goldenAngle, 2.0 * std::numbers::pi);
            // Equal steps in the sine of elevation give each point an equal share of the sphere's
            // area. The first point is at +90 degrees and the last at -90, where the argument is
            // exactly -1 and so still within the domain of asin.
            const double elevation = std::asin(1.0 - 2.0 * i / (kDirectionSlots - 1));
            points[i] = {static_cast<float>(azimuth), static_cast<float>(elevation)};
        }
        return points;
    }();
    return spiral;
}

bool presets_load_layout(int id, float* dirs, int* count, int* dims) {
    if (!load(id, dirs, count)) {
        report_refusal(kLayoutLoaderSource, kLayoutLoaderLine);
        return false;
    }
    float elevationSum = 0.0f;
    // Absolute values stop directions above and below the horizon from cancelling. Only the
    // preset's own entries count, since the spiral behind them is not planar. Stereo sums to 0 and
    // gives 2; the 5_0_5 list sums to 270 and gives 3.
    for (int i = 0; i < *count; ++i) elevationSum += std::fabs(dirs[2 * i + 1]);
    *dims = elevationSum < kHorizontalElevationSum ? 2 : 3;
    return true;
}

bool presets_load_dirs(int id, float* dirs, int* count) {
    if (!load(id, dirs, count)) {
        report_refusal(kDirsLoaderSource, kDirsLoaderLine);
        return false;
    }
    return true;
}

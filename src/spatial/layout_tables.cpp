/*
 * Constant tables tie each layout code to the directions of a module's loudspeakers or sources,
 * with one table for each node kind. An entry either names a direction preset or points at one of
 * the angle lists below, built through preset() or listed(). A node takes its table from one of
 * the four accessors and passes it to find_layout, which returns a pointer into that table.
 * Everything is constant with static storage, so such a pointer stays valid for the whole run.
 */
#include "spatial/layout_tables.h"

#include <algorithm>

namespace {

// Horizontal rings and small layouts, (azimuth, elevation) pairs in module order.
// clang-format off
constexpr float kCentre[] = {0, 0};
constexpr float kStereo[] = {30, 0,  -30, 0};
constexpr float kThreeFront[] = {0, 0,  30, 0,  -30, 0};
// The centre comes last here but first in kThreeFront, so code 3 numbers its modules differently
// in the room encoder and in the decoders.
constexpr float kStereoCentre[] = {30, 0,  -30, 0,  0, 0};
constexpr float kQuad[] = {30, 0,  -30, 0,  110, 0,  -110, 0};
constexpr float kFiveRoom[] = {30, 0,  -30, 0,  0, 0,  115, 0,  -110, 0};
constexpr float kFiveWide[] = {30, 0,  -30, 0,  0, 0,  135, 0,  -135, 0};
constexpr float kFiveSquare[] = {45, 0,  -45, 0,  0, 0,  135, 0,  -135, 0};
constexpr float kHexagonRoom[] = {60, 0,  -60, 0,  0, 0,  120, 0,  -120, 0,  -180, 0};
constexpr float kHexagon[] = {30, 0,  -30, 0,  90, 0,  -90, 0,  150, 0,  -150, 0};
constexpr float kDiamond[] = {0, 0,  90, 0,  -90, 0,  180, 0};
constexpr float kOctagon[] = {0, 0,  45, 0,  -45, 0,  90, 0,  -90, 0,  135, 0,  -135, 0,  180, 0};
// Azimuths run on past 180 in steps of 30 degrees instead of turning negative as in the other
// lists: 210 here is the direction -150.
constexpr float kTwelve[] = {
    0, 0,  30, 0,  60, 0,  90, 0,  120, 0,  150, 0,  180, 0,  210, 0,  240, 0,  270, 0,  300, 0,  330, 0,
};

// Layouts with height for the spectral decoder; pole loudspeakers last where they are virtual.
constexpr float kFiveTwoHigh[] = {30, 0,  -30, 0,  0, 0,  110, 0,  -110, 0,  90, 60,  -90, 60};
constexpr float kFiveTwoHigh59[] = {30, 0,  -30, 0,  0, 0,  110, 0,  -110, 0,  90, 59,  -90, 59};
// The poles sit at indices 7 and 8, which kVirtualLast2Of9 names. Inserting a direction before
// them means changing that index list too.
constexpr float kFiveTwoHighPoles[] = {30, 0,  -30, 0,  0, 0,  110, 0,  -110, 0,  90, 60,  -90, 60,  0, 90,  0, -90};
constexpr float kFiveTwoHighBack[] = {30, 0,  -30, 0,  0, 0,  110, 0,  -110, 0,  90, 60,  -90, 60,  180, 41.4f};
constexpr float kSevenTwoHigh[] = {30, 0,  -30, 0,  0, 0,  90, 0,  -90, 0,  135, 0,  -135, 0,  90, 60,  -90, 60};
constexpr float kSevenTwoHighPoles[] = {
    30, 0,  -30, 0,  0, 0,  90, 0,  -90, 0,  135, 0,  -135, 0,  90, 60,  -90, 60,  0, 90,  0, -90,
};
constexpr float kFiveWidePoles[] = {30, 0,  -30, 0,  0, 0,  135, 0,  -135, 0,  0, 90,  0, -90};
// clang-format on

constexpr int kVirtualLast2Of9[] = {7, 8};
// Indices count modules from 0, not floats: nine real loudspeakers take 0 to 8, so the poles are 9
// and 10.
constexpr int kVirtualLast2Of11[] = {9, 10};
// Used with kDiamond, this leaves the front module 0 as the one real output.
constexpr int kVirtualLast3Of4[] = {1, 2, 3};
constexpr int kVirtualLast4Of6[] = {2, 3, 4, 5};
constexpr int kVirtualLast5Of8[] = {3, 4, 5, 6, 7};
constexpr int kVirtualLast3Of5[] = {2, 3, 4};
constexpr int kVirtualPolesOf7[] = {5, 6};
constexpr int kVirtualLastOf8[] = {7};

// id must not be 0, because module_count() reads a zero preset as "use the listed directions".
constexpr LayoutDirections preset(int code, int id, bool poleFill = false) {
    return {code, id, {}, {}, poleFill};
}
// The span refers to the caller's index array without copying it, so that array needs static
// storage, as the ones above have.
constexpr LayoutDirections listed(int code, DirectionList dirs, std::span<const int> virtualSpeakers = {},
                                  bool poleFill = false) {
    return {code, 0, dirs, virtualSpeakers, poleFill};
}

constexpr LayoutDirections kEncoder[] = {
    preset(1, PRESET_MONO),   preset(2, PRESET_STEREO), listed(4, kQuad),         preset(5, PRESET_5_0),
    preset(7, PRESET_7_0),    preset(8, PRESET_4_0_4),  preset(9, PRESET_5_0_4),  preset(10, PRESET_5_0_5),
    preset(11, PRESET_5_0_6), listed(12, kTwelve),      preset(13, PRESET_7_0_6), preset(22, PRESET_22_0_U45),
    listed(4101, kFiveWide),
};

// Codes 1, 2 and 5 use explicit lists here where kEncoder loads presets, and codes 3 and 6 exist
// here but not in kEncoder.
constexpr LayoutDirections kRoomEncoder[] = {
    listed(1, kCentre),       listed(2, kStereo),          listed(3, kStereoCentre), listed(4, kQuad),
    listed(5, kFiveRoom),     listed(6, kHexagonRoom),     preset(7, PRESET_7_0),    preset(8, PRESET_4_0_4),
    preset(9, PRESET_5_0_4),  preset(10, PRESET_5_0_5),    preset(11, PRESET_5_0_6), listed(12, kTwelve),
    preset(13, PRESET_7_0_6), preset(22, PRESET_22_0_U45), listed(4101, kFiveWide),
};

constexpr LayoutDirections kBroadbandDecoder[] = {
    preset(1, PRESET_MONO),   preset(2, PRESET_STEREO),    listed(3, kThreeFront),    listed(4, kQuad),
    preset(5, PRESET_5_0),    listed(6, kHexagon),         preset(7, PRESET_7_0),     preset(8, PRESET_4_0_4),
    preset(9, PRESET_5_0_4),  preset(10, PRESET_5_0_5),    preset(11, PRESET_5_0_6),  listed(12, kTwelve),
    preset(13, PRESET_7_0_6), preset(22, PRESET_22_0_U45), listed(4097, kDiamond),    listed(4098, kHexagon),
    listed(4099, kOctagon),   listed(4101, kFiveWide),     listed(8197, kFiveSquare),
};

constexpr bool kPoleFill = true;

// In the entries with virtual loudspeakers, the listed directions less the virtual ones equal the
// channel bits of the code: 8194 is 2 * 4096 + 2, and 6 directions less 4 virtual leave 2. Poles
// come either as listed virtual modules (4103, 4105, 12293) or through pole_fill, and no entry
// uses both.
constexpr LayoutDirections kSpectralDecoder[] = {
    preset(1, PRESET_MONO),
    preset(2, PRESET_STEREO),
    listed(3, kThreeFront),
    listed(4, kQuad),
    preset(5, PRESET_5_0),
    listed(6, kHexagon),
    preset(7, PRESET_7_0),
    preset(8, PRESET_4_0_4),
    preset(9, PRESET_5_0_4, kPoleFill),
    preset(10, PRESET_5_0_5),
    preset(11, PRESET_5_0_6, kPoleFill),
    listed(12, kTwelve),
    preset(13, PRESET_7_0_6),
    listed(15, {}, {}, kPoleFill),  // keeps the first 15 directions of the default t-design
    preset(22, PRESET_22_0_U45, kPoleFill),
    listed(4097, kDiamond),
    listed(4098, kHexagon),
    listed(4099, kOctagon),
    listed(4101, kFiveWide),
    listed(4103, kFiveTwoHighPoles, kVirtualLast2Of9),
    listed(4105, kSevenTwoHighPoles, kVirtualLast2Of11),
    listed(8193, kDiamond, kVirtualLast3Of4),
    listed(8194, kHexagon, kVirtualLast4Of6),
    listed(8195, kOctagon, kVirtualLast5Of8),
    listed(8197, kFiveSquare),
    listed(8199, kFiveTwoHigh59),
    listed(8201, kSevenTwoHigh, {}, kPoleFill),
    listed(12290, kFiveWide, kVirtualLast3Of5),
    listed(12293, kFiveWidePoles, kVirtualPolesOf7),
    listed(12295, kFiveTwoHighBack, kVirtualLastOf8),
    listed(16389, kFiveWide),
    listed(16391, kFiveTwoHigh, {}, kPoleFill),
};

}  // namespace

// A linear scan that returns the first match, so the entries need no sorting but a code must stay
// unique within its table.
const LayoutDirections* find_layout(std::span<const LayoutDirections> table, int code) {
    const auto it =
        std::find_if(table.begin(), table.end(), [code](const LayoutDirections& e) { return e.code == code; });
    return it == table.end() ? nullptr : &*it;
}

std::span<const LayoutDirections> encoder_layouts() {
    return kEncoder;
}
std::span<const LayoutDirections> room_encoder_layouts() {
    return kRoomEncoder;
}
std::span<const LayoutDirections> broadband_decoder_layouts() {
    return kBroadbandDecoder;
}
std::span<const LayoutDirections> spectral_decoder_layouts() {
    return kSpectralDecoder;
}

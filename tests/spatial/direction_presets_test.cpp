/*
 * Checks the loudspeaker presets and the layout tables that refer to directions. A preset is
 * loaded into a buffer of kDirectionSlots pairs: the first count pairs belong to the layout, and
 * later slots are compared with a spiral computed here from its formula. The buffer starts with a
 * marker value, so that a slot left unwritten is noticed. The layout table tests then tie each
 * row's code to its number of directions and spot-check single rows.
 */
#include "spatial/direction_presets.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "spatial/layout_tables.h"

namespace {

using Slots = std::array<float, 2 * kDirectionSlots>;

// Results of one load. The counts start at -1, a value no successful load gives, so an output that
// was not set shows up.
struct Loaded {
    bool ok = false;
    Slots dirs{};
    int count = -1;
    int dims = -1;
};

Loaded load_layout(int id) {
    Loaded l;
    // -999 is no valid angle, which makes it a marker for slots that the load did not write.
    l.dirs.fill(-999.0f);
    l.ok = presets_load_layout(id, l.dirs.data(), &l.count, &l.dims);
    return l;
}

// Each step turns by the golden angle, about 2.39996 rad, and remainder wraps the sum into
// -pi..pi: i = 2 gives 4.79993 - 6.28319 = -1.48326.
double spiral_azimuth(int i) {
    return std::remainder(i * std::numbers::pi * (3.0 - std::sqrt(5.0)), 2 * std::numbers::pi);
}
double spiral_elevation(int i) {
    // The sine of the elevation falls in equal steps from 1 at i = 0 to -1 at i = 63, which
    // spreads the points evenly by area. For i = 1 it is 1 - 2/63 = 0.96825, an elevation of
    // 1.31815 rad.
    return std::asin(1.0 - 2.0 * i / 63.0);
}

TEST(Presets, CountsDimsAndTellingDirections) {
    struct Case {
        int id, count, dims, slot;
        float azimuth, elevation;
    };
    // Each row names one slot whose angles tell the layout from similar ones. An azimuth of -999
    // means that only the count and the dimensions are compared.
    const Case cases[] = {
        {PRESET_DEFAULT, 1, 2, 0, 0, 0},
        {PRESET_MONO, 1, 2, 0, 0, 0},
        {PRESET_STEREO, 2, 2, 1, -30, 0},
        {PRESET_5_0, 5, 2, 3, 110, 0},
        {PRESET_7_0, 7, 2, 6, -135, 0},
        {PRESET_4_0_4, 8, 3, 4, 30, 45},
        {PRESET_5_0_4, 9, 3, 8, -110, 45},
        {PRESET_5_0_5, 10, 3, 7, 0, 90},
        {PRESET_5_0_6, 11, 3, 8, 0, 90},
        {PRESET_7_0_4, 11, 3, 6, -135, 0},
        {PRESET_7_0_6, 13, 3, 12, -90, 45},
        {PRESET_22_0_U45, 22, 3, 21, 0, -30},
        {PRESET_LAYERED_45, 45, 3, 44, 180, -60},
        {PRESET_LAYERED_37, 37, 3, 36, -90, -60},
        {PRESET_LAYERED_29, 29, 3, 28, 0, 90},
        {PRESET_9_0_4, 13, 3, 12, -135, 45},
        {PRESET_LAYERED_64, 64, 3, 63, -90, -80},
        {PRESET_22_0_U30, 22, 3, 19, 0, -25},
        {PRESET_TDESIGN_4, 4, 3, 0, 45, 35.26439f},
        {PRESET_TDESIGN_12, 12, 3, 1, -58.282524f, 0},
        {PRESET_TDESIGN_24, 24, 3, 23, -122.25446f, -60.025383f},
        {PRESET_TDESIGN_36, 36, 3, 0, -999, -999},
        {PRESET_TDESIGN_48, 48, 3, 0, -999, -999},
        {PRESET_TDESIGN_60, 60, 3, 0, -999, -999},
        {PRESET_COVERING_9, 9, 3, 0, -999, -999},
        {PRESET_COVERING_16, 16, 3, 0, -999, -999},
        {PRESET_COVERING_25, 25, 3, 0, -999, -999},
        {PRESET_COVERING_49, 49, 3, 0, -999, -999},
        {PRESET_COVERING_64, 64, 3, 0, -999, -999},
    };
    for (const Case& c : cases) {
        const Loaded l = load_layout(c.id);
        ASSERT_TRUE(l.ok) << c.id;
        EXPECT_EQ(l.count, c.count) << c.id;
        EXPECT_EQ(l.dims, c.dims) << c.id;
        EXPECT_EQ(preset_directions(c.id).size(), c.count) << c.id;
        if (c.azimuth != -999) {
            EXPECT_FLOAT_EQ(l.dirs[2 * c.slot], c.azimuth) << c.id;
            EXPECT_FLOAT_EQ(l.dirs[2 * c.slot + 1], c.elevation) << c.id;
        }
        // Runs over all slots and not just the first count, because the load must also fill the
        // rest of the buffer.
        for (int i = 0; i < 2 * kDirectionSlots; ++i) ASSERT_NE(l.dirs[i], -999.0f) << c.id << " slot " << i / 2;
    }
}

TEST(Presets, LayeredSixtyFourIsTheRingsFromTopToBottom) {
    const Loaded l = load_layout(PRESET_LAYERED_64);
    // The sizes add up to 64, and the rings start at slots 0, 2, 8, 20, 44, 56 and 62.
    const int ringSizes[] = {2, 6, 12, 24, 12, 6, 2};
    const float ringElevations[] = {80, 56, 28, 0, -28, -56, -80};
    int slot = 0;
    for (int r = 0; r < 7; ++r)
        for (int i = 0; i < ringSizes[r]; ++i, ++slot) EXPECT_EQ(l.dirs[2 * slot + 1], ringElevations[r]) << slot;
    EXPECT_EQ(l.dirs[2 * 8 + 0], 0.0f);      // first of the 28-degree ring
    // Slot 8 + 6: six steps of 30 degrees from azimuth 0 reach 180, which is stored as -180.
    EXPECT_EQ(l.dirs[2 * 14 + 0], -180.0f);  // its seventh
    // Slot 20 + 23: the last of 24 steps of 15 degrees is 345, stored as -15.
    EXPECT_EQ(l.dirs[2 * 43 + 0], -15.0f);   // last of the horizon ring
}

TEST(Presets, UnknownIdsLoadTheDefaultAndTheSpiral) {
    // One id below the range, one negative and one just past the last preset, 30. None of them is
    // an error: the load still returns true.
    for (int id : {0, -1, 31}) {
        const Loaded l = load_layout(id);
        ASSERT_TRUE(l.ok);
        EXPECT_EQ(l.count, 1) << id;
        EXPECT_EQ(l.dims, 2) << id;
        EXPECT_EQ(l.dirs[0], 0.0f);
        EXPECT_EQ(l.dirs[1], 0.0f);
        // Starts at 1 because slot 0 holds the default direction (0, 0) and not the spiral's first
        // point, which is straight up.
        for (int i = 1; i < kDirectionSlots; ++i) {
            EXPECT_NEAR(l.dirs[2 * i], spiral_azimuth(i) * 180 / std::numbers::pi, 2e-4) << i;
            EXPECT_NEAR(l.dirs[2 * i + 1], spiral_elevation(i) * 180 / std::numbers::pi, 2e-4) << i;
        }
    }
}

TEST(Presets, SpiralEntriesAsGiven) {
    // The spiral is kept in radians, while the loaded slots are in degrees.
    const auto& spiral = preset_fill_dirs_rad();
    EXPECT_FLOAT_EQ(spiral[0][0], 0.0f);
    EXPECT_FLOAT_EQ(spiral[0][1], 1.5707964f);
    EXPECT_FLOAT_EQ(spiral[1][0], 2.3999631f);
    EXPECT_FLOAT_EQ(spiral[1][1], 1.3181486f);
    EXPECT_FLOAT_EQ(spiral[63][0], 0.4012361f);
    EXPECT_FLOAT_EQ(spiral[63][1], -1.5707964f);
    for (const auto& point : spiral) {
        EXPECT_LE(std::fabs(point[0]), std::numbers::pi_v<float>);
        EXPECT_LE(std::fabs(point[1]), std::numbers::pi_v<float> / 2);
    }
}

TEST(Presets, TheLfeLayoutIsRefusedAndChangesNothing) {
    // Starting from a real layout rather than zeros lets the comparison catch even a partial write
    // to the directions, count or dims.
    Loaded before = load_layout(PRESET_4_0_4);
    for (bool withDims : {true, false}) {
        Loaded l = before;
        // The capture must be ended by GetCapturedStderr before the next pass starts another one,
        // so nothing between the two calls may leave the loop.
        testing::internal::CaptureStderr();
        const bool ok = withDims ? presets_load_layout(PRESET_22_2, l.dirs.data(), &l.count, &l.dims)
                                 : presets_load_dirs(PRESET_22_2, l.dirs.data(), &l.count);
        const std::string text = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(ok);
        EXPECT_EQ(l.dirs, before.dirs);
        EXPECT_EQ(l.count, before.count);
        EXPECT_EQ(l.dims, before.dims);
        // The whole text is compared, including the space before the line end, and each of the two
        // loaders has its own wording.
        const std::string expected =
            withDims ? "ZUR ERROR: Not suitable, since it contains LFE channels [ambi_dec_internal LINE 201] \n"
                     : "ZUR ERROR: Not suitable, since it contains LFE channels [ambi_enc_internal LINE 111] \n";
        EXPECT_EQ(text, expected);
    }
    EXPECT_TRUE(preset_directions(PRESET_22_2).empty());
}

TEST(Presets, LoadDirsMatchesLoadLayout) {
    for (int id = 1; id <= 30; ++id) {
        if (id == PRESET_22_2) continue;
        const Loaded l = load_layout(id);
        // This buffer starts with zeros and the one in load_layout with -999, so equality over all
        // slots holds only if both loaders write the same values everywhere, spiral part included.
        Slots dirs{};
        int count = -1;
        ASSERT_TRUE(presets_load_dirs(id, dirs.data(), &count));
        EXPECT_EQ(count, l.count) << id;
        EXPECT_EQ(dirs, l.dirs) << id;
    }
}

TEST(Presets, EveryDirectionIsInRange) {
    for (int id = 1; id <= 30; ++id) {
        const DirectionList list = preset_directions(id);
        for (int i = 0; i < list.size(); ++i) {
            EXPECT_LE(std::fabs(list.azimuth(i)), 180.0f) << id << " " << i;
            EXPECT_LE(std::fabs(list.elevation(i)), 90.0f) << id << " " << i;
        }
    }
}

// Every layout row must give the module as many directions as the code's channel count, plus the virtual
// loudspeakers that fold into them; the three variant-1 codes of one to three outputs decode a larger ring.
TEST(LayoutTables, CountsMatchTheirCodes) {
    const std::pair<const char*, std::span<const LayoutDirections>> tables[] = {
        {"encoder", encoder_layouts()},
        {"room", room_encoder_layouts()},
        {"broadband", broadband_decoder_layouts()},
        {"spectral", spectral_decoder_layouts()},
    };
    for (const auto& [name, table] : tables) {
        for (const LayoutDirections& row : table) {
            // The low twelve bits are the channel count and the bits above select a variant: 4101
            // is 0x1005, variant 1 with 5 channels, and 12295 is 0x3007, variant 3 with 7.
            const int channels = row.code & 0xfff;
            const int count = row.module_count();
            if (row.code == 15) {  // keeps the decoder's defaults
                EXPECT_EQ(count, 0);
                continue;
            }
            if (row.code == 4097 || row.code == 4098 || row.code == 4099) {
                EXPECT_GT(count, channels) << name << " " << row.code;
            } else {
                EXPECT_EQ(count, channels + static_cast<int>(row.virtual_speakers.size())) << name << " " << row.code;
            }
            // Virtual loudspeakers come after the real ones: with 5 channels and a count of 7,
            // only the indices 5 and 6 are valid.
            for (int v : row.virtual_speakers) {
                EXPECT_GE(v, channels) << name << " " << row.code;
                EXPECT_LT(v, count) << name << " " << row.code;
            }
            // Comparing addresses also proves that codes are unique within a table, since of two
            // rows with one code the lookup could return only one.
            EXPECT_EQ(find_layout(table, row.code), &row);
        }
        EXPECT_EQ(find_layout(table, 16), nullptr) << name;
    }
}

TEST(LayoutTables, TellingRows) {
    const LayoutDirections* room5 = find_layout(room_encoder_layouts(), 5);
    // ASSERT stops the test here, as the next line would dereference a null row.
    ASSERT_NE(room5, nullptr);
    EXPECT_EQ(room5->listed.azimuth(3), 115.0f);
    const LayoutDirections* enc4101 = find_layout(encoder_layouts(), 4101);
    ASSERT_NE(enc4101, nullptr);
    EXPECT_EQ(enc4101->listed.azimuth(3), 135.0f);
    const LayoutDirections* enc12 = find_layout(encoder_layouts(), 12);
    ASSERT_NE(enc12, nullptr);
    EXPECT_EQ(enc12->listed.azimuth(7), 210.0f);  // the encoder stores it wrapped, as -150
    const LayoutDirections* back = find_layout(spectral_decoder_layouts(), 12295);
    ASSERT_NE(back, nullptr);
    EXPECT_FLOAT_EQ(back->listed.elevation(7), 41.4f);
    const LayoutDirections* wide = find_layout(spectral_decoder_layouts(), 8199);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->listed.elevation(6), 59.0f);
    const LayoutDirections* nine = find_layout(spectral_decoder_layouts(), 9);
    ASSERT_NE(nine, nullptr);
    EXPECT_TRUE(nine->pole_fill);
    EXPECT_EQ(nine->preset, PRESET_5_0_4);
}

}  // namespace

/*
 * Both tests look a preset up by number, hand the fill a list of band centres and a highest order,
 * and compare the integer written for each centre.
 */
#include "modules/common/band_order_presets.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(BandOrderPresets, RiseToThePeakAndFallAtTheThresholds) {
    // Centres every 100 Hz: the steps come at the first centres above 420, 1200, 3500 and 3700 Hz.
    std::vector<float> centres(100);
    for (int b = 0; b < 100; ++b) centres[b] = 100.0f * static_cast<float>(b);
    const BandOrderPreset* p = band_order_preset(2);
    ASSERT_NE(p, nullptr);
    std::vector<int> orders(100);
    band_order_preset_fill(*p, centres.data(), 100, 7, orders.data());
    for (int b = 0; b < 100; ++b) {
        const float f = centres[b];
        // A centre that equals a threshold still counts as below it: 1200 Hz wants order 2, and
        // 1300 Hz is the first to want 3.
        const int want = f <= 420 ? 1 : f <= 1200 ? 2 : f <= 3500 ? 3 : f <= 3700 ? 2 : 1;
        EXPECT_EQ(orders[b], want) << f << " Hz";
    }
    band_order_preset_fill(*p, centres.data(), 100, 2, orders.data());
    for (int b = 0; b < 100; ++b) EXPECT_LE(orders[b], 2);
    EXPECT_EQ(orders[20], 2) << "capped at the order in use";
    EXPECT_EQ(orders[99], 1);
}

TEST(BandOrderPresets, OneThresholdPerBand) {
    // Bands 1 to 3 share one centre far up the range, yet the order climbs 1, 2, 3, 4: a band
    // passes one threshold at most.
    const float centres[] = {0.0f, 10000.0f, 10000.0f, 10000.0f};
    std::vector<int> orders(4);
    band_order_preset_fill(*band_order_preset(3), centres, 4, 7, orders.data());
    EXPECT_EQ(orders, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(band_order_preset(1), nullptr);
    EXPECT_EQ(band_order_preset(5), nullptr);
}

}  // namespace

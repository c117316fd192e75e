#include "data/builtin_hrirs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

struct Ring {
    float elevation;
    int count;
};

// The direction grid, bottom to top.
constexpr Ring kRings[] = {{-90, 1},  {-80, 12}, {-70, 24}, {-60, 36}, {-50, 45}, {-40, 60}, {-30, 60},
                           {-20, 72}, {-10, 72}, {0, 72},   {10, 72},  {20, 72},  {30, 60},  {40, 60},
                           {50, 45},  {60, 36},  {70, 24},  {80, 12},  {90, 1}};
constexpr float kLowestMeasuredElevation = -40.0f;

int index_of(float azimuth, float elevation) {
    for (int d = 0; d < builtin_hrir_count; ++d)
        if (builtin_hrir_dirs[d][0] == azimuth && builtin_hrir_dirs[d][1] == elevation) return d;
    ADD_FAILURE() << "no direction " << azimuth << ", " << elevation;
    return 0;
}

double energy(int direction, int ear) {
    double sum = 0.0;
    for (float x : builtin_hrirs[direction][ear]) sum += double{x} * x;
    return sum;
}

// The ear's response below about 1.5 kHz: a 32-tap moving average (first null at 1.5 kHz), the same for both
// ears, so that it moves neither relative to the other.
std::vector<double> low_passed(int direction, int ear) {
    constexpr int kTaps = 32;
    std::vector<double> out(builtin_hrir_len + kTaps - 1, 0.0);
    for (int n = 0; n < builtin_hrir_len; ++n)
        for (int k = 0; k < kTaps; ++k) out[n + k] += builtin_hrirs[direction][ear][n] / kTaps;
    return out;
}

// How much earlier ear 0 hears the direction than ear 1: the lag of the peak of their cross-correlation.
double ear0_lead_ms(int direction) {
    const std::vector<double> near = low_passed(direction, 0), far = low_passed(direction, 1);
    const int len = static_cast<int>(near.size());
    int best_lag = 0;
    double best = -1e300;
    for (int lag = -(len - 1); lag < len; ++lag) {
        double sum = 0.0;
        for (int n = std::max(0, lag); n < std::min(len, len + lag); ++n) sum += far[n] * near[n - lag];
        if (sum > best) best = sum, best_lag = lag;
    }
    return 1000.0 * best_lag / builtin_hrir_fs;
}

}  // namespace

TEST(BuiltinHrirs, DirectionsRunInRingsFromTheBottomUp) {
    int d = 0;
    for (const Ring& ring : kRings) {
        for (int k = 0; k < ring.count; ++k, ++d) {
            ASSERT_LT(d, builtin_hrir_count);
            EXPECT_EQ(builtin_hrir_dirs[d][1], ring.elevation) << "direction " << d;
            EXPECT_NEAR(builtin_hrir_dirs[d][0], 360.0 * k / ring.count, 1e-4) << "direction " << d;
        }
    }
    EXPECT_EQ(d, builtin_hrir_count);
}

TEST(BuiltinHrirs, SetPeaksAtOneAndEveryResponseFadesOut) {
    float peak = 0.0f;
    for (int d = 0; d < builtin_hrir_count; ++d) {
        for (int ear = 0; ear < 2; ++ear) {
            const float* h = builtin_hrirs[d][ear];
            for (int n = 0; n < builtin_hrir_len; ++n) peak = std::max(peak, std::abs(h[n]));
            EXPECT_GT(energy(d, ear), 1e-3) << "direction " << d << " ear " << ear;
            EXPECT_LT(std::abs(h[builtin_hrir_len - 1]), 1e-4) << "direction " << d << " ear " << ear;
        }
    }
    EXPECT_EQ(peak, 1.0f);
}

TEST(BuiltinHrirs, SideSourceIsLouderAndEarlierInTheNearEar) {
    struct Case {
        float azimuth;
        int near_ear;
    };
    for (const Case c : {Case{90, 0}, Case{270, 1}}) {
        const int d = index_of(c.azimuth, 0);
        const double near = energy(d, c.near_ear), far = energy(d, 1 - c.near_ear);
        EXPECT_GT(10 * std::log10(near / far), 6.0) << "azimuth " << c.azimuth;
        const double lead = (c.near_ear == 0 ? 1 : -1) * ear0_lead_ms(d);
        EXPECT_GE(lead, 0.6) << "azimuth " << c.azimuth;
        EXPECT_LE(lead, 0.8) << "azimuth " << c.azimuth;
    }
}

TEST(BuiltinHrirs, EarsMirrorEachOtherAcrossTheMedianPlane) {
    // The head is measured symmetric, so ear 0 at azimuth a is ear 1 at 360 - a.
    for (int d = 0; d < builtin_hrir_count; ++d) {
        const float azimuth = builtin_hrir_dirs[d][0], elevation = builtin_hrir_dirs[d][1];
        const int mirror = index_of(azimuth == 0 ? 0 : 360 - azimuth, elevation);
        for (int n = 0; n < builtin_hrir_len; ++n)
            ASSERT_NEAR(builtin_hrirs[d][0][n], builtin_hrirs[mirror][1][n], 1e-6) << "direction " << d;
    }
}

TEST(BuiltinHrirs, NoRingStepsInLevel) {
    // The measured rings differ by up to 2.3 dB from one to the next; the unmeasured cap below -40 degrees
    // must close without steps of its own.
    int first = 0;
    double previous[2] = {0, 0};
    for (const Ring& ring : kRings) {
        for (int ear = 0; ear < 2; ++ear) {
            double sum = 0.0;
            for (int d = first; d < first + ring.count; ++d) sum += energy(d, ear);
            const double level = 10 * std::log10(sum / ring.count);
            if (first > 0) {
                const double step = std::abs(level - previous[ear]);
                EXPECT_LT(step, ring.elevation <= kLowestMeasuredElevation ? 0.5 : 3.0)
                    << "ring " << ring.elevation << " ear " << ear;
            }
            previous[ear] = level;
        }
        first += ring.count;
    }
}

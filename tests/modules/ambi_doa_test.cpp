#include "modules/meters/ambi_doa.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/counting_allocator.h"
#include "support/plane_waves.h"

namespace {

constexpr int kFrame = kDoaFrameSamples;

class DoaModule {
public:
    explicit DoaModule(int order, float averagingMs = 500.0f) {
        ambi_doa_alloc(&h_);
        ambi_doa_set_sample_rate(h_, 48000.0f);
        ambi_doa_set_master_order(h_, order);
        ambi_doa_set_order_all_bands(h_, order);
        ambi_doa_set_avg_time(h_, averagingMs);
        ambi_doa_rebuild(h_);
    }
    ~DoaModule() { ambi_doa_release(&h_); }
    DoaModule(const DoaModule&) = delete;
    DoaModule& operator=(const DoaModule&) = delete;

    ambi_doa get() const { return h_; }

    void Feed(const std::vector<std::vector<float>>& signal) {
        const std::vector<const float*> in = ChannelPointers(signal);
        ambi_doa_process_frame(h_, in.data(), static_cast<int>(in.size()), static_cast<int>(signal[0].size()), 1);
    }

    struct Display {
        float* azimuth;
        float* elevation;
        float* colour;
        float* alpha;
        const int* sectors;
        int maxSectors, firstBand, lastBand;
    };
    Display Read() {
        Display d{};
        ambi_doa_get_display_state(h_, &d.azimuth, &d.elevation, &d.colour, &d.alpha, &d.sectors, &d.maxSectors,
                                   &d.firstBand, &d.lastBand);
        return d;
    }

private:
    ambi_doa h_ = nullptr;
};

TEST(DoaMeter, AveragingTimeSetsHowFastDirectionsFollow) {
    const PlaneWave source{90.0, 0.0};
    const auto oneFrame = EncodeNoise(1, std::span(&source, 1), kFrame);
    DoaModule quick(1, 5.0f);   // every slot nearly replaces the estimate
    DoaModule slow(1, 500.0f);  // 1/64 per slot
    quick.Feed(oneFrame);
    slow.Feed(oneFrame);
    const auto q = quick.Read();
    const auto s = slow.Read();
    for (int band = q.firstBand; band <= q.lastBand; ++band) {
        const int row = (band - 1) * q.maxSectors;
        EXPECT_LT(AngleBetween(q.azimuth[row], q.elevation[row], 90.0, 0.0), 1.0) << band;
        // Four slots at 1/64 move a unit vector from straight ahead by about atan(4/64): a few degrees.
        EXPECT_GT(AngleBetween(s.azimuth[row], s.elevation[row], 90.0, 0.0), 80.0) << band;
    }
    // Colours rise across the range as 1 / (n + 1) .. n / (n + 1).
    const int n = q.lastBand - q.firstBand + 1;
    EXPECT_FLOAT_EQ(q.colour[(q.firstBand - 1) * q.maxSectors], 1.0f / (n + 1));
    EXPECT_FLOAT_EQ(q.colour[(q.lastBand - 1) * q.maxSectors], static_cast<float>(n) / (n + 1));
}

TEST(DoaMeter, ReadsAlternateBetweenTheTwoDisplaySets) {
    DoaModule meter(2);
    const auto a = meter.Read();
    const auto b = meter.Read();
    const auto c = meter.Read();
    EXPECT_NE(a.azimuth, b.azimuth);
    EXPECT_EQ(a.azimuth, c.azimuth);
    EXPECT_EQ(a.maxSectors, 49);
    // The frame after a read writes the set the read did not hand out: the next read returns it.
    meter.Feed(EncodeNoise(2, std::vector<PlaneWave>{{0, 0}}, kFrame));
    const auto d = meter.Read();
    EXPECT_EQ(d.azimuth, b.azimuth);
    EXPECT_TRUE(std::any_of(d.alpha, d.alpha + 133 * 49, [](float v) { return v > 0.0f; }));
    EXPECT_TRUE(std::all_of(c.alpha, c.alpha + 133 * 49, [](float v) { return v == 0.0f; }));
}

TEST(DoaMeter, FrequencyRangeAndSectors) {
    DoaModule meter(4);
    ambi_doa h = meter.get();
    ambi_doa_set_max_freq(h, 300.0f);  // below the lower end: both ends move there
    EXPECT_FLOAT_EQ(ambi_doa_get_min_freq(h), 300.0f);
    EXPECT_FLOAT_EQ(ambi_doa_get_max_freq(h), 300.0f);
    ambi_doa_set_max_freq(h, 1e6f);
    EXPECT_FLOAT_EQ(ambi_doa_get_max_freq(h), 24000.0f);
    ambi_doa_set_min_freq(h, 500.0f);
    ambi_doa_set_max_freq(h, 5000.0f);
    meter.Feed(EncodeNoise(4, std::vector<PlaneWave>{{30, 10}}, 4 * kFrame));
    const auto d = meter.Read();  // the set the frames wrote
    EXPECT_EQ(d.firstBand, 6);
    EXPECT_EQ(d.lastBand, 31);
    for (int band = 1; band <= 133; ++band) {
        const int row = (band - 1) * d.maxSectors;
        EXPECT_EQ(d.sectors[band - 1], 16);
        const bool inside = band >= d.firstBand && band <= d.lastBand;
        for (int s = 0; s < 49; ++s) {
            if (!inside || s >= 16)
                ASSERT_EQ(d.alpha[row + s], 0.0f) << band << " " << s;
            else
                ASSERT_GE(d.alpha[row + s], 0.05f) << band << " " << s;
        }
    }
}

// At order 3 each band's sectors come from the sector beams: the sector with the most energy (alpha 1) holds
// the source, and its intensity points there.
TEST(DoaMeter, TheLoudestSectorPointsAtTheSource) {
    const PlaneWave source{-60.0, 20.0};
    DoaModule meter(3, 5.0f);
    meter.Feed(EncodeNoise(3, std::span(&source, 1), 2 * kFrame));
    const auto d = meter.Read();  // the set the frames wrote
    for (int band = d.firstBand; band <= d.lastBand; ++band) {
        const int row = (band - 1) * d.maxSectors;
        ASSERT_EQ(d.sectors[band - 1], 9);
        const int loudest = static_cast<int>(std::max_element(d.alpha + row, d.alpha + row + 9) - (d.alpha + row));
        EXPECT_FLOAT_EQ(d.alpha[row + loudest], 1.0f) << band;
        EXPECT_LT(AngleBetween(d.azimuth[row + loudest], d.elevation[row + loudest], -60.0, 20.0), 10.0) << band;
    }
}

// A set that held four sectors per band and a wide range, written again with one sector and a narrower
// range: what the earlier frame wrote beyond them reads as 0.
TEST(DoaMeter, FewerSectorsAndANarrowerRangeClearWhatTheyNoLongerCover) {
    DoaModule meter(2);
    const auto signal = EncodeNoise(2, std::vector<PlaneWave>{{45, 0}}, kFrame);
    meter.Feed(signal);
    const auto before = meter.Read();
    const int firstBefore = before.firstBand, lastBefore = before.lastBand;
    meter.Feed(signal);
    meter.Read();  // the other set
    ambi_doa_set_order_all_bands(meter.get(), 1);
    ambi_doa_set_max_freq(meter.get(), 2000.0f);
    meter.Feed(signal);
    const auto after = meter.Read();
    ASSERT_EQ(after.azimuth, before.azimuth);
    ASSERT_LT(after.lastBand, lastBefore);
    for (int band = firstBefore; band <= lastBefore; ++band) {
        const int row = (band - 1) * after.maxSectors;
        const int kept = band <= after.lastBand ? 1 : 0;
        EXPECT_EQ(after.alpha[row], static_cast<float>(kept)) << band;
        for (int s = kept; s < 4; ++s)
            for (const float* table : {after.azimuth, after.elevation, after.colour, after.alpha})
                ASSERT_EQ(table[row + s], 0.0f) << band << " " << s;
    }
}

TEST(DoaMeter, FramesAllocateNothing) {
    DoaModule meter(4);
    const auto signal = EncodeNoise(4, std::vector<PlaneWave>{{0, 45}}, 4 * kFrame);
    meter.Feed(signal);
    const std::vector<const float*> in = ChannelPointers(signal);
    AllocationCounter counter;
    ambi_doa_process_frame(meter.get(), in.data(), 25, 4 * kFrame, 1);
    meter.Read();
    EXPECT_EQ(counter.count(), 0u);
}

}  // namespace

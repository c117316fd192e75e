/*
 * Drives the two meter codecs through the public interface with noise encoded from a known
 * direction, then checks that the readouts point back at it. Create makes a codec with equal input
 * and output counts, Feed pushes a signal through it in blocks of 512, and ReadPowerMap or ReadDOA
 * fills a record whose pointers lead to the results. A power map is there only after frames have
 * been processed, and a read also asks for the next map, so several tests read, feed and read
 * again. The last test does the reading while another thread processes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "host/library.h"
#include "support/plane_waves.h"

namespace {

constexpr int kBlock = 512;
constexpr int kPowerMap = static_cast<int>(CodecType::PowerMapMeter);
constexpr int kDOA = static_cast<int>(CodecType::DOAMeter);

class MeterTest : public HostTest {
protected:
    // Checks with EXPECT because the ASSERT macros of GoogleTest work only in functions that
    // return void.
    CodecHandle Create(int type, int channels) {
        const CodecHandle h = orbelane_->CreateCodec(type, kAutomatic, 0, 0);
        EXPECT_EQ(orbelane_->SetCodecIO(h, channels, channels, -1), 1);
        return h;
    }

    /// Runs the signal through the codec in blocks; the output buffers must stay untouched.
    void Feed(CodecHandle h, const std::vector<std::vector<float>>& signal) {
        // Every output channel points at this one buffer, so a write to any channel shows up in
        // the single check after the loop.
        std::vector<float> sentinel(kBlock, 7.0f);
        std::vector<float*> out(signal.size(), sentinel.data());
        // Only whole blocks are fed; a tail shorter than 512 samples would be dropped, so callers
        // pass multiples of kBlock.
        for (std::size_t start = 0; start + kBlock <= signal[0].size(); start += kBlock) {
            const std::vector<const float*> in = ChannelPointers(signal, static_cast<int>(start));
            ASSERT_TRUE(orbelane_->ProcessCodec(h, in.data(), out.data(), kBlock, 1.0f, nullptr));
        }
        ASSERT_TRUE(std::all_of(sentinel.begin(), sentinel.end(), [](float v) { return v == 7.0f; }));
    }

    static constexpr int kAutomatic = -1;
};

// Returns the point number, not an offset into directions. On a tie the first maximum wins. The
// record must come from a read that returned 1, or the map pointer means nothing.
int PeakIndex(const PowerMapReadout& r) {
    return static_cast<int>(std::max_element(r.map, r.map + r.pointCount) - r.map);
}

TEST_F(MeterTest, PowerMapPeaksOnThePlaneWave) {
    const CodecHandle h = Create(kPowerMap, 16);
    EXPECT_EQ(orbelane_->GetCodecLatency(h), 2560);
    PowerMapReadout r{};
    // An impossible count serves as a marker: if the refused read wrote to the record, -5 would be
    // gone.
    r.pointCount = -5;
    EXPECT_EQ(orbelane_->ReadPowerMap(h, &r), 0) << "no map before any frame";
    EXPECT_EQ(r.pointCount, -5) << "an unready read leaves the record alone";

    // The 16 channels of this codec are order 3, (3 + 1) squared, which is the order the noise
    // must be encoded at.
    const PlaneWave source{-70.0, 25.0};
    Feed(h, EncodeNoise(3, std::span(&source, 1), 24 * kBlock));
    ASSERT_EQ(orbelane_->ReadPowerMap(h, &r), 1);
    EXPECT_EQ(r.width, 140);
    EXPECT_EQ(r.pointCount, 140 * 70);
    EXPECT_EQ(r.hfov, 360);
    EXPECT_EQ(r.aspect, 2);
    // Directions are stored as azimuth and elevation pairs in degrees, so point p has its azimuth
    // at 2p and its elevation at 2p + 1.
    const int p = PeakIndex(r);
    EXPECT_LT(AngleBetween(r.directions[2 * p], r.directions[2 * p + 1], source.azimuth, source.elevation), 6.0);
}

TEST_F(MeterTest, DirectionOfArrivalAtOrderOneInEveryBand) {
    const CodecHandle h = Create(kDOA, 4);
    EXPECT_EQ(orbelane_->GetCodecLatency(h), 2048);
    DOAReadout r{};
    // Unlike the power map, this readout succeeds at once, with zeros for every azimuth.
    ASSERT_EQ(orbelane_->ReadDOA(h, &r), 1) << "a display is there before any frame";
    EXPECT_EQ(r.bandCount, 133);
    EXPECT_EQ(r.maxSectors, 49);
    EXPECT_TRUE(std::all_of(r.azimuth, r.azimuth + 133 * 49, [](float v) { return v == 0.0f; }));

    const PlaneWave source{90.0, 0.0};
    Feed(h, EncodeNoise(1, std::span(&source, 1), 200 * kBlock));
    ASSERT_EQ(orbelane_->ReadDOA(h, &r), 1);
    EXPECT_EQ(r.firstBand, 6);
    EXPECT_EQ(r.lastBand, 31);
    for (int band = r.firstBand; band <= r.lastBand; ++band) {
        // Each band owns 49 slots however few sectors it uses. Band 6 is therefore row 5 and
        // starts at slot 245.
        const int row = (band - 1) * r.maxSectors;  // rows are indexed by band from 0
        ASSERT_EQ(r.sectorsPerBand[band - 1], 1);
        EXPECT_LT(AngleBetween(r.azimuth[row], r.elevation[row], source.azimuth, source.elevation), 1.0) << band;
        EXPECT_EQ(r.alpha[row], 1.0f);
    }
}

TEST_F(MeterTest, DirectionOfArrivalAtHigherOrdersInTheLoudestSector) {
    const PlaneWave source{-35.0, 30.0};
    for (int order = 2; order <= 4; ++order) {
        const CodecHandle h = Create(kDOA, (order + 1) * (order + 1));
        Feed(h, EncodeNoise(order, std::span(&source, 1), 200 * kBlock));
        DOAReadout r{};
        ASSERT_EQ(orbelane_->ReadDOA(h, &r), 1);
        for (int band = r.firstBand; band <= r.lastBand; ++band) {
            const int row = (band - 1) * r.maxSectors;
            const int sectors = r.sectorsPerBand[band - 1];
            // Order 4, with 25 channels, gives 16 sectors, which fill the first 16 of the band's
            // 49 slots.
            ASSERT_EQ(sectors, order * order);
            // The search stops at the sectors in use, and the result is relative to the row, so it
            // must be added to row again below.
            const int loudest =
                static_cast<int>(std::max_element(r.alpha + row, r.alpha + row + sectors) - (r.alpha + row));
            EXPECT_LT(
                AngleBetween(r.azimuth[row + loudest], r.elevation[row + loudest], source.azimuth, source.elevation),
                10.0)
                << "order " << order << " band " << band;
        }
        orbelane_->DestroyCodec(h);
    }
}

TEST_F(MeterTest, SilenceAndBadSamplesReadAsFiniteValues) {
    const CodecHandle map = Create(kPowerMap, 9);
    const CodecHandle doa = Create(kDOA, 9);
    auto signal = std::vector<std::vector<float>>(9, std::vector<float>(8 * kBlock, 0.0f));
    for (CodecHandle h : {map, doa}) Feed(h, signal);
    auto finite = [](const float* v, int n) { return std::all_of(v, v + n, [](float x) { return std::isfinite(x); }); };
    PowerMapReadout m{};
    DOAReadout d{};
    ASSERT_EQ(orbelane_->ReadPowerMap(map, &m), 1);
    EXPECT_TRUE(finite(m.map, m.pointCount));
    ASSERT_EQ(orbelane_->ReadDOA(doa, &d), 1);
    // Runs over all 6517 slots, including those of bands and sectors that are not in use, since a
    // display may read the whole table.
    for (const float* t : {d.azimuth, d.elevation, d.colour, d.alpha}) EXPECT_TRUE(finite(t, 133 * 49));

    // One bad block, then a clean source: both meters find it again.
    const PlaneWave source{120.0, -20.0};
    signal = EncodeNoise(2, std::span(&source, 1), 8 * kBlock);
    // All the bad values fall in the first block. 1e38 is itself a finite float, but its square is
    // not, so it tests overflow in the power sums as well as bad input.
    signal[0][3] = std::numeric_limits<float>::quiet_NaN();
    signal[4][9] = -std::numeric_limits<float>::infinity();
    for (auto& c : signal) c[100] = 1e38f;
    for (CodecHandle h : {map, doa}) Feed(h, signal);
    const auto clean = EncodeNoise(2, std::span(&source, 1), 200 * kBlock, 11);
    for (CodecHandle h : {map, doa}) Feed(h, clean);
    orbelane_->ReadPowerMap(map, &m);  // the map of the last frame was asked for by the read before
    // These four blocks give the meter frames from which to build the map requested by the read
    // above; without them the next read could show an older one.
    Feed(map, EncodeNoise(2, std::span(&source, 1), 4 * kBlock, 12));
    ASSERT_EQ(orbelane_->ReadPowerMap(map, &m), 1);
    ASSERT_TRUE(finite(m.map, m.pointCount));
    const int p = PeakIndex(m);
    EXPECT_LT(AngleBetween(m.directions[2 * p], m.directions[2 * p + 1], source.azimuth, source.elevation), 6.0);
    ASSERT_EQ(orbelane_->ReadDOA(doa, &d), 1);
    for (const float* t : {d.azimuth, d.elevation, d.colour, d.alpha}) ASSERT_TRUE(finite(t, 133 * 49));
    // With firstBand at 6 this is row 9, which is band 10 counted from 1. Order 2 has four
    // sectors, hence the 4 below.
    const int row = (d.firstBand + 3) * d.maxSectors;
    const int loudest = static_cast<int>(std::max_element(d.alpha + row, d.alpha + row + 4) - (d.alpha + row));
    EXPECT_LT(AngleBetween(d.azimuth[row + loudest], d.elevation[row + loudest], source.azimuth, source.elevation),
              10.0);
}

TEST_F(MeterTest, RefusedSettingsChangeNothing) {
    for (int type : {kPowerMap, kDOA}) {
        const CodecHandle h = Create(type, 16);
        // Each pair has one count outside 1 to 64 while the other is valid, so neither may be
        // applied when its partner is refused.
        for (auto [inputs, outputs] : {std::pair{0, 4}, {65, 4}, {-1, 4}, {4, 0}, {4, 65}}) {
            EXPECT_EQ(orbelane_->SetCodecIO(h, inputs, outputs, -1), 0) << inputs << " " << outputs;
            int in = 0, out = 0;
            HostFormat format = 0;
            orbelane_->GetCodecIO(h, &in, &out, &format);
            EXPECT_EQ(in, 16);
            EXPECT_EQ(out, 16);
        }
        std::vector<float> zeros(kBlock, 0.0f);
        std::vector<const float*> in(16, zeros.data());
        std::vector<float*> out(16, zeros.data());
        // A negative length and a missing input array are refused, but a length of zero is a valid
        // call that returns true.
        EXPECT_FALSE(orbelane_->ProcessCodec(h, in.data(), out.data(), -1, 1.0f, nullptr));
        EXPECT_FALSE(orbelane_->ProcessCodec(h, nullptr, out.data(), kBlock, 1.0f, nullptr));
        EXPECT_TRUE(orbelane_->ProcessCodec(h, in.data(), out.data(), 0, 1.0f, nullptr));
    }
}

TEST_F(MeterTest, DisplayWidthOutsideItsRangeIsIgnored) {
    const CodecHandle h = Create(kPowerMap, 4);
    const PlaneWave source{0.0, 0.0};
    const auto signal = EncodeNoise(1, std::span(&source, 1), 8 * kBlock);
    PowerMapReadout r{};
    // The accepted width comes last because it stays in force: the four refused ones must each
    // leave the default of 140. For 70 the map has 35 rows and 2450 points.
    for (int width : {0, -20, 1025, 1 << 24, 70}) {
        orbelane_->SetPowerMapDisplayWidth(h, width);
        // The result is ignored, as no map exists in the first round; the call is made to request
        // one for the blocks that follow.
        orbelane_->ReadPowerMap(h, &r);
        Feed(h, signal);
        ASSERT_EQ(orbelane_->ReadPowerMap(h, &r), 1) << width;
        const int expected = width == 70 ? 70 : 140;
        EXPECT_EQ(r.width, expected);
        EXPECT_EQ(r.pointCount, expected * ((expected + 1) / 2));
    }
    orbelane_->SetPowerMapFieldOfView(h, 90);
    orbelane_->ReadPowerMap(h, &r);
    Feed(h, signal);
    ASSERT_EQ(orbelane_->ReadPowerMap(h, &r), 1);
    // A field of 90 degrees centred on the front begins at -45, so the directions follow the
    // setting even though hfov does not.
    EXPECT_FLOAT_EQ(r.directions[0], -45.0f);
    EXPECT_EQ(r.hfov, 360) << "always reported as 360";
}

/// Blocks on one thread; reads, display changes on another. Every read sees one build's pointers with that
/// build's counts, and finished maps only.
TEST_F(MeterTest, AReaderOnAnotherThreadGetsFinishedMaps) {
    const CodecHandle map = Create(kPowerMap, 16);
    const CodecHandle doa = Create(kDOA, 16);
    const PlaneWave source{45.0, 0.0};
    const auto signal = EncodeNoise(3, std::span(&source, 1), 64 * kBlock);
    std::atomic<bool> done{false};
    std::thread audio([&] {
        for (int round = 0; round < 6; ++round) {
            Feed(map, signal);
            Feed(doa, signal);
        }
        done = true;
    });
    // Faults are counted and checked after the join. An ASSERT inside the loop would return while
    // the thread is still joinable, and its destructor would then end the process.
    int maps = 0, bad = 0;
    while (!done) {
        PowerMapReadout r{};
        // Maps 5, 15 and 25 switch to width 60, maps 10, 20 and 30 back to 140. A read may meet
        // either size, so the checks use only the width in its own record.
        if (orbelane_->ReadPowerMap(map, &r) == 1) {
            // Every fifth map asks for another display width, so that reads meet rebuilds.
            if (++maps % 5 == 0) orbelane_->SetPowerMapDisplayWidth(map, maps % 10 == 0 ? 140 : 60);
            const int height = (r.width + 1) / 2;
            if (r.pointCount != r.width * height || r.directions[2 * (r.pointCount - 1)] > 180.0f) ++bad;
            // The range test is negated so that a NaN, which fails both comparisons, counts as bad
            // too. The small margins allow for rounding at 0 and 1.
            for (int i = 0; i < r.pointCount; ++i)
                if (!(r.map[i] >= -1e-4f && r.map[i] <= 1.0001f)) ++bad;
        }
        DOAReadout d{};
        orbelane_->ReadDOA(doa, &d);
        for (int i = 0; i < 133 * 49; ++i)
            if (!std::isfinite(d.azimuth[i]) || d.alpha[i] < 0.0f || d.alpha[i] > 1.0f) ++bad;
        std::this_thread::yield();
    }
    audio.join();
    // Without this the test would pass even if no read had ever returned a map.
    EXPECT_GT(maps, 0);
    EXPECT_EQ(bad, 0);
}

}  // namespace

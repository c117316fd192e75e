/*
 * Checks the power-map meter through its C interface, mostly by encoding noise from known
 * directions and asking where the drawn map is brightest. A small owner class builds a configured
 * module, feeds it blocks and copies out the map after each block, asking for the next one as it
 * does so. That request matters: a map is drawn only when one has been asked for, and the first
 * request is already pending at creation. Other tests compare two modules given the same sound,
 * step the peak-hold function by hand, or count allocations once the module has warmed up.
 */
#include "modules/meters/ambi_powermap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "support/counting_allocator.h"
#include "support/plane_waves.h"

namespace {

// Signal lengths are written as multiples of this, so they follow the module's own frame size.
constexpr int kFrame = kPowerMapFrameSamples;

struct Map {
    std::vector<float> dirs;
    std::vector<float> values;
    int width = 0;
};

// Owns one module handle from alloc to release. Copying is deleted because two owners would
// release the same handle twice.
class PowerMapModule {
public:
    PowerMapModule(int order, int method, int nSources = 1, int width = kPowerMapDefaultDisplayWidth) {
        ambi_powermap_alloc(&h_);
        ambi_powermap_set_display_width(h_, width);
        ambi_powermap_set_sample_rate(h_, 48000.0f);
        ambi_powermap_set_master_order(h_, order);
        ambi_powermap_set_order_all_bands(h_, order);
        ambi_powermap_set_method(h_, method);
        ambi_powermap_set_num_sources(h_, nSources);
        // The rebuild comes after all the settings above, so that the module is ready for its
        // first frame when the constructor returns.
        ambi_powermap_rebuild(h_);
    }
    ~PowerMapModule() { ambi_powermap_release(&h_); }
    PowerMapModule(const PowerMapModule&) = delete;
    PowerMapModule& operator=(const PowerMapModule&) = delete;

    ambi_powermap get() const { return h_; }

    /// Feeds the channels in blocks of 512 and reads a map after every frame; returns the last one.
    Map Run(const std::vector<std::vector<float>>& channels) {
        // The first channel sets the length, so there must be at least one channel and all must be
        // at least as long. A tail shorter than 512 samples is not fed.
        const int n = static_cast<int>(channels[0].size());
        Map last;
        for (int start = 0; start + 512 <= n; start += 512) {
            const std::vector<const float*> in = ChannelPointers(channels, start);
            ambi_powermap_process_frame(h_, in.data(), static_cast<int>(in.size()), 512, 1);
            // The result is ignored on purpose: when no map is ready, `last` keeps the one read
            // before, and it stays empty if none ever came.
            Read(&last);
        }
        return last;
    }

    bool Read(Map* out) {
        const float* dirs = nullptr;
        const float* map = nullptr;
        int points = 0, width = 0, hfov = 0, aspect = 0;
        const int ready = ambi_powermap_get_map(h_, &dirs, &map, &points, &width, &hfov, &aspect);
        // The request goes out even when no map was ready, so a later frame draws one. Without it
        // the module would keep showing the same map for the rest of the run.
        ambi_powermap_request_map(h_);
        if (ready != 1 || !map) return false;
        // Directions are interleaved as azimuth, elevation in degrees, hence two floats a point.
        // The values are copied because the pointers lead into the module's own buffers, which
        // later frames may draw into again.
        out->dirs.assign(dirs, dirs + 2 * points);
        out->values.assign(map, map + points);
        out->width = width;
        EXPECT_EQ(hfov, 360);
        EXPECT_EQ(aspect, 2);
        return true;
    }

private:
    ambi_powermap h_ = nullptr;
};

// Index of the largest value, the first one when several tie. An empty map gives 0, which is no
// valid point.
int Peak(const Map& m) {
    return static_cast<int>(std::max_element(m.values.begin(), m.values.end()) - m.values.begin());
}

// Angle in degrees between the brightest point and the wave's direction. The map must not be
// empty, since the peak's index is used to read the directions.
double PeakError(const Map& m, PlaneWave w) {
    const int p = Peak(m);
    return AngleBetween(m.dirs[2 * p], m.dirs[2 * p + 1], w.azimuth, w.elevation);
}

/// The largest display value within `radius` degrees of a direction.
float MaxNear(const Map& m, double az, double el, double radius) {
    // Starting at minus infinity means that a radius holding no display point at all yields minus
    // infinity, and not a plausible zero.
    float best = -std::numeric_limits<float>::infinity();
    for (std::size_t p = 0; p < m.values.size(); ++p)
        if (AngleBetween(m.dirs[2 * p], m.dirs[2 * p + 1], az, el) <= radius) best = std::max(best, m.values[p]);
    return best;
}

TEST(PowerMap, EveryMethodPeaksOnAPlaneWave) {
    for (const PlaneWave source : {PlaneWave{40.0, 20.0}, PlaneWave{-120.0, -35.0}, PlaneWave{175.0, 60.0}}) {
        const auto signal = EncodeNoise(3, std::span(&source, 1), 8 * kFrame);
        // Counting from the first method to the last relies on the method codes being consecutive
        // integers in this order.
        for (int method = PMAP_METHOD_PWD; method <= PMAP_METHOD_LOG_MIN_NORM; ++method) {
            PowerMapModule meter(3, method);
            const Map map = meter.Run(signal);
            ASSERT_FALSE(map.values.empty()) << "method " << method;
            EXPECT_LT(PeakError(map, source), 6.0) << "method " << method << " azimuth " << source.azimuth;
            // By default the display stretches each map to its own range, so the peak must sit at
            // 1 and the lowest point at 0 whatever the method's native scale.
            EXPECT_NEAR(*std::max_element(map.values.begin(), map.values.end()), 1.0f, 1e-5f) << "method " << method;
            EXPECT_NEAR(*std::min_element(map.values.begin(), map.values.end()), 0.0f, 1e-5f) << "method " << method;
        }
    }
}

TEST(PowerMap, SubspaceMethodsSeparateSourcesSixtyDegreesApart) {
    const PlaneWave sources[] = {{-30.0, 0.0}, {30.0, 0.0}};
    const auto signal = EncodeNoise(3, sources, 8 * kFrame);
    for (int method : {PMAP_METHOD_MUSIC, PMAP_METHOD_LOG_MUSIC, PMAP_METHOD_MIN_NORM, PMAP_METHOD_LOG_MIN_NORM}) {
        // The subspace methods are told that there are two sources; the class's default is one.
        PowerMapModule meter(3, method, 2);
        const Map map = meter.Run(signal);
        ASSERT_FALSE(map.values.empty());
        // Peaks may be narrower than the display's spacing: look a few degrees around each direction.
        const float left = MaxNear(map, -30.0, 0.0, 6.0);
        // The three probes have a radius of 6 degrees around -30, 0 and 30, so they cannot share a
        // point.
        const float right = MaxNear(map, 30.0, 0.0, 6.0);
        const float between = MaxNear(map, 0.0, 0.0, 6.0);
        // The linear minimum-norm spectrum is spiky: its two peaks may differ tenfold in height.
        EXPECT_GT(std::min(left, right), 0.05f) << "method " << method;
        // The dip is measured against the weaker peak. With peaks of 1.0 and 0.08, the weaker
        // passes the 0.05 floor and the middle must stay below 0.04.
        EXPECT_LT(between, 0.5f * std::min(left, right)) << "method " << method;
    }
}

TEST(PowerMap, SilenceAndBadSamplesLeaveFiniteMapsThatRecover) {
    const PlaneWave source{-100.0, -10.0};
    for (int method = PMAP_METHOD_PWD; method <= PMAP_METHOD_LOG_MIN_NORM; ++method) {
        PowerMapModule meter(3, method);
        // Sixteen zero channels are the full third-order input. Silence has no energy to normalise
        // by, so a division by zero inside a method or in the display scaling would show up here
        // as a non-number.
        const Map silent = meter.Run(std::vector<std::vector<float>>(16, std::vector<float>(4 * kFrame, 0.0f)));
        ASSERT_FALSE(silent.values.empty());
        for (float v : silent.values) ASSERT_TRUE(std::isfinite(v)) << "method " << method;

        auto bad = EncodeNoise(3, std::span(&source, 1), 2 * kFrame);
        bad[0][10] = std::numeric_limits<float>::quiet_NaN();
        bad[1][20] = std::numeric_limits<float>::infinity();
        // 1e38 is still a finite float, but its square is far beyond the float maximum of about
        // 3.4e38. It reaches the overflow in the covariance products that a check for finite input
        // alone would let through.
        for (auto& c : bad) c[700] = 1e38f;
        meter.Run(bad);
        // The same module goes on with good sound, so anything the bad samples left in its
        // filterbank or averages would still be there to spoil this map.
        const Map clean = meter.Run(EncodeNoise(3, std::span(&source, 1), 10 * kFrame, 3));
        for (float v : clean.values) ASSERT_TRUE(std::isfinite(v)) << "method " << method;
        EXPECT_LT(PeakError(clean, source), 6.0) << "method " << method;
    }
}

TEST(PowerMap, DisplayGridFollowsWidthAndFieldOfView) {
    PowerMapModule meter(1, PMAP_METHOD_PWD);
    ambi_powermap h = meter.get();
    // After each of these widths the getter must give the default, which is also the width the
    // module was built with.
    for (int bad : {0, -3, 1025, 1 << 20}) {
        ambi_powermap_set_display_width(h, bad);
        EXPECT_EQ(ambi_powermap_get_display_width(h), kPowerMapDefaultDisplayWidth) << bad;
    }
    // One display setting with the grid expected from it: the first point, the step along each
    // axis and the number of rows.
    struct Case {
        int hfovCode, width;
        float firstAz, azStep, firstEl, elStep;
        int height;
    };
    // Rows are half the width, rounded up: 140 gives 70 and 33 gives 17. The full circle at width
    // 140 steps by 360/140 = 2.571 degrees, so its last column is at -180 + 139 * 2.571 = 177.43
    // and the direction at 180 is not drawn twice. Field-of-view code 3 covers 90 by 45 degrees,
    // centred on the front.
    for (const Case& c : {Case{1, 140, -180.0f, 360.0f / 140, -90.0f, 180.0f / 70, 70},
                          Case{3, 140, -45.0f, 90.0f / 140, -22.5f, 45.0f / 70, 70},
                          Case{1, 33, -180.0f, 360.0f / 33, -90.0f, 180.0f / 17, 17}}) {
        ambi_powermap_set_display_width(h, c.width);
        ambi_powermap_set_hfov(h, c.hfovCode);
        ambi_powermap_rebuild(h);
        const Map map = meter.Run(EncodeNoise(1, std::vector<PlaneWave>{{0, 0}}, 2 * kFrame));
        ASSERT_EQ(map.width, c.width);
        ASSERT_EQ(map.values.size(), static_cast<std::size_t>(c.width * c.height));
        // Points run along a row first, so point 1 is one azimuth step from point 0, and the last
        // point holds both the last azimuth and the last elevation.
        const std::size_t last = map.values.size() - 1;
        EXPECT_FLOAT_EQ(map.dirs[0], c.firstAz);
        EXPECT_FLOAT_EQ(map.dirs[1], c.firstEl);
        EXPECT_NEAR(map.dirs[2], c.firstAz + c.azStep, 1e-4f);
        EXPECT_NEAR(map.dirs[2 * last], c.firstAz + (c.width - 1) * c.azStep, 1e-3f);
        EXPECT_NEAR(map.dirs[2 * last + 1], c.firstEl + (c.height - 1) * c.elStep, 1e-3f);
    }
}

// A rebuild for another order keeps the display's interpolation, and one for another display makes it anew:
// either way the maps are those of a module built for those settings from the start. (Each step changes the
// order, which clears the filterbank, so that no sound of the step before reaches the maps.)
TEST(PowerMap, RebuildsDrawAsAFreshModuleDraws) {
    // Encoded once at third order; the modules of lower order are handed all sixteen channels too.
    const auto signal = EncodeNoise(3, std::vector<PlaneWave>{{40, 20}}, 2 * kFrame);
    PowerMapModule meter(1, PMAP_METHOD_PWD);
    ambi_powermap h = meter.get();
    ambi_powermap_set_display_width(h, 60);
    ambi_powermap_rebuild(h);
    meter.Run(signal);
    // The first step changes the order alone and keeps width 60; the second changes both.
    for (const auto& [order, width] : {std::pair{2, 60}, std::pair{3, 44}}) {
        ambi_powermap_set_master_order(h, order);
        ambi_powermap_set_order_all_bands(h, order);
        ambi_powermap_set_display_width(h, width);
        ambi_powermap_rebuild(h);
        PowerMapModule fresh(order, PMAP_METHOD_PWD, 1, width);
        const Map got = meter.Run(signal), want = fresh.Run(signal);
        ASSERT_EQ(got.width, width);
        // Exact equality, with no tolerance: the rebuilt module has to do the same arithmetic as
        // the fresh one.
        EXPECT_EQ(got.dirs, want.dirs) << order << " " << width;
        EXPECT_EQ(got.values, want.values) << order << " " << width;
    }
}

// The widest display and one a quarter as wide share every fourth point of every fourth row, exactly: there the
// maps agree bit for bit, although the wide display's interpolation follows each row's triangles and the narrow
// one's searches every point. A fixed range keeps the two maps' scales the same.
TEST(PowerMap, TheWidestDisplayDrawsWhatANarrowerOneDrawsAtTheirSharedPoints) {
    const auto signal = EncodeNoise(3, std::vector<PlaneWave>{{40, 20}, {-100, -50}}, 2 * kFrame);
    constexpr int kWide = kPowerMapMaxDisplayWidth, kNarrow = kWide / 4;
    PowerMapModule wide(3, PMAP_METHOD_PWD, 1, kWide), narrow(3, PMAP_METHOD_PWD, 1, kNarrow);
    for (const PowerMapModule* meter : {&wide, &narrow}) {
        ambi_powermap_set_map_norm_type(meter->get(), 4);
        ambi_powermap_set_map_min(meter->get(), 0.0f);
        ambi_powermap_set_map_max(meter->get(), 1.0f);
    }
    const Map got = wide.Run(signal), want = narrow.Run(signal);
    ASSERT_EQ(got.values.size(), static_cast<std::size_t>(kWide * kWide / 2));
    ASSERT_EQ(want.values.size(), static_cast<std::size_t>(kNarrow * kNarrow / 2));
    for (int row = 0; row < kNarrow / 2; ++row)
        for (int column = 0; column < kNarrow; ++column) {
            // Column 4c of the wide map lies at -180 + 4c * 360 / kWide degrees, which is -180 + c
            // * 360 / kNarrow, the narrow map's column c. Rows match in the same way.
            const std::size_t w = static_cast<std::size_t>(4 * row) * kWide + 4 * column;
            const std::size_t n = static_cast<std::size_t>(row) * kNarrow + column;
            ASSERT_EQ(got.dirs[2 * w], want.dirs[2 * n]);
            ASSERT_EQ(got.dirs[2 * w + 1], want.dirs[2 * n + 1]);
            ASSERT_EQ(got.values[w], want.values[n]) << "row " << row << " column " << column;
        }
}

TEST(PowerMap, NoMapUntilOneIsAskedFor) {
    PowerMapModule meter(1, PMAP_METHOD_PWD);
    ambi_powermap h = meter.get();
    const auto signal = EncodeNoise(1, std::vector<PlaneWave>{{0, 0}}, 3 * kFrame);
    const std::vector<const float*> in = ChannelPointers(signal);
    ambi_powermap_process_frame(h, in.data(), 4, kFrame, 1);  // the first map was asked for at creation
    const float* dirs = nullptr;
    const float* map = nullptr;
    int points = -1, width = -1, hfov = -1, aspect = -1;
    ASSERT_EQ(ambi_powermap_get_map(h, &dirs, &map, &points, &width, &hfov, &aspect), 1);
    // Kept to compare addresses: the later checks ask which buffer is handed out, not what it
    // contains.
    const float* first = map;
    // No request: two more frames draw nothing, and the same map stays ready.
    ambi_powermap_process_frame(h, in.data(), 4, 2 * kFrame, 1);
    ASSERT_EQ(ambi_powermap_get_map(h, &dirs, &map, &points, &width, &hfov, &aspect), 1);
    EXPECT_EQ(map, first);
    ambi_powermap_request_map(h);
    ambi_powermap_process_frame(h, in.data(), 4, kFrame, 1);
    ASSERT_EQ(ambi_powermap_get_map(h, &dirs, &map, &points, &width, &hfov, &aspect), 1);
    EXPECT_NE(map, first) << "a new map goes to a buffer the reader does not hold";
}

// Without averaging, frames between maps need no covariances; when averaging starts, the covariances are
// still those of every frame. A meter read after every frame is the reference for one read only at the end.
TEST(PowerMap, AveragedCovariancesDoNotDependOnWhenMapsAreRead) {
    const std::vector<PlaneWave> sources{{40.0, 10.0}, {-120.0, -30.0}};
    const auto signal = EncodeNoise(2, sources, 8 * kFrame, 5);
    PowerMapModule everyFrame(2, PMAP_METHOD_PWD), atTheEnd(2, PMAP_METHOD_PWD);
    // The two modules draw different numbers of maps, so averaging over maps must be off, or the
    // final maps would differ for that reason alone.
    for (PowerMapModule* m : {&everyFrame, &atTheEnd}) ambi_powermap_set_map_avg_coeff(m->get(), 0.0f);
    Map reference, map;
    for (int frame = 0; frame < 8; ++frame) {
        if (frame == 4)
            for (PowerMapModule* m : {&everyFrame, &atTheEnd}) ambi_powermap_set_cov_avg_coeff(m->get(), 0.4f);
        // The module read at the end draws twice: in frame 0, from the request pending at
        // creation, and in frame 7, from this one. The request has to come before the frame that
        // is to serve it.
        if (frame == 7) ambi_powermap_request_map(atTheEnd.get());
        const std::vector<const float*> in = ChannelPointers(signal, frame * kFrame);
        for (PowerMapModule* m : {&everyFrame, &atTheEnd})
            ambi_powermap_process_frame(m->get(), in.data(), static_cast<int>(in.size()), kFrame, 1);
        // Reading also requests the next map, which is what makes this module draw in each of the
        // eight frames.
        ASSERT_TRUE(everyFrame.Read(&reference));
    }
    ASSERT_TRUE(atTheEnd.Read(&map));
    ASSERT_EQ(map.values.size(), reference.values.size());
    for (std::size_t p = 0; p < map.values.size(); ++p) ASSERT_NEAR(map.values[p], reference.values[p], 1e-5f) << p;
}

TEST(PowerMap, PeakHoldHoldsThirtyMapsThenDecays) {
    powermap_peak_hold hold{0, 0.0f};
    ambi_powermap_peak_hold_step(10.0f, &hold, 0.05f, 0.95f);
    EXPECT_EQ(hold.counter, 30);
    // Thirty lower values use up the counter while the peak of 10 stands. The next step is the
    // first to decay: 0.05 * 2 + 0.95 * 10 = 9.6.
    for (int i = 0; i < 30; ++i) ambi_powermap_peak_hold_step(2.0f, &hold, 0.05f, 0.95f);
    EXPECT_FLOAT_EQ(hold.value, 10.0f);
    ambi_powermap_peak_hold_step(2.0f, &hold, 0.05f, 0.95f);
    EXPECT_FLOAT_EQ(hold.value, 0.05f * 2.0f + 0.95f * 10.0f);
}

TEST(PowerMap, FramesAndMapsAllocateNothing) {
    for (int method = PMAP_METHOD_PWD; method <= PMAP_METHOD_LOG_MIN_NORM; ++method) {
        PowerMapModule meter(3, method);
        const auto signal = EncodeNoise(3, std::vector<PlaneWave>{{10, 10}}, 6 * kFrame);
        meter.Run(signal);  // the estimators' records are made for this order once
        const std::vector<const float*> in = ChannelPointers(signal);
        const float* dirs = nullptr;
        const float* map = nullptr;
        int points = 0, width = 0, hfov = 0, aspect = 0;
        // Counting begins after the warm-up run and after the pointer vector is made, so only the
        // frame, read and request calls below are measured.
        AllocationCounter counter;
        for (int f = 0; f < 4; ++f) {
            ambi_powermap_process_frame(meter.get(), in.data(), 16, kFrame, 1);
            ambi_powermap_get_map(meter.get(), &dirs, &map, &points, &width, &hfov, &aspect);
            ambi_powermap_request_map(meter.get());
        }
        EXPECT_EQ(counter.count(), 0u) << "method " << method;
    }
}

}  // namespace

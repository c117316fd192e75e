/*
 * Holds the spread encoder to a slow reference computed here. n3d gives one harmonic, point_column
 * stacks them into the coefficients of one direction, and spread_column sums such columns over the
 * grid points inside the source's width. Spread feeds the encoder with ones, so the settled output
 * samples are the matrix coefficients themselves and expect_column can compare them with the
 * reference. The remaining tests cover the crossfade, setter correction, solo, the harmonic cache
 * on its own, and allocation during frames.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "data/direction_grids.h"
#include "modules/encoding/ambi_enc_spread.h"
#include "support/counting_allocator.h"

namespace {

constexpr int F = 64;
constexpr double kDeg = std::numbers::pi / 180.0;

// N3D real harmonic of degree l, index m (ACN), without the Condon-Shortley phase.
double n3d(int l, int m, double azDeg, double elDeg) {
    const int am = std::abs(m);
    // After the loop this is (l + am)! / (l - am)!: for l = 2, am = 1 it multiplies 2 and 3 to 6.
    // With am = 0 the loop is empty and it stays 1.
    double ratio = 1;
    for (int k = l - am + 1; k <= l + am; ++k) ratio *= k;
    const double norm = std::sqrt((2 * l + 1) * (am == 0 ? 1.0 : 2.0) / ratio);
    // std::assoc_legendre leaves the Condon-Shortley phase out as well, so no sign correction is
    // needed; its argument is the sine because elevation counts from the horizon.
    const double p = std::assoc_legendre(l, am, std::sin(elDeg * kDeg));
    return norm * p * (m < 0 ? std::sin(am * azDeg * kDeg) : std::cos(am * azDeg * kDeg));
}

std::vector<double> point_column(int N, double az, double el) {
    std::vector<double> v;
    for (int l = 0; l <= N; ++l)
        for (int m = -l; m <= l; ++m) v.push_back(n3d(l, m, az, el));
    return v;
}

// The slow sum: every grid point strictly inside the half-angle, rescaled to norm N + 1 when more than one.
std::vector<double> spread_column(int N, double az, double el, double width) {
    const double h = width / 2;
    const double u[3] = {std::cos(el * kDeg) * std::cos(az * kDeg), std::cos(el * kDeg) * std::sin(az * kDeg),
                         std::sin(el * kDeg)};
    std::vector<double> v((N + 1) * (N + 1), 0.0);
    int points = 0;
    const auto xyz = grid1026_xyz();
    const auto dirs = grid1026_dirs_deg();
    for (int j = 0; j < grid1026_count; ++j) {
        const double c = u[0] * xyz[3 * j] + u[1] * xyz[3 * j + 1] + u[2] * xyz[3 * j + 2];
        // The cosine falls as the angle grows, so inside means a larger c: at width 90 a point
        // needs c above cos 45°, about 0.707. A point exactly on the rim is left out.
        if (c <= std::cos(h * kDeg)) continue;
        ++points;
        const std::vector<double> y = point_column(N, dirs[2 * j], dirs[2 * j + 1]);
        for (size_t q = 0; q < v.size(); ++q) v[q] += y[q];
    }
    // An empty cone falls back to the plain point source instead of giving a silent column.
    if (points == 0) return point_column(N, az, el);
    if (points > 1) {
        // Squared N3D harmonics of one direction sum to (N + 1)^2, so a single point already has
        // the target norm; a sum of several does not and is scaled to it, 4 at order 3.
        double energy = 0;
        for (double x : v) energy += x * x;
        for (double& x : v) x *= (N + 1) / std::sqrt(energy);
    }
    return v;
}

// An N3D encoder without post-scaling, one source fed with ones; column() is its steady output.
struct Spread {
    ambi_enc_spread_state* h = nullptr;
    std::vector<std::vector<float>> in, out;
    std::vector<const float*> inPtrs;
    std::vector<float*> outPtrs;
    int order;

    Spread(int N, int sources = 1)
        : in(sources, std::vector<float>(F, 1.0f)), out(64, std::vector<float>(F)), order(N) {
        ambi_enc_spread_alloc(&h);
        ambi_enc_spread_set_order(h, N);
        ambi_enc_spread_set_num_sources(h, sources);
        ambi_enc_spread_set_norm(h, 1);
        ambi_enc_spread_set_post_scaling(h, 0);
        ambi_enc_spread_set_sample_rate(h, 48000);
        for (auto& c : in) inPtrs.push_back(c.data());
        for (auto& c : out) outPtrs.push_back(c.data());
    }
    ~Spread() { ambi_enc_spread_release(&h); }

    void frame() { ambi_enc_spread_process_frame(h, inPtrs.data(), outPtrs.data(), static_cast<int>(in.size()), 64); }

    std::vector<float> column() {
        // The first frame may still crossfade from the previous matrix; the second runs on the new
        // one alone.
        frame();
        frame();
        std::vector<float> v;
        for (int q = 0; q < (order + 1) * (order + 1); ++q) v.push_back(out[q][F - 1]);
        return v;
    }
};

void expect_column(const std::vector<float>& got, const std::vector<double>& want, double tolerance) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t q = 0; q < got.size(); ++q) EXPECT_NEAR(got[q], want[q], tolerance) << "channel " << q;
}

}  // namespace

TEST(SpreadEncoder, NarrowSourcesArePointSources) {
    struct Case {
        int order;
        float az, el, width;
    };
    for (const Case c : {Case{1, 30, 10, 0}, Case{3, -120, 45, 7.5f}, Case{7, 200, -20, 0}, Case{5, 10, 80, 3}}) {
        Spread s(c.order);
        ambi_enc_spread_set_source_azi(s.h, 0, c.az);
        ambi_enc_spread_set_source_elev(s.h, 0, c.el);
        ambi_enc_spread_set_source_spread(s.h, 0, c.width);
        const float az = c.az > 180 ? c.az - 360 : c.az;
        expect_column(s.column(), point_column(c.order, az, c.el), 2e-5);
    }
}

TEST(SpreadEncoder, WideSourcesSumTheGridAndKeepThePointSourceEnergy) {
    struct Case {
        int order;
        float az, el, width;
    };
    // Order 7 holds only 16 cached vectors, so wide sources refill the cache within one column.
    for (const Case c : {Case{1, 30, 10, 20}, Case{3, -120, 45, 90}, Case{7, 60, -30, 40}, Case{7, 0, 0, 360},
                         Case{2, 180, 90, 250}}) {
        Spread s(c.order);
        ambi_enc_spread_set_source_azi(s.h, 0, c.az);
        ambi_enc_spread_set_source_elev(s.h, 0, c.el);
        ambi_enc_spread_set_source_spread(s.h, 0, c.width);
        const std::vector<float> v = s.column();
        expect_column(v, spread_column(c.order, c.az, c.el, c.width), 2e-4);
        double energy = 0;
        for (float x : v) energy += x * x;
        EXPECT_NEAR(std::sqrt(energy), c.order + 1, 1e-4) << c.width;
    }
    // The 16 squared coefficients add up to 16 here, so W above 3.96 leaves less than 0.32 for the
    // other 15 together.
    Spread omni(3);
    ambi_enc_spread_set_source_spread(omni.h, 0, 360);
    const std::vector<float> whole = omni.column();
    ASSERT_EQ(whole.size(), 16u);
    EXPECT_GT(whole.front(), 0.99f * 4);  // the whole sphere is almost omnidirectional
}

TEST(SpreadEncoder, ASourceOnAGridPointWithOnlyItselfInsideIsThatPoint) {
    const auto xyz = grid1026_xyz();
    const auto dirs = grid1026_dirs_deg();
    const int j = 100;
    double nearest = 180;
    for (int i = 0; i < grid1026_count; ++i) {
        if (i == j) continue;
        const double c = xyz[3 * i] * xyz[3 * j] + xyz[3 * i + 1] * xyz[3 * j + 1] + xyz[3 * i + 2] * xyz[3 * j + 2];
        // Rounding can push the dot product of two unit vectors just past 1, where acos would
        // return NaN, so it is clamped first.
        nearest = std::min(nearest, std::acos(std::clamp(c, -1.0, 1.0)) / kDeg);
    }
    // Midway between 3.8140748 and the nearest neighbour, so the cone holds point j alone: a
    // neighbour at 6 degrees would give about 4.91. With a neighbour closer than 3.8140748 the
    // assertion below stops the test.
    const double half = std::max(3.8140748, 0.5 * (3.8140748 + nearest));
    ASSERT_LT(half, nearest);
    Spread s(4);
    ambi_enc_spread_set_source_azi(s.h, 0, dirs[2 * j]);
    ambi_enc_spread_set_source_elev(s.h, 0, dirs[2 * j + 1]);
    ambi_enc_spread_set_source_spread(s.h, 0, static_cast<float>(2 * half));
    expect_column(s.column(), point_column(4, dirs[2 * j], dirs[2 * j + 1]), 2e-5);
}

TEST(SpreadEncoder, AWidthChangeCrossfadesOverOneFrame) {
    Spread s(2);
    const std::vector<float> before = s.column();
    ambi_enc_spread_set_source_spread(s.h, 0, 120);
    s.frame();
    std::vector<std::vector<float>> fading(9);
    // Copied because the next frame overwrites out with the settled values that serve as the end
    // point of the fade.
    for (int q = 0; q < 9; ++q) fading[q] = s.out[q];
    s.frame();
    for (int q = 0; q < 9; ++q)
        for (int k = 0; k < F; ++k) {
            const float w = (k + 1) / 64.0f;
            EXPECT_NEAR(fading[q][k], w * s.out[q][k] + (1 - w) * before[q], 1e-5) << q << " " << k;
        }
}

TEST(SpreadEncoder, SettersCorrectTheirValues) {
    ambi_enc_spread_state* h = nullptr;
    ambi_enc_spread_alloc(&h);
    ambi_enc_spread_set_source_spread(h, 0, 500);
    EXPECT_EQ(ambi_enc_spread_get_source_spread(h, 0), 360.0f);
    ambi_enc_spread_set_source_spread(h, 0, -10);
    EXPECT_EQ(ambi_enc_spread_get_source_spread(h, 0), 0.0f);
    ambi_enc_spread_set_source_spread(h, 0, 20);
    // NaN is ignored rather than clamped, so the 20 set just before survives.
    ambi_enc_spread_set_source_spread(h, 0, std::nanf(""));
    EXPECT_EQ(ambi_enc_spread_get_source_spread(h, 0), 20.0f);
    ambi_enc_spread_set_source_azi(h, 3, 270);
    EXPECT_EQ(ambi_enc_spread_get_source_azi(h, 3), -90.0f);
    ambi_enc_spread_set_source_elev(h, 3, 100);
    EXPECT_EQ(ambi_enc_spread_get_source_elev(h, 3), 90.0f);
    ambi_enc_spread_set_source_spread(h, 64, 30);
    EXPECT_EQ(ambi_enc_spread_get_source_spread(h, 64), 0.0f);
    ambi_enc_spread_set_num_sources(h, 100);
    EXPECT_EQ(ambi_enc_spread_get_num_sources(h), 64);
    ambi_enc_spread_set_norm(h, 3);
    EXPECT_EQ(ambi_enc_spread_get_norm(h), 3);
    // Norm 3 was accepted before this; raising the order to 3 turns it back to 2, and asking for
    // it again at this order has no effect.
    ambi_enc_spread_set_order(h, 3);
    EXPECT_EQ(ambi_enc_spread_get_norm(h), 2);
    ambi_enc_spread_set_norm(h, 3);
    EXPECT_EQ(ambi_enc_spread_get_norm(h), 2);
    EXPECT_EQ(ambi_enc_spread_get_num_sh(h), 16);
    ambi_enc_spread_grid grid;
    EXPECT_EQ(ambi_enc_spread_get_grid(&grid), 0);
    EXPECT_EQ(grid.n, 1026);
    EXPECT_EQ(ambi_enc_spread_get_grid(nullptr), -1);
    ambi_enc_spread_release(&h);
    EXPECT_EQ(h, nullptr);
}

TEST(SpreadEncoder, SoloOfAForeignIndexMutesNothing) {
    Spread s(1);
    ambi_enc_spread_solo(s.h, 99);
    EXPECT_FLOAT_EQ(s.column()[0], 1.0f);  // W of the one source, still at unit gain
    ambi_enc_spread_solo(s.h, 3);          // a source beyond the count: the one in use falls silent
    EXPECT_FLOAT_EQ(s.column()[0], 0.0f);
}

TEST(SpreadEncoder, CacheHandsOverItsLowestVectorWhenFull) {
    ambi_enc_spread_shcache cache;
    ambi_enc_spread_shcache_init(&cache, 2, 2);
    const float* a = ambi_enc_spread_shcache_get(&cache, 10);
    const float* b = ambi_enc_spread_shcache_get(&cache, 20);
    EXPECT_EQ(ambi_enc_spread_shcache_get(&cache, 10), a);
    // Point 10 was the latest one asked for and still gives way: the choice goes by lowest index,
    // not by age. The cache now holds 30 and 20, so the request for 5 replaces 20 and returns b.
    const float* c = ambi_enc_spread_shcache_get(&cache, 30);
    EXPECT_EQ(c, a);  // point 10 was the lowest cached
    EXPECT_EQ(ambi_enc_spread_shcache_get(&cache, 5), b);
    const auto dirs = grid1026_dirs_deg();
    // Entries come in pairs of azimuth and elevation, so 60 and 61 belong to point 30. Its vector
    // is still intact after the request for 5, which took the other slot.
    const std::vector<double> want = point_column(2, dirs[60], dirs[61]);
    for (int q = 0; q < 9; ++q) EXPECT_NEAR(c[q], want[q], 1e-5);
    EXPECT_EQ(ambi_enc_spread_shcache_get(&cache, 1026), nullptr);
    ambi_enc_spread_shcache_init(&cache, 0, 4);
    EXPECT_EQ(ambi_enc_spread_shcache_get(&cache, 1), nullptr);
}

TEST(SpreadEncoder, FramesAllocateNothingOnceTheOrderIsSet) {
    Spread s(3, 8);
    s.frame();
    AllocationCounter counter;
    for (int f = 0; f < 40; ++f) {
        // Each of the 8 sources gets five changes, with widths growing from 0 to 195 degrees, so
        // both narrow and wide sources occur while allocations are counted.
        ambi_enc_spread_set_source_azi(s.h, f % 8, 10.0f * f);
        ambi_enc_spread_set_source_spread(s.h, f % 8, 5.0f * f);
        s.frame();
    }
    EXPECT_EQ(counter.count(), 0u);
}

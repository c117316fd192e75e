/*
 * Checks loudspeaker panning gains over triangles on the sphere and over pairs on a ring. Some
 * tests rebuild the direction from the gains and compare it with the one asked for; others compare
 * the fast search, the triplet form and the grid form with a slower route to the same numbers. The
 * gain routines hand back allocated buffers through a pointer argument, and the tests give these
 * to an owner that calls free, so a failed ASSERT that returns early does not leak them. Layouts
 * and directions are (azimuth, elevation) pairs in degrees.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "spatial/vbap.h"
#include "sphere_sets.h"
#include "vbap_triangulation.h"

namespace {

// Owns one gain table, stored row by row with a row per direction and a column per loudspeaker.
// The counts start at -1 so that a call that leaves them unset cannot pass for an empty result.
// row() does no range check.
struct Table {
    Heap<float> gains{nullptr, &std::free};
    int rows = -1;
    int count = -1;
    int cols = 0;
    const float* row(int r) const { return gains.get() + static_cast<std::size_t>(r) * cols; }
};

Table table_3d(const std::vector<float>& dirs, const std::vector<float>& layout, int omit, int pole, float spread) {
    Table t;
    float* g = nullptr;
    vbap_3d_gain_table(dirs.data(), static_cast<int>(dirs.size() / 2), layout.data(),
                       static_cast<int>(layout.size() / 2), omit, pole, spread, &g, &t.rows, &t.count);
    t.gains.reset(g);
    // Columns are the caller's loudspeakers only; virtual pole loudspeakers get no column, which
    // the pole test relies on.
    t.cols = static_cast<int>(layout.size() / 2);
    return t;
}

// Writes three doubles with x ahead, y at azimuth 90 and z up: (0, 0) gives (1, 0, 0), (90, 0)
// gives (0, 1, 0) and elevation 90 gives (0, 0, 1).
void unit(float az, float el, double* p) {
    const double a = az * std::numbers::pi / 180, e = el * std::numbers::pi / 180;
    p[0] = std::cos(e) * std::cos(a), p[1] = std::cos(e) * std::sin(a), p[2] = std::sin(e);
}

// Draws the height z evenly and takes its arcsine, which spreads the points evenly over the
// sphere's area; drawing the elevation evenly would crowd the poles. The fixed seed makes a run
// repeatable with the same standard library.
std::vector<float> random_directions(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> az(-180, 180), z(-1, 1);
    std::vector<float> dirs;
    for (int i = 0; i < n; ++i)
        dirs.insert(dirs.end(), {az(rng), static_cast<float>(std::asin(z(rng)) * 180 / std::numbers::pi)});
    return dirs;
}

// Loudspeakers 0 to 5 are ahead, at 90, behind, at -90, top and bottom. The expected gains below
// name them by these positions, so the order matters.
const std::vector<float> kOctahedron = {0, 0, 90, 0, 180, 0, -90, 0, 0, 90, 0, -90};
const std::vector<float> k50 = {30, 0, -30, 0, 0, 0, 110, 0, -110, 0};

}  // namespace

TEST(Vbap3d, GainsGiveBackTheDirection) {
    const std::vector<float> layout = sphere_sets::spiral(22);
    const std::vector<float> dirs = random_directions(500, 1);
    const Table t = table_3d(dirs, layout, 0, 0, 0);
    ASSERT_EQ(t.rows, 500);
    // A closed surface of triangles over n points has 2n - 4 faces, here 40. The spiral has no
    // four co-circular points, so no face is left with a choice of diagonal.
    ASSERT_EQ(t.count, 2 * 22 - 4);
    for (int d = 0; d < t.rows; ++d) {
        // sum collects the loudspeaker unit vectors weighted by their gains. Its direction must be
        // the one asked for; its length is divided out, because the gains are scaled to unit
        // energy and not to unit length.
        double sum[3] = {}, norm = 0;
        int active = 0;
        for (int l = 0; l < t.cols; ++l) {
            const float g = t.row(d)[l];
            ASSERT_GE(g, 0.0f);
            active += g > 0;
            norm += g * g;
            double u[3];
            unit(layout[2 * l], layout[2 * l + 1], u);
            for (int k = 0; k < 3; ++k) sum[k] += g * u[k];
        }
        ASSERT_LE(active, 3);
        ASSERT_NEAR(norm, 1.0, 1e-5);
        double p[3];
        unit(dirs[2 * d], dirs[2 * d + 1], p);
        const double length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
        // Gains down to -0.001 count as inside a triangle and are then cleared, which moves the direction
        // by up to about a milliradian.
        for (int k = 0; k < 3; ++k) ASSERT_NEAR(sum[k] / length, p[k], 2e-3) << "direction " << d;
    }
}

// These directions lie on corners and edges shared by several triangles. Whichever one is picked,
// the loudspeakers off the shared edge get 0, so the answer is unique. Midway between two
// loudspeakers each gets sqrt(0.5), whose squares add up to 1.
TEST(Vbap3d, DirectionsAtALoudspeakerAndMidwayOnAnEdge) {
    const std::vector<float> dirs = {90, 0, 45, 0, 0, 45};
    const Table t = table_3d(dirs, kOctahedron, 0, 0, 0);
    for (int l = 0; l < 6; ++l) EXPECT_NEAR(t.row(0)[l], l == 1 ? 1.0f : 0.0f, 1e-6f);
    const float half = std::sqrt(0.5f);
    for (int l = 0; l < 6; ++l) EXPECT_NEAR(t.row(1)[l], l == 0 || l == 1 ? half : 0.0f, 1e-6f);
    for (int l = 0; l < 6; ++l) EXPECT_NEAR(t.row(2)[l], l == 0 || l == 4 ? half : 0.0f, 1e-6f);
}

TEST(Vbap3d, TriangleSearchFindsWhatTheFullScanFinds) {
    // A dense layout, as the power map's 812 grid points, against a brute-force scan of the triangles.
    const Triangulation tri(sphere_sets::spiral(812));
    const int nLS = tri.nUnits, nTri = tri.nTri;
    const int* triangles = tri.triangles.get();
    const float* inverses = tri.inverses.get();
    ASSERT_EQ(nTri, 2 * 812 - 4);

    std::vector<float> dirs = random_directions(3000, 9);
    dirs.insert(dirs.end(), {180, 0, -180, 0, 0, 90, 0, -90, 12.5f, 89.9f});
    // The corners of the search's cells.
    for (int el = -90; el <= 90; el += 10)
        for (int az = -180; az < 180; az += 10) dirs.insert(dirs.end(), {float(az), float(el)});
    const int nDirs = static_cast<int>(dirs.size() / 2);
    for (float spread : {0.0f, 15.0f}) {
        float* fast = nullptr;
        vbap_3d_gains(dirs.data(), nDirs, nLS, triangles, nTri, spread, inverses, &fast);
        const Heap<float> ownFast(fast, &std::free);
        for (int d = 0; d < nDirs; ++d) {
            std::vector<float> slow(nLS, 0.0f);
            // Nine directions of three floats each: eight around the centre and then the centre
            // itself.
            float around[27];
            float p0[3] = {};
            // The final comparison is exact, so the angles are converted in float arithmetic. A
            // conversion in double could change the last bit of a gain and fail the test.
            constexpr float kRadiansPerDegree = 3.1415927f / 180.0f;
            const float az = dirs[2 * d] * kRadiansPerDegree, el = dirs[2 * d + 1] * kRadiansPerDegree;
            if (spread > 0) {
                vbap_spread_dirs(az, el, spread, 8, 1, around);
            } else {
                p0[0] = std::cos(el) * std::cos(az), p0[1] = std::cos(el) * std::sin(az), p0[2] = std::sin(el);
            }
            for (int s = 0; s < (spread > 0 ? 9 : 1); ++s) {
                const float* p = spread > 0 ? around + 3 * s : p0;
                // Without spread the first accepting triangle in index order wins and the scan
                // stops. With spread the scan goes on, so a direction on a shared edge adds the
                // gains of each triangle that accepts it.
                for (int t = 0; t < nTri; ++t) {
                    float g[3], smallest = 1e30f;
                    for (int i = 0; i < 3; ++i) {
                        const float* r = inverses + 9 * t + 3 * i;
                        g[i] = r[0] * p[0] + r[1] * p[1] + r[2] * p[2];
                        smallest = std::min(smallest, g[i]);
                    }
                    if (smallest <= -0.001f) continue;
                    const float length = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
                    for (int i = 0; i < 3; ++i) slow[triangles[3 * t + i]] += g[i] / length;
                    if (spread == 0) break;
                }
            }
            // The norm is taken before negative gains are cleared, and swapping the two steps
            // would change the bits. With 0 as its first argument, std::max also turns the NaN of
            // 0 / 0 into 0, so a row that no triangle accepts is expected to be all zeros.
            float norm = 0;
            for (float g : slow) norm += g * g;
            norm = std::sqrt(norm);
            for (int l = 0; l < nLS; ++l) {
                const float expected = std::max(0.0f, slow[l] / norm);
                ASSERT_EQ(fast[static_cast<std::size_t>(d) * nLS + l], expected)
                    << "direction " << d << " spread " << spread;
            }
        }
    }
}

// The triplets made without a table against the dense rows compressed, bit for bit: a dense layout, and a
// half-sphere one that leaves the lower directions (and the non-finite ones) with nothing.
TEST(Vbap3d, GainTripletsAreTheCompressedDenseRows) {
    const std::vector<float> upper = {0, 0, 72, 0, 144, 0, -144, 0, -72, 0, 36, 45, 108, 45, -36, 45, 0, 90};
    for (const std::vector<float>& layout : {sphere_sets::spiral(812), upper}) {
        const Triangulation tri(layout);
        const int nLS = tri.loudspeakers, nTri = tri.nTri;
        const int* triangles = tri.triangles.get();
        const float* inverses = tri.inverses.get();

        std::vector<float> dirs = random_directions(2000, 4);
        // The two non-finite directions must stay last, because the loop over the final six
        // weights finds them by position.
        dirs.insert(dirs.end(), {180, 0, 0, 90, 0, -90, std::nanf(""), 0, 0, std::numeric_limits<float>::infinity()});
        const int nDirs = static_cast<int>(dirs.size() / 2);
        float* dense = nullptr;
        vbap_3d_gains(dirs.data(), nDirs, nLS, triangles, nTri, 0.0f, inverses, &dense);
        const Heap<float> ownDense(dense, &std::free);
        std::vector<float> wantWeights(3 * nDirs), weights(3 * nDirs, -1.0f);
        std::vector<int> wantIndices(3 * nDirs), indices(3 * nDirs, -1);
        vbap_table_to_triplets(dense, nDirs, nLS, wantWeights.data(), wantIndices.data());
        vbap_3d_gain_triplets(dirs.data(), nDirs, triangles, nTri, inverses, weights.data(), indices.data());
        EXPECT_EQ(weights, wantWeights) << nLS << " loudspeakers";
        EXPECT_EQ(indices, wantIndices) << nLS << " loudspeakers";
        for (int k = 3 * (nDirs - 2); k < 3 * nDirs; ++k)
            EXPECT_EQ(weights[k], 0.0f) << "a direction that is not finite";
        if (nLS < 812) {
            // The lower half: a third of the slots at least are empty.
            EXPECT_GT(std::count(weights.begin(), weights.end(), 0.0f), nDirs);
        }
    }
}

// The triplets of a rectangular grid against the triplets of its directions listed one by one, to float
// rounding: the whole sphere at a spacing that is no divisor of the search's cells, narrow windows with rows at
// the poles, and a half-sphere layout that holds no direction below it.
TEST(Vbap3d, GridTripletsAreThoseOfTheListedDirections) {
    const std::vector<float> upper = {0, 0, 72, 0, 144, 0, -144, 0, -72, 0, 36, 45, 108, 45, -36, 45, 0, 90};
    struct Grid {
        float azFrom, azStep;
        int nAz;
        float elFrom, elStep;
        int nEl;
    };
    // Both steps divide the full range by the number of points, so the last one stops a step
    // short: azimuth does not repeat -180 as 180, and the top row lies at about 88.9 degrees, not
    // at the pole.
    const Grid sphere{-180, 360.0f / 333, 333, -90, 180.0f / 167, 167};
    struct Case {
        std::vector<float> layout;
        Grid grid;
    };
    // Few points per triangle (the search's cells), and many (each row follows its triangles from point to point).
    for (const Case& c :
         {Case{sphere_sets::spiral(812), sphere}, Case{sphere_sets::spiral(812), {-30, 0.07f, 40, -90, 0.5f, 3}},
          Case{sphere_sets::spiral(812), {170, 0.5f, 21, 89, 0.5f, 3}}, Case{sphere_sets::spiral(200), sphere},
          Case{upper, {-180, 3.0f, 121, -90, 3.0f, 61}}}) {
        const Triangulation tri(c.layout);
        const int nLS = tri.loudspeakers, nTri = tri.nTri;
        const int* triangles = tri.triangles.get();
        const float* inverses = tri.inverses.get();

        const Grid& grid = c.grid;
        std::vector<float> azimuths(grid.nAz), elevations(grid.nEl), dirs;
        for (int i = 0; i < grid.nAz; ++i) azimuths[i] = grid.azFrom + static_cast<float>(i) * grid.azStep;
        for (int j = 0; j < grid.nEl; ++j) elevations[j] = grid.elFrom + static_cast<float>(j) * grid.elStep;
        // Azimuth runs fastest, so point d is elevation d / nAz and azimuth d % nAz. The grid
        // routine's output is compared in this order.
        for (float el : elevations)
            for (float az : azimuths) dirs.insert(dirs.end(), {az, el});
        const int n = grid.nAz * grid.nEl;
        std::vector<float> wantWeights(3 * n), weights(3 * n, -1.0f);
        std::vector<int> wantIndices(3 * n);
        // The grid form stores 16-bit indices. 0xffff is above any loudspeaker number used here,
        // so a slot left unwritten fails the range check below.
        std::vector<std::uint16_t> indices(3 * n, 0xffff);
        vbap_3d_gain_triplets(dirs.data(), n, triangles, nTri, inverses, wantWeights.data(), wantIndices.data());
        vbap_3d_grid_gain_triplets(azimuths.data(), grid.nAz, elevations.data(), grid.nEl, triangles, nTri, inverses,
                                   weights.data(), indices.data());
        int empty = 0;
        for (int d = 0; d < n; ++d) {
            ASSERT_TRUE(std::is_sorted(indices.begin() + 3 * d, indices.begin() + 3 * d + 3)) << "point " << d;
            // Both rows as (loudspeaker, weight) over the loudspeakers that either names; a loudspeaker that one
            // row leaves out has weight 0 there.
            std::vector<std::pair<int, float>> want, got;
            for (int k = 0; k < 3; ++k) {
                want.emplace_back(wantIndices[3 * d + k], wantWeights[3 * d + k]);
                ASSERT_LT(indices[3 * d + k], nLS) << "point " << d;
                got.emplace_back(indices[3 * d + k], weights[3 * d + k]);
            }
            // Adds up over the slots, because an empty slot still carries an index, which may
            // repeat a real one with weight 0. This also makes the comparison independent of slot
            // order, which differs between the two forms.
            auto weight_of = [](const std::vector<std::pair<int, float>>& row, int speaker) {
                float sum = 0.0f;
                for (const auto& [s, w] : row) sum += s == speaker ? w : 0.0f;
                return sum;
            };
            for (const auto& row : {want, got})
                for (const auto& entry : row) {
                    ASSERT_NEAR(weight_of(got, entry.first), weight_of(want, entry.first), 1e-6f)
                        << "point " << d << " loudspeaker " << entry.first;
                }
            empty += weight_of(want, wantIndices[3 * d]) == 0.0f;
        }
        if (c.layout == upper) {
            EXPECT_GT(empty, n / 4) << "the lower half holds nothing";
        }
    }
}

TEST(Vbap3d, ATriangleWithASingularBasisHoldsNoDirection) {
    // The first triangle repeats a loudspeaker: its basis is singular and its inverse all zeros, which
    // would pass every gain test. The direction must fall to the real triangle after it.
    const float units[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const int triangles[6] = {0, 0, 1, 0, 1, 2};
    float* inverses = nullptr;
    vbap_3d_invert_triplets(units, triangles, 2, &inverses);
    const Heap<float> ownInverses(inverses, &std::free);
    for (int i = 0; i < 9; ++i) ASSERT_EQ(inverses[i], 0.0f);
    // This direction is (1, 1, 1) / sqrt(3), since asin(1 / sqrt(3)) is 35.264 degrees. With the
    // three axes as loudspeakers each gain is therefore 0.577.
    const float dir[2] = {45, 35.26439f};
    float* g = nullptr;
    vbap_3d_gains(dir, 1, 3, triangles, 2, 0, inverses, &g);
    const Heap<float> own(g, &std::free);
    for (int l = 0; l < 3; ++l) EXPECT_NEAR(g[l], 1 / std::sqrt(3.0f), 1e-5f);
}

TEST(Vbap3d, DirectionsThatAreNotFiniteGetZeroRows) {
    const std::vector<float> dirs = {NAN, 0, 10, INFINITY, 20, 30};
    const Table t = table_3d(dirs, sphere_sets::spiral(30), 0, 0, 0);
    ASSERT_EQ(t.rows, 3);
    float last = 0;
    for (int l = 0; l < 30; ++l) {
        EXPECT_EQ(t.row(0)[l], 0.0f);
        EXPECT_EQ(t.row(1)[l], 0.0f);
        last += t.row(2)[l] * t.row(2)[l];
    }
    EXPECT_NEAR(last, 1.0f, 1e-5f);
}

// Five loudspeakers in one plane enclose no volume, so virtual ones at the poles are needed to
// form triangles. Azimuth 10 at elevation 0 lies between the real loudspeakers at 0 and 30, so its
// row keeps unit energy once the virtual columns are dropped.
TEST(Vbap3d, PoleSpeakersCompleteAHorizontalLayoutAndAreDroppedAfter) {
    const std::vector<float> dirs = {0, 90, 10, 0, 0, -90};
    const Table t = table_3d(dirs, k50, 0, 1, 0);
    ASSERT_EQ(t.rows, 3);
    ASSERT_GT(t.count, 0);
    for (int l = 0; l < 5; ++l)
        EXPECT_NEAR(t.row(0)[l], 0.0f, 1e-6f) << "the top falls on the virtual loudspeaker alone";
    float sum = 0;
    for (int l = 0; l < 5; ++l) sum += t.row(1)[l] * t.row(1)[l];
    EXPECT_NEAR(sum, 1.0f, 1e-5f);

    // A loudspeaker at elevation 60 already covers the top: no virtual one, the pole gets real gains.
    std::vector<float> withHeight = k50;
    withHeight.insert(withHeight.end(), {45, 60, -45, 60, 180, 60});
    const Table high = table_3d(dirs, withHeight, 0, 1, 0);
    float top = 0;
    for (int l = 0; l < 8; ++l) top += high.row(0)[l];
    EXPECT_GT(top, 0.5f);
}

TEST(Vbap3d, SpreadAboveATenthOfADegreeUsesNineDirections) {
    const std::vector<float> layout = sphere_sets::spiral(40);
    const std::vector<float> at = {layout[0], layout[1]};
    const Table none = table_3d(at, layout, 0, 0, 0), tenth = table_3d(at, layout, 0, 0, 0.1f);
    const Table wider = table_3d(at, layout, 0, 0, 0.11f), wide = table_3d(at, layout, 0, 0, 40.0f);
    auto active = [](const Table& t) {
        return std::count_if(t.row(0), t.row(0) + t.cols, [](float g) { return g > 1e-4f; });
    };
    for (int l = 0; l < 40; ++l) EXPECT_EQ(none.row(0)[l], tenth.row(0)[l]);
    EXPECT_EQ(active(none), 1);
    EXPECT_GT(active(wide), 3);
    EXPECT_NE(std::vector<float>(none.row(0), none.row(0) + 40), std::vector<float>(wider.row(0), wider.row(0) + 40));
}

TEST(Vbap3d, GridTablesRunElevationByElevation) {
    const std::vector<float> layout = sphere_sets::spiral(30);
    float* g = nullptr;
    int rows = 0, nTri = 0;
    vbap_3d_gain_table_grid(layout.data(), 30, 2, 5, 1, 0, 0, &g, &rows, &nTri);
    const Heap<float> own(g, &std::free);
    // Both ends of each range are included: 360 / 2 + 1 = 181 azimuths and 180 / 5 + 1 = 37
    // elevations.
    EXPECT_EQ(rows, 181 * 37);
    // An azimuth step of 0 must yield a null table and no rows. Overwriting g loses nothing,
    // because own already holds the first table.
    vbap_3d_gain_table_grid(layout.data(), 30, 0, 5, 1, 0, 0, &g, &rows, &nTri);
    EXPECT_EQ(g, nullptr);
    EXPECT_EQ(rows, 0);
}

TEST(Vbap2d, RingGainsGiveBackTheAzimuth) {
    float* g = nullptr;
    int rows = 0, nPairs = 0;
    vbap_2d_gain_table_grid(k50.data(), 5, 2, &g, &rows, &nPairs);
    const Heap<float> own(g, &std::free);
    ASSERT_EQ(rows, 181);
    ASSERT_EQ(nPairs, 5);
    for (int d = 0; d < rows; ++d) {
        const double az = (-180.0 + 2 * d) * std::numbers::pi / 180;
        double x = 0, y = 0, norm = 0;
        for (int l = 0; l < 5; ++l) {
            const float gain = g[d * 5 + l];
            ASSERT_GE(gain, 0.0f);
            x += gain * std::cos(k50[2 * l] * std::numbers::pi / 180);
            y += gain * std::sin(k50[2 * l] * std::numbers::pi / 180);
            norm += gain * gain;
        }
        ASSERT_NEAR(norm, 1.0, 1e-5);
        // The remainder wraps the difference into -pi to pi. At d = 0 the target is -pi while
        // atan2 may return +pi, a difference of 2 pi that must count as 0.
        ASSERT_NEAR(std::remainder(std::atan2(y, x) - az, 2 * std::numbers::pi), 0.0, 1e-4) << d;
    }
    int* pairs = nullptr;
    vbap_2d_pairs(k50.data(), 5, &pairs, &nPairs);
    const Heap<int> ownPairs(pairs, &std::free);
    // Pairs run by rising azimuth: -110 (4), -30 (1), 0 (2), 30 (0), 110 (3). The last pair, 3 and
    // 4, closes the ring across the back.
    EXPECT_EQ(std::vector<int>(pairs, pairs + 10), (std::vector<int>{4, 1, 1, 2, 2, 0, 0, 3, 3, 4}));
}

TEST(VbapTables, TripletsNormalisationSpreadDirectionsAndExponents) {
    // The first row has two gains, so its third slot is padded with index 0 and weight 0, and the
    // weights are divided by 0.6 + 0.8 = 1.4. The second row has four, so the 0.1 is dropped and
    // the rest is rescaled to sum to 1.
    const float table[2 * 5] = {0, 0.6f, 0, 0.8f, 0, 0.1f, 0.2f, 0.3f, 0.4f, 0};
    float weights[6];
    int indices[6];
    vbap_table_to_triplets(table, 2, 5, weights, indices);
    EXPECT_EQ(std::vector<int>(indices, indices + 3), (std::vector<int>{1, 3, 0}));
    EXPECT_FLOAT_EQ(weights[0], 0.6f / 1.4f);
    EXPECT_EQ(weights[2], 0.0f);
    EXPECT_EQ(std::vector<int>(indices + 3, indices + 6), (std::vector<int>{1, 2, 3})) << "the three largest";
    EXPECT_NEAR(weights[3] + weights[4] + weights[5], 1.0f, 1e-6f);

    // Rows are divided by their sum, not their energy: 1 / (1 + 3) = 0.25. An all-zero row stays
    // zero instead of becoming 0 / 0.
    float rows[6] = {1, 3, 0, 0, 0, 0};
    vbap_normalise_rows(rows, 2, 3);
    EXPECT_FLOAT_EQ(rows[0], 0.25f);
    EXPECT_EQ(rows[3], 0.0f);

    float around[9 * 3];
    const float az = 0.4f, el = -0.3f, spread = 30.0f;
    vbap_spread_dirs(az, el, spread, 8, 1, around);
    const float u[3] = {std::cos(el) * std::cos(az), std::cos(el) * std::sin(az), std::sin(el)};
    // The spread is the full opening angle, so each outer direction lies 15 degrees from the
    // centre for a spread of 30.
    for (int k = 0; k < 8; ++k) {
        const float* p = around + 3 * k;
        EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 1.0f, 1e-5f);
        EXPECT_NEAR(std::acos(p[0] * u[0] + p[1] * u[1] + p[2] * u[2]), spread / 2 * std::numbers::pi / 180, 1e-4);
    }
    for (int k = 0; k < 3; ++k) EXPECT_EQ(around[24 + k], u[k]);

    const float freqs[2] = {0, 20000};
    float p[2];
    vbap_pvalues(1.0f, freqs, 2, p);
    EXPECT_FLOAT_EQ(p[0], 1.0f);
    vbap_pvalues(0.0f, freqs, 2, p);
    EXPECT_FLOAT_EQ(p[1], 2.0f);
}

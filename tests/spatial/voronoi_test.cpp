#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>
#include <vector>

#include "spatial/voronoi.h"
#include "sphere_sets.h"

namespace {

constexpr float kFourPi = 12.566371f;

std::vector<float> weights(const std::vector<float>& dirs) {
    std::vector<float> w(dirs.size() / 2);
    sphvor_weights(dirs.data(), static_cast<int>(w.size()), 0, w.data());
    return w;
}

}  // namespace

TEST(Voronoi, RegularSolidsShareTheSphereEvenly) {
    const std::vector<float> octahedron = {0, 0, 90, 0, 180, 0, -90, 0, 0, 90, 0, -90};
    for (float w : weights(octahedron)) EXPECT_NEAR(w, 2.0943951f, 1e-4f);
    std::vector<float> cube;
    for (float el : {35.26439f, -35.26439f})
        for (float az : {45.0f, 135.0f, -135.0f, -45.0f}) cube.insert(cube.end(), {az, el});
    for (float w : weights(cube)) EXPECT_NEAR(w, 1.5707964f, 1e-4f) << "the two triangles of a side share a centre";
}

TEST(Voronoi, WeightsArePositiveAndCoverTheSphere) {
    const std::vector<std::vector<float>> sets = {
        sphere_sets::spiral(50),
        sphere_sets::spiral(900),
        sphere_sets::rings({-30, 0, 30, 60}, 8, true),
        sphere_sets::rings({-80, -60, -40, -20, 0, 20, 40, 60, 80}, 36, true),
    };
    for (std::size_t s = 0; s < sets.size(); ++s)
        for (int sequence = 0; sequence < 5; ++sequence) {
            const std::vector<float> w = weights(sets[s]);
            for (float v : w) ASSERT_GT(v, 0.0f) << "set " << s;
            EXPECT_NEAR(std::accumulate(w.begin(), w.end(), 0.0), kFourPi, 2e-3) << "set " << s;
        }
}

TEST(Voronoi, DiagonalFormHoldsTheAreasAlone) {
    const std::vector<float> dirs = sphere_sets::spiral(10);
    const std::vector<float> w = weights(dirs);
    std::vector<float> diagonal(100, -1.0f);
    sphvor_weights(dirs.data(), 10, 1, diagonal.data());
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j) EXPECT_NEAR(diagonal[i * 10 + j], i == j ? w[i] : 0.0f, 1e-5f);
}

TEST(Voronoi, RepeatedDirectionsShareTheirCell) {
    // The octahedron with its front repeated twice (once as azimuth 360) and its top as another azimuth: the
    // copies split the 4 pi / 6 of their cell evenly, and the others keep theirs.
    const std::vector<float> dirs = {0, 0, 90, 0, 180, 0, -90, 0, 0, 90, 0, -90, 0, 0, 360, 0, 45, 90};
    const std::vector<float> expected = {4.1887902f / 6, 2.0943951f,     2.0943951f,     2.0943951f,    2.0943951f / 2,
                                         2.0943951f,     4.1887902f / 6, 4.1887902f / 6, 2.0943951f / 2};
    const std::vector<float> w = weights(dirs);
    for (std::size_t i = 0; i < w.size(); ++i) EXPECT_NEAR(w[i], expected[i], 1e-4f) << i;
    // A spread set with every direction given twice: each copy has half the area of the set given once.
    const std::vector<float> once = sphere_sets::spiral(40);
    std::vector<float> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    const std::vector<float> single = weights(once), doubled = weights(twice);
    for (std::size_t i = 0; i < doubled.size(); ++i) EXPECT_NEAR(doubled[i], single[i % 40] / 2, 1e-5f) << i;
}

TEST(Voronoi, DirectionsOnOneCircleGetTheLunesBetweenTheirBisectors) {
    // All on one circle, the bisectors of neighbours are great half-circles through the circle's axis, so a
    // direction's cell is a lune whose area is the sum of the angles (radians, about the axis) to its two
    // neighbours: an even ring gets 4 pi / n each.
    struct Case {
        std::vector<float> dirs;
        std::vector<float> expected;
    };
    const float pi = std::numbers::pi_v<float>;
    const Case cases[] = {
        {sphere_sets::rings({0}, 8, false), std::vector<float>(8, kFourPi / 8)},
        {sphere_sets::rings({30}, 6, false), std::vector<float>(6, kFourPi / 6)},
        {{0, 0, 90, 0, 180, 0}, {1.5f * pi, pi, 1.5f * pi}},
        {{0, 0, 0, 90, 180, 0, 0, -90}, {pi, pi, pi, pi}},  // the great circle through the poles
        {{10, 20, -30, 5}, {2 * pi, 2 * pi}},
        {{10, 20}, {kFourPi}},
        {{10, 20, 10, 20, 190, -20}, {pi, pi, 2 * pi}},
    };
    for (const Case& tc : cases) {
        const std::vector<float> w = weights(tc.dirs);
        for (std::size_t i = 0; i < w.size(); ++i)
            EXPECT_NEAR(w[i], tc.expected[i], 2e-4f) << tc.dirs.size() << " " << i;
    }
}

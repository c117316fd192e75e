#include <gtest/gtest.h>

#include <cmath>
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

/*
 * Gives three direction estimators synthetic scenes with two sources and checks that they find
 * them. The two grid searches use sources lying exactly on grid points, so the right answer is a
 * pair of indices: one gets the covariance of the scene, the other a basis of its noise subspace.
 * The third gets a signal subspace and returns angles, which are compared within a tolerance. Each
 * estimator is created, run once and destroyed, and destroying it must reset the handle to null.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <set>
#include <vector>

#include "data/direction_grids.h"
#include "spatial/array_estimators.h"
#include "spatial/sh_complex.h"
#include "spatial/spherical_harmonics.h"

namespace {

using c32 = std::complex<float>;
using c64 = std::complex<double>;

// kSH is (kOrder + 1)^2, so the two have to change together.
constexpr int kOrder = 3, kSH = 16;
constexpr float kRad = 3.1415927f / 180.0f;

std::span<const float> grid() {
    return geodesic_ico_dirs(9);
}  // 812 directions
int grid_size() {
    return static_cast<int>(grid().size() / 2);
}

// Orthonormal real harmonics of grid point g, as the estimators steer.
std::vector<float> steering(int g) {
    // The grid lists azimuth and elevation in degrees, while the harmonics want radians and the
    // angle from the pole: an elevation of 30 degrees becomes an inclination of 60, or 1.047.
    const float dir[2] = {grid()[2 * g] * kRad, 1.5707964f - grid()[2 * g + 1] * kRad};
    std::vector<float> y(kSH);
    sh_real_orthonormal(kOrder, dir, 1, y.data());
    return y;
}

// Grid point 100 and the grid point nearest to 110 degrees from it: far enough apart for order-3 beams.
const std::vector<int> kSources = [] {
    auto unit = [](int g, double* u) {
        const double az = grid()[2 * g] * std::numbers::pi / 180, el = grid()[2 * g + 1] * std::numbers::pi / 180;
        u[0] = std::cos(el) * std::cos(az), u[1] = std::cos(el) * std::sin(az), u[2] = std::sin(el);
    };
    double a[3], b[3];
    unit(100, a);
    int best = 0;
    double bestGap = 10;
    for (int g = 0; g < grid_size(); ++g) {
        unit(g, b);
        // Rounding can push the dot product of unit vectors slightly past 1, where acos returns
        // NaN; at g = 100 the two vectors are equal, so the clamp matters there.
        const double gap = std::abs(std::acos(std::clamp(a[0] * b[0] + a[1] * b[1] + a[2] * b[2], -1.0, 1.0)) -
                                    110 * std::numbers::pi / 180);
        if (gap < bestGap) bestGap = gap, best = g;
    }
    return std::vector<int>{100, best};
}();

// Covariance of two uncorrelated plane waves from the two grid points, powers 1 and 0.6.
std::vector<c32> covariance() {
    // The vector starts at zero, so both sources can be added in. No noise is added, which leaves
    // a matrix of rank 2 whose values are real, as the steering vectors are.
    std::vector<c32> Cx(kSH * kSH);
    const float power[2] = {1.0f, 0.6f};
    for (int s = 0; s < 2; ++s) {
        const std::vector<float> y = steering(kSources[s]);
        for (int i = 0; i < kSH; ++i)
            for (int j = 0; j < kSH; ++j) Cx[i * kSH + j] += power[s] * y[i] * y[j];
    }
    return Cx;
}

// An orthonormal basis of the complement of the sources' steering vectors, by Gram-Schmidt.
std::vector<c32> noise_subspace() {
    std::vector<std::vector<double>> basis;
    auto add = [&](std::vector<double> v) {
        // Each projection is taken from v as already reduced by the earlier basis vectors, which
        // keeps the rounding error smaller than projecting the original vector each time.
        for (const auto& b : basis) {
            double dot = 0;
            for (int i = 0; i < kSH; ++i) dot += b[i] * v[i];
            for (int i = 0; i < kSH; ++i) v[i] -= dot * b[i];
        }
        double length = 0;
        for (double x : v) length += x * x;
        // Drops a vector that lies in the span of the basis. The threshold applies to the squared
        // length, so it stands for a length of 1e-5. With 2 sources and 16 unit vectors offered in
        // 16 dimensions, two have to fall out here.
        if (length < 1e-10) return;
        for (double& x : v) x /= std::sqrt(length);
        basis.push_back(v);
    };
    // The sources must go in first: they take basis entries 0 and 1, which the copy at the end
    // skips with 2 + c to keep only the 14 vectors orthogonal to both.
    for (int s : kSources) {
        const std::vector<float> y = steering(s);
        add(std::vector<double>(y.begin(), y.end()));
    }
    for (int e = 0; e < kSH; ++e) {
        std::vector<double> unit(kSH, 0.0);
        unit[e] = 1.0;
        add(unit);
    }
    std::vector<c32> Vn(kSH * (kSH - 2));
    for (int c = 0; c < kSH - 2; ++c)
        for (int i = 0; i < kSH; ++i) Vn[i * (kSH - 2) + c] = static_cast<float>(basis[2 + c][i]);
    return Vn;
}

}  // namespace

TEST(Estimators, PwdFindsTwoPlaneWaves) {
    array_pwd* pwd = nullptr;
    array_pwd_create(&pwd, kOrder, grid().data(), grid_size());
    std::vector<float> map(grid_size());
    int peaks[2] = {-1, -1};
    const std::vector<c32> Cx = covariance();
    array_pwd_process(pwd, Cx.data(), 2, map.data(), peaks);
    // The sets compare which points were found regardless of their order; the next check then
    // requires the source of power 1 ahead of that of 0.6.
    EXPECT_EQ(std::set<int>(peaks, peaks + 2), (std::set<int>{kSources[0], kSources[1]}));
    EXPECT_EQ(peaks[0], kSources[0]) << "the stronger first";
    EXPECT_EQ(std::max_element(map.begin(), map.end()) - map.begin(), kSources[0]);
    array_pwd_destroy(&pwd);
    EXPECT_EQ(pwd, nullptr);
}

TEST(Estimators, MusicFindsTwoPlaneWaves) {
    array_music* music = nullptr;
    array_music_create(&music, kOrder, grid().data(), grid_size());
    const std::vector<c32> Vn = noise_subspace();
    int peaks[2] = {-1, -1};
    // No map is requested here, and only the set of peaks is checked, since a noise subspace
    // carries no source powers to rank them by.
    array_music_process(music, Vn.data(), 2, nullptr, peaks);
    EXPECT_EQ(std::set<int>(peaks, peaks + 2), (std::set<int>{kSources[0], kSources[1]}));
    array_music_destroy(&music);
    EXPECT_EQ(music, nullptr);
}

TEST(Estimators, EspritFindsTwoPlaneWaves) {
    const float directions[2][2] = {{0.7f, 0.3f}, {-2.2f, -0.8f}};  // (azimuth, elevation), radians
    std::vector<c64> Us(kSH * 2);
    std::vector<c32> y(kSH);
    // The estimator must depend on the space spanned, not on the basis chosen. The determinant of
    // this matrix is about 0.90 + 0.03i, so the mixed columns still span both sources.
    const c64 mix[2][2] = {{{0.9, 0.1}, {-0.4, 0.3}}, {{0.2, -0.5}, {1.1, 0.2}}};  // any invertible change of basis
    for (int s = 0; s < 2; ++s) {
        const float dir[2] = {directions[s][0], 1.5707964f - directions[s][1]};
        sh_complex_orthonormal(kOrder, dir, 1, y.data());
        for (int q = 0; q < kSH; ++q)
            for (int c = 0; c < 2; ++c) Us[q * 2 + c] += c64(y[q]) * mix[s][c];
    }
    array_esprit* esprit = nullptr;
    array_esprit_create(&esprit, kOrder);
    float found[2][2];
    array_esprit_process(esprit, Us.data(), 2, &found[0][0]);
    array_esprit_destroy(&esprit);
    EXPECT_EQ(esprit, nullptr);
    // The sources may come back in either order. The row whose azimuth is nearer 0.7 is taken as
    // source 0 and the other as source 1; the azimuths are 2.9 radians apart, so the match is
    // clear.
    const int first = std::abs(found[0][0] - directions[0][0]) < std::abs(found[1][0] - directions[0][0]) ? 0 : 1;
    for (int s = 0; s < 2; ++s) {
        const int f = s == 0 ? first : 1 - first;
        EXPECT_NEAR(found[f][0], directions[s][0], 1e-3) << "azimuth of source " << s;
        EXPECT_NEAR(found[f][1], directions[s][1], 1e-3) << "elevation of source " << s;
    }
}

/*
 * Checks functions that turn a channel covariance and a set of steering vectors into one power
 * value per direction. The inputs are chosen so that the answer is known beforehand: a scaled
 * identity gives closed forms, a zero matrix makes the solve fail, and a single strong source must
 * give a peak. The last test runs five methods with and without a shared work record and expects
 * equal results. Matrices are stored row by row, with directions as the columns of the steering
 * matrix.
 */
#include "modules/meters/power_spectra.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kOrder = 1;
// Must equal (kOrder + 1) squared, the channel count of that order.
constexpr int kSH = 4;
// Differs from kSH, so swapping the two strides gives wrong values.
constexpr int kDirs = 5;

/// Real steering vectors, column d of a kSH x kDirs matrix, of squared norm 1 + d / 2.
std::vector<c32> Steering() {
    std::vector<c32> Y(kSH * kDirs);
    for (int d = 0; d < kDirs; ++d) {
        // The first entry is 1, so the norm is never zero in the division below.
        float v[kSH] = {1.0f, std::sin(0.7f * d), std::cos(1.3f * d), 0.5f * std::sin(0.2f + d)};
        float norm = 0.0f;
        for (float x : v) norm += x * x;
        const float scale = std::sqrt((1.0f + 0.5f * d) / norm);
        for (int i = 0; i < kSH; ++i) Y[i * kDirs + d] = c32(v[i] * scale, 0.0f);
    }
    return Y;
}

float SquaredNorm(const std::vector<c32>& Y, int d) {
    float s = 0.0f;
    // std::norm of a complex number is its squared magnitude, so no root is needed.
    for (int i = 0; i < kSH; ++i) s += std::norm(Y[i * kDirs + d]);
    return s;
}

std::vector<c32> ScaledIdentity(float c) {
    std::vector<c32> C(kSH * kSH);
    for (int i = 0; i < kSH; ++i) C[i * kSH + i] = c;
    return C;
}

TEST(PowerSpectra, ClosedFormsOnAWhiteCovariance) {
    const std::vector<c32> Y = Steering();
    const float c = 2.5f;
    const std::vector<c32> C = ScaledIdentity(c);
    float pwd[kDirs], mvdr[kDirs], cross[kDirs], music[kDirs], logMusic[kDirs];
    std::vector<c32> W(kSH * kDirs);
    pmap_pwd(kOrder, C.data(), Y.data(), kDirs, pwd);
    pmap_mvdr(kOrder, C.data(), Y.data(), kDirs, 8.0f, mvdr, W.data());
    pmap_cross_pattern_lcmv(kOrder, C.data(), Y.data(), kDirs, 8.0f, 1.0f, cross);
    pmap_music(kOrder, C.data(), Y.data(), 0, kDirs, 0, music);
    pmap_music(kOrder, C.data(), Y.data(), 0, kDirs, 1, logMusic);
    for (int d = 0; d < kDirs; ++d) {
        const float yy = SquaredNorm(Y, d);
        EXPECT_NEAR(pwd[d], c * yy, 1e-5f * c * yy) << d;
        EXPECT_NEAR(mvdr[d], c / yy, 1e-5f) << d;
        for (int i = 0; i < kSH; ++i)
            EXPECT_NEAR(std::abs(W[i * kDirs + d] - Y[i * kDirs + d] / yy), 0.0f, 1e-5f) << d << " " << i;
        EXPECT_NEAR(cross[d], mvdr[d], 1e-5f) << "floor 1 keeps the MVDR power, direction " << d;
        EXPECT_NEAR(music[d], 1.0f / (yy + 2.23e-10f), 1e-5f) << "no sources: the whole space is noise";
        EXPECT_NEAR(logMusic[d], std::log(music[d]), 1e-5f);
    }
}

// A zero covariance stays singular after its loading, so the solve fails: the weights and powers are zero.
TEST(PowerSpectra, BeamformersOfAFailedSolveAreSilent) {
    const std::vector<c32> Y = Steering();
    const std::vector<c32> C(kSH * kSH);
    float mvdr[kDirs], cross[kDirs];
    // Filled with ones so that weights left unwritten by the failed solve would show.
    std::vector<c32> W(kSH * kDirs, c32(1.0f, 1.0f));
    pmap_mvdr(kOrder, C.data(), Y.data(), kDirs, 8.0f, mvdr, W.data());
    pmap_cross_pattern_lcmv(kOrder, C.data(), Y.data(), kDirs, 8.0f, 0.0f, cross);
    for (int d = 0; d < kDirs; ++d) {
        EXPECT_EQ(mvdr[d], 0.0f) << d;
        EXPECT_EQ(cross[d], 0.0f) << d;
    }
    for (const c32& w : W) EXPECT_EQ(w, c32{});
}

/// A rank-one source along steering column 0 over a little white noise: the subspace methods peak there.
TEST(PowerSpectra, SubspaceMethodsPeakOnTheSource) {
    const std::vector<c32> Y = Steering();
    std::vector<c32> C = ScaledIdentity(0.01f);
    // Adds 10 y y^H. Column 0 has squared norm 1, so the eigenvalue along the source is 10.01 and
    // the other three are 0.01.
    for (int i = 0; i < kSH; ++i)
        for (int j = 0; j < kSH; ++j) C[i * kSH + j] += 10.0f * Y[i * kDirs] * std::conj(Y[j * kDirs]);
    float music[kDirs], minNorm[kDirs];
    pmap_music(kOrder, C.data(), Y.data(), 1, kDirs, 0, music);
    pmap_min_norm(kOrder, C.data(), Y.data(), 1, kDirs, 0, minNorm);
    for (int d = 1; d < kDirs; ++d) {
        // The source direction is orthogonal to the noise subspace, so its denominator is almost
        // zero. The ratio needs linear values, hence the log argument of 0 above.
        EXPECT_GT(music[0], 100.0f * music[d]) << d;
        EXPECT_GT(minNorm[0], 100.0f * minNorm[d]) << d;
    }
}

TEST(PowerSpectra, AWorkRecordGivesTheSameResults) {
    const std::vector<c32> Y = Steering();
    std::vector<c32> C = ScaledIdentity(0.3f);
    // The pair keeps C Hermitian and splits its eigenvalues into 0.3 - 0.112, 0.3 twice and 0.3 +
    // 0.112. The largest is then distinct, so the one-source subspace is well defined; a pure
    // scaled identity would leave it arbitrary.
    C[1] = c32(0.1f, 0.05f);
    C[kSH] = std::conj(C[1]);
    // One record passes through all five methods in turn, so leftovers from one that leaked into
    // the next would show.
    pmap_work_ptr work = pmap_work_create(kOrder, kDirs);
    float plain[kDirs], reused[kDirs];
    for (int method = 0; method < 5; ++method) {
        auto run = [&](float* P, pmap_work* w) {
            switch (method) {
                case 0:
                    pmap_pwd(kOrder, C.data(), Y.data(), kDirs, P, w);
                    break;
                case 1:
                    pmap_mvdr(kOrder, C.data(), Y.data(), kDirs, 8.0f, P, nullptr, w);
                    break;
                case 2:
                    pmap_cross_pattern_lcmv(kOrder, C.data(), Y.data(), kDirs, 8.0f, 0.0f, P, w);
                    break;
                case 3:
                    pmap_music(kOrder, C.data(), Y.data(), 1, kDirs, 0, P, w);
                    break;
                default:
                    pmap_min_norm(kOrder, C.data(), Y.data(), 1, kDirs, 1, P, w);
                    break;
            }
        };
        run(plain, nullptr);
        run(reused, work.get());
        for (int d = 0; d < kDirs; ++d) EXPECT_FLOAT_EQ(plain[d], reused[d]) << method << " " << d;
    }
}

}  // namespace

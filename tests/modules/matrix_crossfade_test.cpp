/*
 * Checks a mixer that multiplies a frame of channels by a matrix and, after a change, fades over
 * one frame from the matrix used before to the new one. The tests write matrix(), call
 * mark_changed() and apply(), then compare the output with a plain sum in double. The mixer
 * remembers the previous matrix between calls, so the order of the apply() calls decides which
 * matrix a fade starts from.
 */
#include "modules/common/matrix_crossfade.h"
#include "support/test_noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// expected() divides by 64, so its fade ends at exactly 1 on the last sample only while this is
// 64.
constexpr int kN = MatrixCrossfade::kFrameSamples;
constexpr int kStride = MatrixCrossfade::kStride;

using Frame = MatrixCrossfade::Frame;
using Matrix = MatrixCrossfade::Matrix;

// The whole frame gets noise, so channels at or beyond inner are not zero and reading them by
// mistake would spoil the sums.
Frame noise_frame(unsigned seed) {
    Frame f{};
    TestNoise noise(seed);
    for (float& v : f) v = noise();
    return f;
}

// Row and column steps differ in size and sign, so a transposed read shows: with base 0.3, entry
// (1,0) is 0.31 and (0,1) is 0.28.
void fill_matrix(Matrix& m, float base) {
    for (int r = 0; r < kStride; ++r)
        for (int c = 0; c < kStride; ++c) m[r * kStride + c] = base + 0.01f * r - 0.02f * c;
}

// The obvious form: out[r][k] = sum_j (w_new M[r][j] + w_old P[r][j]) in[j][k], in double.
double expected(const Matrix& m, const Matrix& previous, const Frame& in, int r, int k, int inner, bool fading) {
    // Sample 0 is already 1/64 new and 63/64 old; sample 63 is wholly new.
    const double fadeIn = fading ? (k + 1) / 64.0 : 1.0;
    double now = 0, before = 0;
    for (int j = 0; j < inner; ++j) {
        now += static_cast<double>(m[r * kStride + j]) * in[j * kN + k];
        before += static_cast<double>(previous[r * kStride + j]) * in[j * kN + k];
    }
    return fadeIn * now + (1.0 - fadeIn) * before;
}

TEST(MatrixCrossfade, OneFrameFadesFromTheOldMatrixToTheNew) {
    // 5 and 9 are multiples of neither 4 nor 8, so a product computed in such groups has a
    // remainder to handle.
    for (auto [rows, inner] : {std::pair{64, 64}, std::pair{16, 5}, std::pair{1, 1}, std::pair{9, 64}}) {
        MatrixCrossfade mix;
        Matrix old{};
        fill_matrix(old, 0.3f);
        mix.matrix() = old;
        mix.mark_changed();
        Frame out{};
        mix.apply(noise_frame(1), out, rows, inner);  // fades in from the zero matrix

        Matrix now{};
        fill_matrix(now, -0.7f);
        // This must follow the first apply(), which turned old into the matrix to fade from.
        mix.matrix() = now;
        mix.mark_changed();
        const Frame in = noise_frame(2);
        mix.apply(in, out, rows, inner);
        for (int r = 0; r < rows; ++r)
            for (int k = 0; k < kN; ++k)
                ASSERT_NEAR(out[r * kN + k], expected(now, old, in, r, k, inner, true), 1e-4)
                    << rows << " " << r << " " << k;

        const Frame steady = noise_frame(3);
        mix.apply(steady, out, rows, inner);  // no change pending: the new matrix alone
        for (int r = 0; r < rows; ++r)
            for (int k = 0; k < kN; ++k)
                ASSERT_NEAR(out[r * kN + k], expected(now, now, steady, r, k, inner, false), 1e-4) << r << " " << k;
    }
}

// The same fade over channels in buffers of their own, each output row with a gain of its own.
TEST(MatrixCrossfade, ChannelsInSeparateBuffersFadeAndTakeTheirGains) {
    constexpr int kRows = 9, kInner = 7;
    MatrixCrossfade mix;
    Matrix old{};
    fill_matrix(old, 0.3f);
    mix.matrix() = old;
    mix.mark_changed();
    const Frame in = noise_frame(7);
    std::vector<std::vector<float>> inputs(kInner), outputs(kRows, std::vector<float>(kN));
    std::vector<const float*> inRows;
    std::vector<float*> outRows;
    for (int j = 0; j < kInner; ++j) {
        inputs[j].assign(in.begin() + j * kN, in.begin() + (j + 1) * kN);
        // inputs already has its final size, so these pointers stay valid.
        inRows.push_back(inputs[j].data());
    }
    for (auto& row : outputs) outRows.push_back(row.data());
    std::vector<float> gains(kRows);
    // Gains run from 0.5 to 2.5 and differ per row, so a gain applied to the wrong row shows.
    for (int r = 0; r < kRows; ++r) gains[r] = 0.5f + 0.25f * r;
    mix.apply(inRows.data(), outRows.data(), kRows, kInner, gains.data());  // fades in from the zero matrix
    const Matrix zero{};
    for (int r = 0; r < kRows; ++r)
        for (int k = 0; k < kN; ++k)
            ASSERT_NEAR(outputs[r][k], gains[r] * expected(old, zero, in, r, k, kInner, true), 1e-4) << r << " " << k;

    Matrix now{};
    fill_matrix(now, -0.7f);
    mix.matrix() = now;
    mix.mark_changed();
    // The gains are the same as before and scale old and new parts alike; only the matrix fades.
    mix.apply(inRows.data(), outRows.data(), kRows, kInner, gains.data());
    for (int r = 0; r < kRows; ++r)
        for (int k = 0; k < kN; ++k)
            ASSERT_NEAR(outputs[r][k], gains[r] * expected(now, old, in, r, k, kInner, true), 1e-4) << r << " " << k;

    mix.apply(inRows.data(), outRows.data(), kRows, kInner, nullptr);  // steady, and no gains
    for (int r = 0; r < kRows; ++r)
        for (int k = 0; k < kN; ++k)
            ASSERT_NEAR(outputs[r][k], expected(now, now, in, r, k, kInner, false), 1e-4) << r << " " << k;
}

TEST(MatrixCrossfade, ClearingThePreviousMatrixFadesInFromSilence) {
    MatrixCrossfade mix;
    // The same matrix serves both frames, so without clear_previous() the second would fade from
    // it to itself and start at full level.
    fill_matrix(mix.matrix(), 0.5f);
    mix.mark_changed();
    Frame out{};
    mix.apply(noise_frame(4), out, 4, 4);
    mix.clear_previous();
    mix.mark_changed();
    Frame in{};
    in.fill(1.0f);
    mix.apply(in, out, 4, 4);
    // 0.5 + 0.48 + 0.46 + 0.44 = 1.88, so the first sample is 1.88 / 64, about 0.0294.
    const double full = 4 * 0.5 - 0.02 * 6;  // row 0: sum of M[0][0..3]
    EXPECT_NEAR(out[0], full / 64.0, 1e-6);
    EXPECT_NEAR(out[kN - 1], full, 1e-6);
}

TEST(MatrixCrossfade, NoInnerChannelsGiveSilence) {
    MatrixCrossfade mix;
    fill_matrix(mix.matrix(), 1.0f);
    // The output starts as noise, so the zeros must really be written.
    Frame out = noise_frame(5);
    mix.apply(noise_frame(6), out, 3, 0);
    for (int k = 0; k < 3 * kN; ++k) ASSERT_EQ(out[k], 0.0f);
}

}  // namespace

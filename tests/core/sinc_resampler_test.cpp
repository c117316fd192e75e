#include "core/sinc_resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr int kSignalMs = 25;

std::vector<float> Sine(double freq, int fs, int len) {
    std::vector<float> x(len);
    for (int n = 0; n < len; ++n) x[n] = static_cast<float>(std::sin(2.0 * std::numbers::pi * freq * n / fs));
    return x;
}

/// dB of the difference between a converted sine and the sine itself at the new rate, away from the ends,
/// where the zeros beyond the input are in reach of the kernel.
double SineErrorDb(double freq, int fsIn, int fsOut) {
    const int lenIn = fsIn * kSignalMs / 1000, lenOut = fsOut * kSignalMs / 1000;
    const std::vector<float> in = Sine(freq, fsIn, lenIn);
    std::vector<float> out(lenOut);
    sinc_resample_rows(in.data(), 1, lenIn, fsIn, out.data(), lenOut, fsOut);
    const std::vector<float> expected = Sine(freq, fsOut, lenOut);
    double error = 0.0, power = 0.0;
    for (int n = lenOut / 4; n < 3 * lenOut / 4; ++n) {
        error += std::pow(static_cast<double>(out[n]) - expected[n], 2.0);
        power += std::pow(static_cast<double>(expected[n]), 2.0);
    }
    return 10.0 * std::log10(error / power);
}

TEST(SincResampler, SinesInThePassBandComeOutAsTheSameSineAtTheNewRate) {
    struct Case {
        int fsIn, fsOut;
        double freq;
    };
    // 0.93 of the lower Nyquist frequency is still in the flat pass band.
    const Case cases[] = {{48000, 96000, 1000.0},  {48000, 96000, 22000.0}, {48000, 44100, 1000.0},
                          {48000, 44100, 20500.0}, {44100, 48000, 20500.0}, {96000, 48000, 22000.0},
                          {48000, 192000, 700.0},  {48000, 22050, 10000.0}};
    for (const Case& c : cases)
        EXPECT_LT(SineErrorDb(c.freq, c.fsIn, c.fsOut), -95.0) << c.fsIn << " to " << c.fsOut << " Hz, " << c.freq;
}

TEST(SincResampler, WhatTheNewRateCannotHoldIsRemoved) {
    constexpr int fsIn = 48000, fsOut = 44100, lenIn = fsIn * kSignalMs / 1000, lenOut = fsOut * kSignalMs / 1000;
    const std::vector<float> in = Sine(22600.0, fsIn, lenIn);  // above 22.05 kHz: it would fold back
    std::vector<float> out(lenOut);
    sinc_resample_rows(in.data(), 1, lenIn, fsIn, out.data(), lenOut, fsOut);
    double power = 0.0;
    for (int n = lenOut / 4; n < 3 * lenOut / 4; ++n) power += static_cast<double>(out[n]) * out[n];
    EXPECT_LT(10.0 * std::log10(power / (lenOut / 2) / 0.5), -100.0);
}

TEST(SincResampler, RowsAreIndependentAndTheTailRingsOutToZero) {
    // Two rows: an impulse at sample 40 and its negative at sample 41. Upsampled by two, each becomes the
    // kernel centred on twice its position.
    constexpr int lenIn = 64, lenOut = 400;
    std::vector<float> in(2 * lenIn, 0.0f), out(2 * lenOut, 1.0f);
    in[40] = 1.0f;
    in[lenIn + 41] = -1.0f;
    sinc_resample_rows(in.data(), 2, lenIn, 48000, out.data(), lenOut, 96000);
    EXPECT_GT(out[80], 0.9f);
    for (int n = 0; n + 2 < lenOut; ++n) ASSERT_NEAR(out[lenOut + n + 2], -out[n], 1e-6f) << n;
    for (int n = 1; n < 80; ++n) ASSERT_NEAR(out[80 - n], out[80 + n], 1e-6f) << "a symmetric kernel, " << n;
    // 128 samples of the lower rate reach from sample 40 to time 168, output sample 336.
    for (int n = 337; n < lenOut; ++n) ASSERT_EQ(out[n], 0.0f) << "beyond the kernel's reach, " << n;
}

}  // namespace

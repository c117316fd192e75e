/*
 * Checks the transform plans against a direct sum in double, and the block routines against small
 * results worked out by hand or in closed form. A plan is created for one length, runs both
 * directions and is destroyed through the address of its pointer. Most lengths come from one
 * shared table, so the complex and the real plans face the same mix of factorisations.
 */
#include "core/dft_plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "core/dft_blocks.h"
#include "platform/random.h"
#include "support/counting_malloc.h"

namespace {

// Evaluates the defining sum term by term, with a negative exponent and no scaling, and so fixes
// the sign and scale that the forward transforms must have. For n = 4 and k = 1, x[1] is
// multiplied by -i.
std::vector<std::complex<double>> direct_dft(const std::vector<c32>& x) {
    const int n = static_cast<int>(x.size());
    std::vector<std::complex<double>> out(n);
    for (int k = 0; k < n; ++k)
        for (int i = 0; i < n; ++i)
            out[k] += std::complex<double>(x[i]) * std::polar(1.0, -2.0 * std::numbers::pi * k * i / n);
    return out;
}

std::vector<c32> noise(int n) {
    std::vector<c32> x(n);
    for (auto& v : x) v = c32(platform::random_unit() - 0.5f, platform::random_unit() - 0.5f);
    return x;
}

// Powers of two, KissFFT's mixed radices, primes (Bluestein) and even lengths with an odd prime half.
const int kLengths[] = {1, 2, 3, 4, 5, 7, 8, 12, 97, 129, 194, 256, 300, 1000, 1024};

}  // namespace

TEST(DftPlan, ComplexTransformsMatchTheDirectSumAndInvert) {
    for (int n : kLengths) {
        complex_dft_plan* plan = nullptr;
        complex_dft_create(&plan, n);
        ASSERT_NE(plan, nullptr);
        const std::vector<c32> x = noise(n);
        const auto expected = direct_dft(x);
        std::vector<c32> X(n), back(n);
        complex_dft_forward(plan, x.data(), X.data());
        // The allowance grows with the length, as the sums and their rounding errors do: 1.2e-5 at
        // n = 1 and about 2.06e-3 at n = 1024.
        const double tol = 2e-6 * n + 1e-5;
        for (int k = 0; k < n; ++k) ASSERT_LT(std::abs(std::complex<double>(X[k]) - expected[k]), tol) << n << " " << k;
        // The result is compared with x unscaled, so the backward transform has to apply the
        // factor 1 / n itself.
        complex_dft_backward(plan, X.data(), back.data());
        for (int i = 0; i < n; ++i) ASSERT_LT(std::abs(back[i] - x[i]), 1e-5f) << n << " " << i;
        complex_dft_destroy(&plan);
    }
}

TEST(DftPlan, RealTransformsMatchTheDirectSumAndInvert) {
    for (int n : kLengths) {
        real_dft_plan* plan = nullptr;
        real_dft_create(&plan, n);
        ASSERT_NE(plan, nullptr);
        std::vector<c32> xc = noise(n);
        std::vector<float> x(n);
        for (int i = 0; i < n; ++i) {
            x[i] = xc[i].real();
            xc[i] = c32(x[i], 0.0f);
        }
        const auto expected = direct_dft(xc);
        // The spectrum of a real signal is conjugate symmetric, so n / 2 + 1 bins hold all of it:
        // 129 for n = 256, 4 for n = 7.
        std::vector<c32> X(n / 2 + 1);
        std::vector<float> back(n);
        real_dft_forward(plan, x.data(), X.data());
        const double tol = 2e-6 * n + 1e-5;
        for (int k = 0; k <= n / 2; ++k)
            ASSERT_LT(std::abs(std::complex<double>(X[k]) - expected[k]), tol) << n << " " << k;
        // The bin at zero is a plain sum of real samples, so its imaginary part must be exactly
        // zero and not just small. The same goes for the bin at half the rate, which exists for
        // even n only.
        EXPECT_EQ(X[0].imag(), 0.0f);
        if (n % 2 == 0) {
            EXPECT_EQ(X[n / 2].imag(), 0.0f);
        }
        real_dft_backward(plan, X.data(), back.data());
        for (int i = 0; i < n; ++i) ASSERT_NEAR(back[i], x[i], 1e-5f) << n << " " << i;
        real_dft_destroy(&plan);
    }
}

TEST(DftPlan, InverseOfAConstantSpectrumIsOnes) {
    for (int n : {6, 7, 256}) {
        real_dft_plan* plan = nullptr;
        real_dft_create(&plan, n);
        std::vector<c32> X(4 + 1, c32(0.0f, 0.0f));
        // Brings the spectrum to n / 2 + 1 bins, cutting it to 4 for lengths 6 and 7 and filling
        // it with zeros up to 129 for 256.
        X.resize(n / 2 + 1);
        X.front() = c32(static_cast<float>(n), 0.0f);
        std::vector<float> x(n);
        real_dft_backward(plan, X.data(), x.data());
        for (float v : x) EXPECT_NEAR(v, 1.0f, 1e-6f);
        real_dft_destroy(&plan);
    }
}

TEST(DftPlan, LengthsBelowOneMakeNoPlan) {
    real_dft_plan* real = nullptr;
    complex_dft_plan* cplx = nullptr;
    for (int n : {0, -3}) {
        real_dft_create(&real, n);
        complex_dft_create(&cplx, n);
        EXPECT_EQ(real, nullptr);
        EXPECT_EQ(cplx, nullptr);
    }
    real_dft_destroy(&real);  // null plans are ignored
    complex_dft_destroy(&cplx);
}

TEST(DftPlan, TransformsAllocateNothing) {
    if (!MallocCounter::available()) GTEST_SKIP() << "allocations cannot be counted in this build";
    for (int n : {97, 256, 300}) {
        real_dft_plan* real = nullptr;
        complex_dft_plan* cplx = nullptr;
        real_dft_create(&real, n);
        complex_dft_create(&cplx, n);
        std::vector<c32> x = noise(n), X(n);
        std::vector<float> t(n, 0.25f);
        {
            // The plans and buffers exist before the counter starts, so only the four transform
            // calls and the check fall within its life.
            MallocCounter counter;
            complex_dft_forward(cplx, x.data(), X.data());
            complex_dft_backward(cplx, X.data(), x.data());
            real_dft_forward(real, t.data(), X.data());
            real_dft_backward(real, X.data(), t.data());
            EXPECT_EQ(counter.count(), 0u) << n;
        }
        real_dft_destroy(&real);
        complex_dft_destroy(&cplx);
    }
}

TEST(DftPlan, BinFrequencies) {
    std::vector<float> f(129);
    // 256 points at 48 kHz put the bins 48000 / 256 = 187.5 Hz apart, and the last of the 129 lies
    // at 24000 Hz.
    fft_bin_freqs(256, 48000.0f, f.data());
    for (int i = 0; i <= 128; ++i) EXPECT_FLOAT_EQ(f[i], 187.5f * i);
}

TEST(DftBlocks, ConvolutionIsThePolynomialProduct) {
    const float x[] = {1, 2, 0.5f, -1};  // two rows of two
    const float h[] = {1, 1, 1, 2, 0, -1};
    float full[8], trunc[4];
    fft_convolve_rows(x, h, 2, 3, 2, full);
    fft_convolve_rows_trunc(x, h, 2, 3, 2, trunc);
    // Each full row has 2 + 3 - 1 = 4 samples. The second is {0.5, -1} times {2, 0, -1}: 1, then 0
    // - 2 = -2, then -0.5 + 0, then 1.
    const float expected[] = {1, 3, 3, 2, 1, -2, -0.5f, 1};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(full[i], expected[i], 1e-6f) << i;
    // The truncated form keeps the first two samples of each row, as many as a row of x has.
    const float expected_trunc[] = {1, 3, 1, -2};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(trunc[i], expected_trunc[i], 1e-6f) << i;
}

TEST(DftBlocks, AnalyticSignalOfACosineIsTheComplexExponential) {
    for (int n : {16, 15}) {
        std::vector<c32> x(n), a(n);
        // Exactly three cycles fit into the length, so the cosine has no leakage and the result
        // can be compared at every sample, ends included.
        for (int i = 0; i < n; ++i) x[i] = c32(std::cos(2 * std::numbers::pi_v<float> * 3 * i / n), 0.0f);
        fft_analytic_signal(x.data(), n, a.data());
        for (int i = 0; i < n; ++i) {
            const c32 expected = std::polar(1.0f, 2 * std::numbers::pi_v<float> * 3 * i / n);
            EXPECT_LT(std::abs(a[i] - expected), 1e-5f) << n << " " << i;
        }
    }
}

TEST(DftBlocks, ResizingASpectrumCentresAndKeepsTheResponse) {
    // An impulse at 0 of length 8 becomes an impulse at 4 (the halves swap), whatever the new length.
    const int nIn = 8;
    std::vector<c32> in(nIn / 2 + 1, c32(1.0f, 0.0f));
    for (int nOut : {8, 16, 4}) {
        std::vector<c32> out(nOut / 2 + 1);
        fft_resize_spectra(nIn, nOut, 1, in.data(), out.data());
        for (int k = 0; k <= nOut / 2; ++k) {
            // Position 4 lies outside a response of length 4, so that case expects zeros.
            // Otherwise the delay of 4 shows as a phase: for nOut = 16 and k = 2 it is -pi, a
            // factor of -1.
            const c32 expected = nOut > 4 ? std::polar(1.0f, -2 * std::numbers::pi_v<float> * k * 4 / nOut) : c32(0, 0);
            EXPECT_LT(std::abs(out[k] - expected), 1e-5f) << nOut << " " << k;
        }
    }
}

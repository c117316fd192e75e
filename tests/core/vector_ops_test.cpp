/*
 * Checks the vector kernels against plain scalar loops, and the complex scalar helpers against
 * values worked out by hand. Most tests fill buffers from seeded noise, run a kernel for each
 * entry of kLengths and compare with the loop under a tolerance of zero or a few rounding errors.
 * Kernels that may write over their input are also run in place, after the expected values have
 * been computed. The remaining tests pin down tie-breaking, special values, empty input and what
 * happens at the ends of rows.
 */
#include "core/vector_ops.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace {

// Lengths around every vector width, and an offset of one element so that no buffer is aligned.
constexpr int kLengths[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 64, 100};

// Returns n + 1 values, so that a view of n elements can start at index 1. A given seed repeats
// the same values, which keeps tolerances on quantities such as 1 / x repeatable.
template <typename T>
std::vector<T> noise(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-2.0, 2.0);
    std::vector<T> v(static_cast<std::size_t>(n) + 1);
    for (auto& x : v) {
        if constexpr (std::is_floating_point_v<T>)
            x = static_cast<T>(dist(gen));
        else
            x = T(static_cast<typename T::value_type>(dist(gen)), static_cast<typename T::value_type>(dist(gen)));
    }
    return v;
}

// Compares whole buffers, element 0 included, so a kernel that writes in front of its view is
// noticed. A NaN fails as well, because no comparison with it is true.
template <typename T>
void expect_near_all(const std::vector<T>& actual, const std::vector<T>& expected, double tolerance) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_LE(std::abs(actual[i] - expected[i]), tolerance) << i;
}

// Runs op on unaligned views and compares with the obvious loop.
template <typename T, typename Fast, typename Slow>
void check_binary(Fast fast, Slow slow, double tolerance) {
    for (int n : kLengths) {
        // Different seeds keep the operands distinct, so a kernel that reads one of them twice
        // cannot pass.
        auto x = noise<T>(n, 1), y = noise<T>(n, 2);
        std::vector<T> z(x.size()), expected(x.size());
        // Computed before any kernel runs, because the in-place call below destroys x.
        for (int i = 0; i < n; ++i) expected[i + 1] = slow(x[i + 1], y[i + 1]);
        fast(x.data() + 1, y.data() + 1, n, z.data() + 1);
        SCOPED_TRACE(n);
        expect_near_all(z, expected, tolerance);
        fast(x.data() + 1, y.data() + 1, n, x.data() + 1);  // in place
        // The view starts at index 1, so x[0] still holds noise. It is cleared to match the zero
        // in expected[0].
        x[0] = T{};
        expect_near_all(x, expected, tolerance);
    }
}

}  // namespace

TEST(VectorOps, ElementWiseMatchTheObviousLoops) {
    // Sums, differences and real products are rounded once, so they must match exactly. A complex
    // product combines several operations whose rounding may differ, for instance with fused
    // multiply-add.
    constexpr double kExact = 0.0, kRounding = 1e-6;
    check_binary<float>(
        vec_add_f32, [](float a, float b) { return a + b; }, kExact);
    check_binary<double>(
        vec_add_f64, [](double a, double b) { return a + b; }, kExact);
    check_binary<c32>(
        vec_add_c32, [](c32 a, c32 b) { return a + b; }, kExact);
    check_binary<c64>(
        vec_add_c64, [](c64 a, c64 b) { return a + b; }, kExact);
    check_binary<float>(
        vec_sub_f32, [](float a, float b) { return a - b; }, kExact);
    check_binary<double>(
        vec_sub_f64, [](double a, double b) { return a - b; }, kExact);
    check_binary<c32>(
        vec_sub_c32, [](c32 a, c32 b) { return a - b; }, kExact);
    check_binary<c64>(
        vec_sub_c64, [](c64 a, c64 b) { return a - b; }, kExact);
    check_binary<float>(
        vec_mul_f32, [](float a, float b) { return a * b; }, kExact);
    check_binary<c32>(
        vec_mul_c32, [](c32 a, c32 b) { return a * b; }, kRounding);
}

// Fixes the operand order with plain numbers: 5 - 1 = 4 and 5 - 2 = 3, where a swapped kernel
// would give -4 and -3.
TEST(VectorOps, SubtractsTheSecondFromTheFirst) {
    const float x[] = {5, 5}, y[] = {1, 2};
    float z[2];
    vec_sub_f32(x, y, 2, z);
    EXPECT_EQ(z[0], 4.0f);
    EXPECT_EQ(z[1], 3.0f);
}

TEST(VectorOps, UnaryAndScalarFormsMatchTheObviousLoops) {
    for (int n : kLengths) {
        SCOPED_TRACE(n);
        auto x = noise<float>(n, 3), y = noise<float>(n, 4);
        auto xc = noise<c32>(n, 5);
        auto xz = noise<c64>(n, 6);
        const float c = 0.75f;
        std::vector<float> out(x.size()), expected(x.size());

        // Runs one kernel against its scalar rule. Both buffers are cleared first because all the
        // checks share them, and slow receives the index into the padded buffers, which runs from
        // 1 to n.
        const auto check = [&](auto fast, auto slow) {
            std::fill(out.begin(), out.end(), 0.0f);
            std::fill(expected.begin(), expected.end(), 0.0f);
            for (int i = 1; i <= n; ++i) expected[i] = slow(i);
            fast();
            expect_near_all(out, expected, 1e-6);
        };
        check([&] { vec_abs_f32(x.data() + 1, n, out.data() + 1); }, [&](int i) { return std::abs(x[i]); });
        check([&] { vec_reciprocal_f32(x.data() + 1, n, out.data() + 1); }, [&](int i) { return 1.0f / x[i]; });
        // Scalars are passed by address in this API, hence &c.
        check([&] { vec_add_scalar_f32(x.data() + 1, &c, n, out.data() + 1); }, [&](int i) { return x[i] + c; });
        check([&] { vec_sub_scalar_f32(x.data() + 1, &c, n, out.data() + 1); }, [&](int i) { return x[i] - c; });
        check([&] { vec_div_scalar_f32(x.data() + 1, &c, n, out.data() + 1); }, [&](int i) { return x[i] / c; });
        // The magnitude is the true modulus, unlike the |re| + |im| measure of the index searches.
        check([&] { vec_magnitude_c32(xc.data() + 1, n, out.data() + 1); }, [&](int i) { return std::abs(xc[i]); });
        check([&] { vec_fmod_f32(x.data() + 1, y.data() + 1, n, out.data() + 1); },
              [&](int i) { return std::fmod(x[i], y[i]); });
        check(
            [&] {
                // The kernel adds to what the output already holds, so the output is first loaded
                // with y. This also shows that the old contents are not overwritten.
                vec_copy_f32(y.data() + 1, n, out.data() + 1);
                EXPECT_EQ(vec_add_squares_f32(x.data() + 1, n, out.data() + 1), 0);
            },
            [&](int i) { return y[i] + x[i] * x[i]; });

        std::vector<c32> conj_out(xc.size()), conj_expected(xc.size());
        for (int i = 1; i <= n; ++i) conj_expected[i] = std::conj(xc[i]);
        vec_conj_c32(xc.data() + 1, n, conj_out.data() + 1);
        // Conjugation only flips a sign, so no tolerance is needed.
        expect_near_all(conj_out, conj_expected, 0.0);
        std::vector<c64> conj64_out(xz.size()), conj64_expected(xz.size());
        for (int i = 1; i <= n; ++i) conj64_expected[i] = std::conj(xz[i]);
        vec_conj_c64(xz.data() + 1, n, conj64_out.data() + 1);
        expect_near_all(conj64_out, conj64_expected, 0.0);
    }
}

TEST(VectorOps, ExponentialFollowsTheLibraryWithinTwoUlps) {
    for (int n : kLengths) {
        std::vector<float> x(static_cast<std::size_t>(n) + 1), y(x.size());
        // From below the smallest normal result to beyond the largest finite one.
        for (int i = 0; i <= n; ++i) x[i] = -104.0f + 200.0f * static_cast<float>(i) / static_cast<float>(n + 1);
        vec_exp_f32(x.data() + 1, n, y.data() + 1);
        for (int i = 1; i <= n; ++i) {
            const float expected = std::exp(x[i]);
            // Above roughly 88.7 the result exceeds the largest float, and the kernel must return
            // infinity as the library does.
            if (std::isinf(expected)) {
                EXPECT_EQ(y[i], expected) << "x = " << x[i];
                continue;
            }
            // For results below the smallest normal float, an error of up to that float is
            // accepted, so a kernel may flush them to zero.
            if (expected < std::numeric_limits<float>::min()) {
                EXPECT_NEAR(y[i], expected, std::numeric_limits<float>::min()) << "x = " << x[i];
                continue;
            }
            // The distance to the next larger float is one ulp of the expected value, so the limit
            // scales with the result.
            EXPECT_NEAR(y[i], expected, 2.0f * (std::nextafter(expected, INFINITY) - expected)) << "x = " << x[i];
        }
    }
    // Nine values leave a remainder after a vector of four or eight, so the scalar tail is used
    // along with the vector path. 88.8 lies just past the overflow limit.
    float special[] = {NAN, INFINITY, -INFINITY, 88.8f, 0.0f, 50.0f, -50.0f, 1.0f, 2.0f};
    vec_exp_f32(special, 9, special);  // in place
    EXPECT_TRUE(std::isnan(special[0]));
    EXPECT_EQ(special[1], INFINITY);
    EXPECT_EQ(special[2], 0.0f);
    EXPECT_EQ(special[3], INFINITY);
    EXPECT_EQ(special[4], 1.0f);
    EXPECT_NEAR(special[5], std::exp(50.0f), 2e-7f * std::exp(50.0f));
    EXPECT_NEAR(special[6], std::exp(-50.0f), 2e-7f * std::exp(-50.0f));
}

TEST(VectorOps, ScaleWritesTheOutputOrScalesInPlace) {
    for (int n : kLengths) {
        SCOPED_TRACE(n);
        auto x = noise<float>(n, 7);
        // Needed as the reference for the in-place call, and to show that the call with a separate
        // output leaves x unchanged.
        const auto original = x;
        std::vector<float> y(x.size());
        const float alpha = -1.5f;
        vec_scale_f32(x.data(), &alpha, n, y.data());
        EXPECT_EQ(x, original);
        for (int i = 0; i < n; ++i) EXPECT_EQ(y[i], alpha * x[i]);
        // A null output asks for scaling in place.
        vec_scale_f32(x.data(), &alpha, n, nullptr);
        for (int i = 0; i < n; ++i) EXPECT_EQ(x[i], alpha * original[i]);

        auto xd = noise<double>(n, 8);
        const auto original_d = xd;
        const double alpha_d = 3.0;
        vec_scale_f64(xd.data(), &alpha_d, n, nullptr);
        for (int i = 0; i < n; ++i) EXPECT_EQ(xd[i], alpha_d * original_d[i]);

        auto xc = noise<c32>(n, 9);
        std::vector<c32> yc(xc.size());
        const c32 alpha_c(0.5f, -2.0f);
        vec_scale_c32(xc.data(), &alpha_c, n, yc.data());
        for (int i = 0; i < n; ++i) EXPECT_LE(std::abs(yc[i] - alpha_c * xc[i]), 1e-6f);
        auto xz = noise<c64>(n, 10);
        const auto original_z = xz;
        const c64 alpha_z(-1.0, 0.25);
        vec_scale_c64(xz.data(), &alpha_z, n, nullptr);
        for (int i = 0; i < n; ++i) EXPECT_LE(std::abs(xz[i] - alpha_z * original_z[i]), 1e-14);
    }
}

TEST(VectorOps, DotProductsAndSums) {
    for (int n : kLengths) {
        SCOPED_TRACE(n);
        auto x = noise<float>(n, 11), y = noise<float>(n, 12);
        // The references are summed in double, so their own rounding is negligible beside the
        // float kernels'.
        double dot = 0, sum = 0;
        for (int i = 0; i < n; ++i) {
            dot += static_cast<double>(x[i]) * y[i];
            sum += x[i];
        }
        // Starts at a wrong value, so that n = 0 passes only if the kernel writes a zero.
        float out = -1.0f;
        vec_dot_f32(x.data(), y.data(), n, &out);
        // The tolerance grows with the length, as rounding errors add up: 1.01e-3 for n = 100.
        EXPECT_NEAR(out, dot, 1e-5 * (n + 1));
        EXPECT_NEAR(vec_sum_f32(x.data(), n), sum, 1e-5 * (n + 1));

        auto xc = noise<c32>(n, 13), yc = noise<c32>(n, 14);
        std::complex<double> plain = 0, conjugated = 0;
        for (int i = 0; i < n; ++i) {
            plain += std::complex<double>(xc[i]) * std::complex<double>(yc[i]);
            conjugated += std::conj(std::complex<double>(xc[i])) * std::complex<double>(yc[i]);
        }
        c32 result;
        // Only flag 2 conjugates, and it applies to the first operand; the values 0, 1 and 3 all
        // give the plain product.
        for (int flag : {0, 1, 3}) {
            vec_dot_c32(xc.data(), yc.data(), n, flag, &result);
            EXPECT_LE(std::abs(std::complex<double>(result) - plain), 1e-5 * (n + 1)) << "flag " << flag;
        }
        vec_dot_c32(xc.data(), yc.data(), n, 2, &result);
        EXPECT_LE(std::abs(std::complex<double>(result) - conjugated), 1e-5 * (n + 1));
    }
    // i * i = -1 without conjugation, and conj(i) * i = 1 with it.
    const c32 i(0, 1);
    c32 result;
    vec_dot_c32(&i, &i, 1, 1, &result);
    EXPECT_EQ(result, c32(-1, 0));
    vec_dot_c32(&i, &i, 1, 2, &result);
    EXPECT_EQ(result, c32(1, 0));
}

// Band rows with their parts apart, each in a buffer of exactly n values, so that a read past a row is caught
// under the address sanitizer; on every instruction set that the machine runs.
TEST(VectorOps, RowDotsMatchTheSumsOfProductsOnEveryTarget) {
    // Drops the padding element that noise adds, leaving exactly n values and no slack behind
    // them.
    const auto exact_noise = [](int n, unsigned seed) {
        const auto v = noise<float>(n, seed);
        return std::vector<float>(v.begin() + 1, v.end());
    };
    for (const int64_t target : hwy::SupportedAndGeneratedTargets()) {
        // Restricts dispatch to one instruction set at a time; the call with 0 after the loop
        // lifts the restriction.
        hwy::SetSupportedTargetsForTest(target);
        for (const int n : {1, 4, 9, 16, 25, 36, 64})
            for (const int outputs : {1, 2, 3}) {
                const int rows = 5;
                std::vector<std::vector<float>> xr(rows), xi(rows), yr(rows), yi(rows);
                std::vector<const float*> xr_rows, xi_rows;
                std::vector<float*> yr_rows, yi_rows;
                for (int b = 0; b < rows; ++b) {
                    xr[b] = exact_noise(n, 30 + b);
                    xi[b] = exact_noise(n, 40 + b);
                    // One element more than the outputs, preset to 7, so that a write past the end
                    // of a row is caught.
                    yr[b].assign(static_cast<std::size_t>(outputs) + 1, 7.0f);
                    yi[b].assign(static_cast<std::size_t>(outputs) + 1, 7.0f);
                    xr_rows.push_back(xr[b].data());
                    xi_rows.push_back(xi[b].data());
                    yr_rows.push_back(yr[b].data());
                    yi_rows.push_back(yi[b].data());
                }
                const int ldw = n;
                // Each row has its own weights: for each output, ldw real parts followed by ldw
                // imaginary parts.
                const std::vector<float> w = exact_noise(rows * outputs * 2 * ldw, 23);
                vec_row_dots_c32(rows, n, outputs, xr_rows.data(), xi_rows.data(), w.data(), ldw, yr_rows.data(),
                                 yi_rows.data());
                for (int b = 0; b < rows; ++b) {
                    for (int e = 0; e < outputs; ++e) {
                        // With n = 4 and 3 outputs, row 1 and output 2 start at (1 * 3 + 2) * 2 *
                        // 4 = 40: real parts at 40 to 43, imaginary parts at 44 to 47.
                        const float* wr = w.data() + static_cast<std::size_t>(b * outputs + e) * 2 * ldw;
                        std::complex<double> total = 0;
                        // Neither the weights nor the inputs are conjugated.
                        for (int c = 0; c < n; ++c)
                            total +=
                                std::complex<double>(wr[c], wr[ldw + c]) * std::complex<double>(xr[b][c], xi[b][c]);
                        ASSERT_LE(std::abs(std::complex<double>(yr[b][e], yi[b][e]) - total), 1e-5 * (n + 1))
                            << hwy::TargetName(target) << " n " << n << " outputs " << outputs << " row " << b;
                    }
                    ASSERT_EQ(yr[b][outputs], 7.0f) << "wrote past the outputs of row " << b;
                    ASSERT_EQ(yi[b][outputs], 7.0f) << "wrote past the outputs of row " << b;
                }
            }
    }
    hwy::SetSupportedTargetsForTest(0);
}

TEST(VectorOps, IndexSearchesMeasureAsBlasDoes) {
    const float f[] = {1, -4, 3, 4, -0.5f, 0.5f};
    const double d[] = {2, -7, 7, 0.1, -0.1};
    const c32 c[] = {{3, 0}, {2, 2}, {0, -1}, {1, 0}};
    const c64 z[] = {{3, 0}, {2, 2}, {-2, -2}, {0.5, -0.5}};
    int idx = -1;
    vec_max_abs_index_f32(f, 6, &idx);
    EXPECT_EQ(idx, 1);  // ties give the lowest index
    vec_min_abs_index_f32(f, 6, &idx);
    // -0.5 at index 4 ties with 0.5 at index 5, so the lowest index wins for the minimum as well.
    EXPECT_EQ(idx, 4);
    vec_max_abs_index_f64(d, 5, &idx);
    EXPECT_EQ(idx, 1);
    vec_min_abs_index_f64(d, 5, &idx);
    EXPECT_EQ(idx, 3);
    vec_max_abs_index_c32(c, 4, &idx);
    EXPECT_EQ(idx, 1);  // |re| + |im| = 4 beats 3, though the modulus 2.83 does not
    vec_min_abs_index_c32(c, 4, &idx);
    EXPECT_EQ(idx, 2);
    vec_max_abs_index_c64(z, 4, &idx);
    // Elements 1 and 2 both measure 4, so the earlier one is reported.
    EXPECT_EQ(idx, 1);
    vec_min_abs_index_c64(z, 4, &idx);
    EXPECT_EQ(idx, 3);
}

// The vector searches against a plain scan, over lengths that leave every tail, with ties, NaN, zero and
// infinity anywhere, the first element included.
TEST(VectorOps, ExtremeSizeIndexMatchesAPlainScan) {
    // Strict comparisons keep the first of equal values. They are also false for NaN, so a NaN is
    // never picked over another element, but a NaN at index 0 is never displaced and the result
    // stays 0.
    const auto scan = [](const float* x, int n, bool largest) {
        int best = 0;
        for (int i = 1; i < n; ++i)
            if (largest ? std::abs(x[i]) > std::abs(x[best]) : std::abs(x[i]) < std::abs(x[best])) best = i;
        return best;
    };
    // A generator that hides the noise function template within this test; its fixed seed makes
    // failures repeatable.
    std::mt19937 noise(3);
    std::uniform_int_distribution<int> pick(-4, 4);
    const float kSpecial[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -4.0f,
                              0.0f};
    for (int n = 1; n <= 70; ++n)
        for (int trial = 0; trial < 24; ++trial) {
            std::vector<float> x(n);
            for (float& v : x) v = static_cast<float>(pick(noise));  // small integers: many ties
            if (trial % 4 == 1) x[noise() % n] = kSpecial[trial % 4];
            // Trials 2, 6, 10 and 14 put NaN, infinity, -4 and 0 in the first slot, where the scan
            // starts.
            if (trial % 4 == 2) x[0] = kSpecial[(trial / 4) % 4];
            // Values from 1 to 125.875 in steps of 1/8. The other trials often contain a zero,
            // which would settle the minimum early.
            if (trial % 4 == 3)
                for (float& v : x) v = 1.0f + static_cast<float>(noise() % 1000) / 8.0f;  // no zero to hide a minimum
            int idx = -1;
            vec_max_abs_index_f32(x.data(), n, &idx);
            EXPECT_EQ(idx, scan(x.data(), n, true)) << "largest, n " << n << ", trial " << trial;
            vec_min_abs_index_f32(x.data(), n, &idx);
            EXPECT_EQ(idx, scan(x.data(), n, false)) << "smallest, n " << n << ", trial " << trial;
        }
}

TEST(VectorOps, DegenerateInputs) {
    // Preset to 7, so that the zeros expected below must have been written by the kernel.
    float y[3] = {7, 7, 7};
    const float x[3] = {1, 2, 3};
    const float zero = 0.0f;
    // Dividing by a zero scalar yields zeros, whereas the reciprocal of zero below yields
    // infinity.
    vec_div_scalar_f32(x, &zero, 3, y);
    for (float v : y) EXPECT_EQ(v, 0.0f);
    vec_reciprocal_f32(&zero, 1, y);
    EXPECT_TRUE(std::isinf(y[0]));

    // The comparison is strict: the smallest element, 1, is not less than 1.0. An empty range has
    // no such element, whatever the limit.
    EXPECT_EQ(vec_any_less_f32(x, 3, 1.0f), 0);
    EXPECT_EQ(vec_any_less_f32(x, 3, 1.5f), 1);
    EXPECT_EQ(vec_any_less_f32(x, 0, 100.0f), 0);
    // A negative count is treated as empty.
    EXPECT_EQ(vec_sum_f32(x, -3), 0.0f);

    const float src[] = {10, 20, 30, 40};
    const int idx[] = {3, 0, 0, 2};
    float dst[4];
    // Sets dst[i] = src[idx[i]]. Indices may repeat and come in any order, so the result is 40,
    // 10, 10, 30.
    vec_gather_f32(src, idx, 4, dst);
    EXPECT_EQ(dst[0], 40.0f);
    EXPECT_EQ(dst[1], 10.0f);
    EXPECT_EQ(dst[3], 30.0f);

    const c64 copied[] = {{1, 2}, {3, 4}};
    c64 target[2];
    vec_copy_c64(copied, 2, target);
    EXPECT_EQ(target[1], c64(3, 4));
}

TEST(ComplexScalars, MatchTheTextbookFormulas) {
    const c32 a = cplx_make_c32(1, 2), b = cplx_make_c32(3, -4);
    EXPECT_EQ(cplx_add_c32(a, b), c32(4, -2));
    EXPECT_EQ(cplx_sub_c32(a, b), c32(-2, 6));
    EXPECT_EQ(cplx_add_real_c32(a, 0.5f), c32(1.5f, 2));
    // (1 + 2i)(3 - 4i) = 3 - 4i + 6i + 8 = 11 + 2i.
    EXPECT_EQ(cplx_mul_c32(a, b), c32(11, 2));
    EXPECT_EQ(cplx_mul_real_c32(a, 2), c32(2, 4));
    // (1 + 2i)(3 + 4i) / 25 = (-5 + 10i) / 25 = -0.2 + 0.4i.
    const c32 q = cplx_div_c32(a, b);
    EXPECT_NEAR(q.real(), -0.2f, 1e-7);
    EXPECT_NEAR(q.imag(), 0.4f, 1e-7);
    // Division by zero must not yield a finite real part; whether it is NaN or infinity is left
    // open.
    EXPECT_TRUE(std::isnan(cplx_div_c32(a, c32(0, 0)).real()) || std::isinf(cplx_div_c32(a, c32(0, 0)).real()));

    const c64 x = cplx_make_c64(0, 1), y = cplx_make_c64(2, 0);
    EXPECT_EQ(cplx_add_c64(x, y), c64(2, 1));
    EXPECT_EQ(cplx_sub_c64(x, y), c64(-2, 1));
    EXPECT_EQ(cplx_mul_c64(x, x), c64(-1, 0));
    EXPECT_EQ(cplx_mul_real_c64(x, 3), c64(0, 3));
    EXPECT_EQ(cplx_div_c64(x, y), c64(0, 0.5));
}

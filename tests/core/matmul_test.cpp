/*
 * Compares the fast matrix products, transposes, Gram batches and squared-product sums with plain
 * loops that accumulate in a wider type or, for transposes, with the source entries. Inputs come
 * from generators with fixed seeds, so the order of the random calls decides the data. Rows are
 * stored with gaps or guards after them, holding NaN or values saved beforehand, so that a write
 * past the end shows. The bounds for the products grow with the depth k, as rounding does. Tests
 * that force an instruction set through Highway change a global setting and must restore it with
 * 0.
 */
#include "core/matmul.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "linalg_test_support.h"

namespace {

using linalg_test::random_value;

// Takes the generator by reference, so successive calls continue one stream and give different
// data, unlike the seeded function of the same name in linalg_test.
template <typename T>
std::vector<T> random_matrix(std::size_t count, std::mt19937& gen) {
    std::vector<T> m(count);
    for (auto& x : m) x = random_value<T>(gen);
    return m;
}

// Handles only the value of an element; the exchange of row and column is done by the caller's
// indexing. For real types both transposing operations therefore mean the same.
template <typename T>
T apply(mat_op op, T x) {
    if constexpr (std::is_floating_point_v<T>)
        return x;
    else
        return op == mat_op::conj_transpose ? std::conj(x) : x;
}

// The textbook triple loop in the wider type, the reference for every fast form.
template <typename T, typename Wide>
std::vector<Wide> slow_product(mat_op op_a, mat_op op_b, int m, int n, int k, T alpha, const std::vector<T>& a, int lda,
                               const std::vector<T>& b, int ldb, T beta, const std::vector<T>& c, int ldc) {
    // The copy covers the padding of C as well, so out can be indexed with ldc just like C.
    std::vector<Wide> out(c.size());
    for (std::size_t i = 0; i < c.size(); ++i) out[i] = Wide(c[i]);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) {
            Wide total = 0;
            for (int p = 0; p < k; ++p) {
                // Entry (i, p) of a transposed A is stored at row p, column i, which is why the
                // roles of i and p swap around lda.
                const T av = op_a == mat_op::none ? a[i * lda + p] : apply(op_a, a[p * lda + i]);
                const T bv = op_b == mat_op::none ? b[p * ldb + j] : apply(op_b, b[j * ldb + p]);
                // Widening comes before multiplying. Two floats have 24 significant bits each, so
                // their product of at most 48 fits a double exactly and only the sums round.
                total += Wide(av) * Wide(bv);
            }
            // A zero beta must skip C altogether: 0 · NaN is NaN, and the checks fill C with NaN
            // in exactly this case.
            const Wide old = beta == T(0) ? Wide(0) : Wide(beta) * Wide(c[i * ldc + j]);
            out[i * ldc + j] = Wide(alpha) * total + old;
        }
    return out;
}

// Runs 13 sizes with 9 pairs of operations and 2 paddings, 234 products per call. Wide must be
// named by the caller because nothing in the arguments determines it.
template <typename T, typename Wide, typename Fn>
void check_products(Fn multiply, T alpha, T beta, double tolerance) {
    std::mt19937 gen(42);
    const mat_op ops[] = {mat_op::none, mat_op::transpose, mat_op::conj_transpose};
    const int sizes[][3] = {{1, 1, 1},    {1, 7, 5},    {7, 1, 5},    {4, 16, 8},   {5, 17, 3},
                            {13, 9, 33},  {64, 64, 64}, {3, 70, 2},   {9, 70, 150}, {7, 22, 32},
                            {3, 22, 200}, {6, 45, 20},  {16, 37, 600}};
    for (const auto& size : sizes) {
        const int m = size[0], n = size[1], k = size[2];
        for (mat_op op_a : ops)
            for (mat_op op_b : ops)
                for (int pad : {0, 3}) {
                    // A stored row of A holds k entries as it is and m when transposed. For m = 5,
                    // k = 3 and pad 3, lda is 6 or 8. The number of rows allocated below swaps the
                    // same way.
                    const int lda = (op_a == mat_op::none ? k : m) + pad;
                    const int ldb = (op_b == mat_op::none ? n : k) + pad;
                    const int ldc = n + pad;
                    const auto a = random_matrix<T>(static_cast<std::size_t>(op_a == mat_op::none ? m : k) * lda, gen);
                    const auto b = random_matrix<T>(static_cast<std::size_t>(op_b == mat_op::none ? k : n) * ldb, gen);
                    auto c = random_matrix<T>(static_cast<std::size_t>(m) * ldc, gen);
                    if (beta == T(0))  // must be written without being read
                        for (auto& x : c) x = T(std::numeric_limits<float>::quiet_NaN());
                    const auto expected =
                        slow_product<T, Wide>(op_a, op_b, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
                    // Taken after the NaN fill, so it holds the exact bits that the padding must
                    // still have after the call.
                    const auto before = c;
                    multiply(op_a, op_b, m, n, k, alpha, a.data(), lda, b.data(), ldb, beta, c.data(), ldc);
                    for (int i = 0; i < m; ++i)
                        for (int j = 0; j < ldc; ++j) {
                            if (j >= n) {  // the padding of a row keeps its bits
                                // Bits are compared because the padding is NaN when beta is zero,
                                // and NaN never equals itself.
                                ASSERT_EQ(std::memcmp(&c[i * ldc + j], &before[i * ldc + j], sizeof(T)), 0)
                                    << m << "x" << n << "x" << k << " wrote past row " << i;
                                continue;
                            }
                            // A NaN left in C fails too, since a comparison with NaN is false.
                            // With tolerance 1e-6 and k = 600 the bound is about 6e-4.
                            ASSERT_LE(std::abs(Wide(c[i * ldc + j]) - expected[i * ldc + j]), tolerance * (k + 1))
                                << m << "x" << n << "x" << k << " ops " << int(op_a) << int(op_b) << " pad " << pad
                                << " at " << i << "," << j;
                        }
                }
    }
}

}  // namespace

TEST(MatMul, RealProductsMatchTheTripleLoop) {
    // Each element type runs once with beta 0, where C comes in as NaN and must not be read, and
    // once with a beta that has to scale the old C.
    check_products<float, double>(mat_mul_f32, 1.0f, 0.0f, 1e-6);
    check_products<float, double>(mat_mul_f32, -0.5f, 2.0f, 1e-6);
    check_products<double, long double>(mat_mul_f64, 1.5, 0.0, 1e-14);
    check_products<double, long double>(mat_mul_f64, 1.0, -1.0, 1e-14);
}

TEST(MatMul, ComplexProductsMatchTheTripleLoop) {
    using w32 = std::complex<double>;
    using w64 = std::complex<long double>;
    check_products<c32, w32>(mat_mul_c32, c32(1, 0), c32(0, 0), 2e-6);
    // An imaginary beta turns x + iy into -y + ix, so code that used only its real part, zero,
    // would lose the old C entirely.
    check_products<c32, w32>(mat_mul_c32, c32(0.5f, -1), c32(0, 1), 2e-6);
    check_products<c64, w64>(mat_mul_c64, c64(1, 0), c64(0, 0), 1e-14);
    check_products<c64, w64>(mat_mul_c64, c64(-2, 0.5), c64(1, 1), 1e-14);
}

// Columns of A taken from anywhere: here runs of one signal at scattered delays, as a room's reflections read them.
TEST(MatMul, ProductOverColumnsThatLieAnywhereMatchesTheTripleLoop) {
    std::mt19937 gen(5);
    const auto signal = random_matrix<float>(4096, gen);
    // A column is m consecutive samples from its start. The last start is 3896 and the largest m
    // below is 128, so reads end by sample 4024 of 4096. Columns may overlap, as they are only
    // read.
    std::uniform_int_distribution<int> start(0, 4096 - 200);
    for (const auto [m, n, k] : {std::array{1, 1, 1}, {128, 16, 63}, {13, 9, 300}, {7, 37, 20}, {128, 64, 575}})
        for (const float beta : {0.0f, 1.0f}) {
            const int ldb = n + 2, ldc = n + 3;
            std::vector<const float*> columns(static_cast<std::size_t>(k));
            for (auto& column : columns) column = signal.data() + start(gen);
            const auto b = random_matrix<float>(static_cast<std::size_t>(k) * ldb, gen);
            auto c = random_matrix<float>(static_cast<std::size_t>(m) * ldc, gen);
            // Fills results and padding alike: the results must be replaced without being read,
            // and the padding must stay NaN.
            if (beta == 0.0f) std::fill(c.begin(), c.end(), std::numeric_limits<float>::quiet_NaN());
            const auto before = c;
            mat_mul_columns_f32(m, n, k, 0.5f, columns.data(), b.data(), ldb, beta, c.data(), ldc);
            for (int i = 0; i < m; ++i)
                for (int j = 0; j < ldc; ++j) {
                    const float got = c[i * ldc + j];
                    if (j >= n) {
                        ASSERT_EQ(std::memcmp(&got, &before[i * ldc + j], sizeof got), 0) << "wrote past row " << i;
                        continue;
                    }
                    double total = 0;
                    // columns[p] points at column p, so the row index i comes second, the reverse
                    // of the row-major arrays elsewhere.
                    for (int p = 0; p < k; ++p) total += double(columns[p][i]) * b[p * ldb + j];
                    // beta is only 0 or 1 here, so the old value is either left out or added as it
                    // stands.
                    const double expected = 0.5 * total + (beta == 0.0f ? 0.0 : double(before[i * ldc + j]));
                    ASSERT_NEAR(got, expected, 1e-6 * (k + 1)) << m << "x" << n << "x" << k << " at " << i << "," << j;
                }
        }
}

// Channels in buffers of their own, as a host passes them: rows of B and C anywhere, each C row with its gain.
TEST(MatMul, ProductOverChannelsInSeparateBuffersMatchesTheTripleLoop) {
    std::mt19937 gen(11);
    for (const auto [m, n, k] :
         {std::array{1, 1, 1}, {64, 64, 64}, {5, 17, 3}, {13, 9, 33}, {8, 40, 7}, {9, 70, 150}, {3, 0, 2}})
        for (const bool with_gains : {false, true}) {
            const int lda = k + 3;
            // A alone is a single block, with three unused entries after each row. The rows of B
            // and C are reached through pointers.
            const auto a = random_matrix<float>(static_cast<std::size_t>(m) * lda, gen);
            const auto g = random_matrix<float>(static_cast<std::size_t>(m), gen);
            // Each channel in its own buffer, with a guard after it that must keep its bits.
            constexpr int kGuard = 4;
            // Both outer vectors get their full size before any pointer is taken and do not grow
            // later, so the row pointers stay valid.
            std::vector<std::vector<float>> b(k), c(m);
            std::vector<const float*> b_rows;
            std::vector<float*> c_rows;
            for (auto& row : b) {
                // The pointer is taken after this assignment, because the assignment can give the
                // row a different buffer.
                row = random_matrix<float>(static_cast<std::size_t>(n), gen);
                b_rows.push_back(row.data());
            }
            for (auto& row : c) {
                // The call has no beta, so it must overwrite C. Had it added to the old contents,
                // NaN would remain in the results.
                row.assign(static_cast<std::size_t>(n + kGuard), std::numeric_limits<float>::quiet_NaN());
                c_rows.push_back(row.data());
            }
            // A null gain pointer stands for a gain of 1 on every row, as the expected value below
            // assumes.
            mat_mul_channels_f32(m, n, k, with_gains ? g.data() : nullptr, a.data(), lda, b_rows.data(), c_rows.data());
            for (int i = 0; i < m; ++i) {
                for (int j = 0; j < n; ++j) {
                    double total = 0;
                    for (int p = 0; p < k; ++p) total += double(a[i * lda + p]) * b[p][j];
                    const double expected = (with_gains ? double(g[i]) : 1.0) * total;
                    ASSERT_NEAR(c[i][j], expected, 1e-6 * (k + 1))
                        << m << "x" << n << "x" << k << " at " << i << "," << j;
                }
                // For the shape with n = 0 this loop is the only check: nothing at all may be
                // written.
                for (int j = n; j < n + kGuard; ++j) ASSERT_TRUE(std::isnan(c[i][j])) << "wrote past channel " << i;
            }
        }
    std::vector<float> out(3, 1.0f);
    float* rows[] = {out.data()};
    // A sum over no terms is zero, so the ones in out must be replaced. A and the rows of B can be
    // null because there is no entry to read.
    mat_mul_channels_f32(1, 3, 0, nullptr, nullptr, 1, nullptr, rows);  // no depth: zeros
    EXPECT_EQ(out, std::vector<float>(3, 0.0f));
}

// Band rows of a filterbank: real and imaginary parts apart, every row anywhere, on every instruction set
// that the machine runs (vectors of four and of eight lanes here). Widths around every half vector and the
// panel's column chunks, depths up to a panel that no longer holds a vector per row, and a tail of rows below
// every tile height.
TEST(MatMul, RealMatrixOnSplitComplexRowsMatchesTheTripleLoopOnEveryTarget) {
    const int sizes[][3] = {{1, 1, 1},   {133, 11, 16}, {5, 2, 64},  {7, 3, 9},    {4, 16, 4},
                            {10, 17, 5}, {2, 33, 49},   {3, 5, 600}, {11, 64, 64}, {6, 0, 3}};
    for (const int64_t target : hwy::SupportedAndGeneratedTargets()) {
        // Limits Highway's dispatch to this one target until the next call, so the same product is
        // repeated on each instruction set.
        hwy::SetSupportedTargetsForTest(target);
        // Seeding inside the loop gives every target the same data, so a failure on one of them
        // points to that target's code.
        std::mt19937 gen(8);
        for (const auto& size : sizes) {
            const int m = size[0], n = size[1], k = size[2];
            const int ldb = n + 2;
            const auto b = random_matrix<float>(static_cast<std::size_t>(k) * ldb, gen);
            constexpr int kGuard = 4;  // after each C row, and must keep its bits
            // The first m rows are real parts and the next m imaginary parts. With m = 2, row 1 of
            // the complex matrix is made of entries 1 and 3.
            std::vector<std::vector<float>> a(2 * m), c(2 * m);
            std::vector<const float*> a_rows;
            std::vector<float*> c_rows;
            for (int i = 0; i < 2 * m; ++i) {
                a[i] = random_matrix<float>(static_cast<std::size_t>(k), gen);
                a_rows.push_back(a[i].data());
                c[i].assign(static_cast<std::size_t>(n + kGuard), std::numeric_limits<float>::quiet_NaN());
                c_rows.push_back(c[i].data());
            }
            const float alpha = -0.75f;
            // Adding m to each pointer table gives the start of the imaginary half.
            mat_mul_rows_c32_f32(m, n, k, alpha, a_rows.data(), a_rows.data() + m, b.data(), ldb, c_rows.data(),
                                 c_rows.data() + m);
            for (int i = 0; i < m; ++i) {
                for (int j = 0; j < n; ++j) {
                    std::complex<double> total = 0;
                    // B is real, so each part of A is scaled separately and the parts never mix.
                    // One complex sum checks both.
                    for (int p = 0; p < k; ++p)
                        total += std::complex<double>(a[i][p], a[m + i][p]) * double(b[p * ldb + j]);
                    const std::complex<double> got(c[i][j], c[m + i][j]);
                    // The bound is on the modulus of the complex error, so it covers the real and
                    // imaginary parts together.
                    ASSERT_LE(std::abs(got - double(alpha) * total), 2e-6 * (k + 1))
                        << hwy::TargetName(target) << " " << m << "x" << n << "x" << k << " at " << i << "," << j;
                }
                for (int j = n; j < n + kGuard; ++j)
                    ASSERT_TRUE(std::isnan(c[i][j]) && std::isnan(c[m + i][j])) << "wrote past row " << i;
            }
        }
    }
    // Zero lifts the restriction, so that what follows runs with the normal choice of target.
    hwy::SetSupportedTargetsForTest(0);
    float re[3] = {1, 2, 3}, im[3] = {4, 5, 6};
    float* re_rows[] = {re};
    float* im_rows[] = {im};
    mat_mul_rows_c32_f32(1, 3, 0, 1.0f, nullptr, nullptr, nullptr, 3, re_rows, im_rows);  // no depth: zeros
    EXPECT_TRUE(std::all_of(re, re + 3, [](float v) { return v == 0.0f; }));
    EXPECT_TRUE(std::all_of(im, im + 3, [](float v) { return v == 0.0f; }));
}

TEST(MatMul, EmptyInnerDimensionScalesC) {
    // The fourth entry lies past the single row of three and shows whether scaling stops at n.
    float c[4] = {1, 2, 3, std::numeric_limits<float>::quiet_NaN()};
    // With depth 0 the product adds nothing and C becomes beta · C: 1, 2, 3 turn into 2, 4, 6. A
    // and B are null because they have no entries to read.
    mat_mul_f32(mat_op::none, mat_op::none, 1, 3, 0, 1.0f, nullptr, 1, nullptr, 3, 2.0f, c, 3);
    EXPECT_EQ(c[0], 2.0f);
    EXPECT_EQ(c[2], 6.0f);
    EXPECT_TRUE(std::isnan(c[3]));  // outside the 1 x 3 result
    // The same call with beta 0 must set zeros instead of scaling.
    mat_mul_f32(mat_op::none, mat_op::none, 1, 3, 0, 1.0f, nullptr, 1, nullptr, 3, 0.0f, c, 3);
    EXPECT_EQ(c[1], 0.0f);
}

TEST(MatMul, TransposingCopies) {
    std::mt19937 gen(3);
    // Rows of the copy hold columns of the source, so ldb must cover the 19 source rows and lda
    // the 37 columns. Both leave a few entries unused.
    const int rows = 19, cols = 37, lda = 40, ldb = 21;
    const auto a = random_matrix<c32>(static_cast<std::size_t>(rows) * lda, gen);
    std::vector<c32> b(static_cast<std::size_t>(cols) * ldb);
    mat_transpose_c32(rows, cols, a.data(), lda, b.data(), ldb);
    // The comparison is with the unconjugated entry: this is a plain transpose, for complex types
    // too.
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) ASSERT_EQ(b[j * ldb + i], a[i * lda + j]);

    // Floats go through blocks in registers: sizes with and without whole blocks and edges, on every target.
    for (const int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        for (const auto [m, n] : {std::array{19, 37}, {16, 532}, {8, 8}, {3, 2}, {64, 5}}) {
            // The destination has one spare entry after each row, which the NaN check below
            // watches.
            const int ldaf = n + 3, ldbf = m + 1;
            const auto x = random_matrix<float>(static_cast<std::size_t>(m) * ldaf, gen);
            std::vector<float> y(static_cast<std::size_t>(n) * ldbf, std::numeric_limits<float>::quiet_NaN());
            mat_transpose_f32(m, n, x.data(), ldaf, y.data(), ldbf);
            for (int j = 0; j < n; ++j) {
                for (int i = 0; i < m; ++i)
                    ASSERT_EQ(y[j * ldbf + i], x[i * ldaf + j]) << hwy::TargetName(target) << " " << m << "x" << n;
                ASSERT_TRUE(std::isnan(y[j * ldbf + m])) << "wrote past row " << j;
            }
        }
    }
    // The fixed small cases below run on the normal target again.
    hwy::SetSupportedTargetsForTest(0);
    const float af[] = {1, 2, 3, 4, 5, 6};
    float bf[6];
    mat_transpose_f32(2, 3, af, 3, bf, 2);
    // Rows (1, 2, 3) and (4, 5, 6) become rows (1, 4), (2, 5) and (3, 6).
    EXPECT_EQ(std::vector<float>(bf, bf + 6), (std::vector<float>{1, 4, 2, 5, 3, 6}));
    const double ad[] = {1, 2, 3, 4};
    double bd[4];
    mat_transpose_f64(2, 2, ad, 2, bd, 2);
    EXPECT_EQ(bd[1], 3.0);
    const c64 az[] = {{1, 1}, {2, 2}};
    c64 bz[2];
    mat_transpose_c64(1, 2, az, 2, bz, 1);
    // The imaginary part keeps its sign, so nothing was conjugated on the way.
    EXPECT_EQ(bz[1], c64(2, 2));
}

// The upper triangles of a batch of Gram matrices against the triple loop in double, on sizes that end in
// part of a tile, with row strides wider than the matrices.
TEST(MatMul, GramBatchMatchesTheTripleLoopAboveTheDiagonal) {
    std::mt19937 gen(11);
    constexpr int kCount = 3;
    for (const int n : {1, 3, 4, 9, 16, 25, 64})
        for (const int k : {1, 4, 8, 13})
            for (const float beta : {0.0f, 0.3f}) {
                const int ldx = k + 2, ldc = n + 1;
                // Strides count elements from one matrix of the batch to the next. The extra 5 and
                // 3 separate neighbours, so a routine that assumed tightly packed matrices would
                // read the wrong data.
                const std::size_t xStride = static_cast<std::size_t>(n) * ldx + 5;
                const std::size_t cStride = static_cast<std::size_t>(n) * ldc + 3;
                const auto x = random_matrix<c32>(kCount * xStride, gen);
                // With beta 0 all of C stays NaN up to the call, so reading any old entry would
                // spoil the result.
                std::vector<c32> c(kCount * cStride, c32(std::nanf(""), 0.0f));
                // Only the upper triangle may be read: the lower one stays NaN.
                if (beta != 0.0f)
                    for (int b = 0; b < kCount; ++b)
                        for (int i = 0; i < n; ++i)
                            for (int j = i; j < n; ++j)
                                c[b * cStride + i * ldc + j] =
                                    i == j ? c32(random_value<float>(gen), 0.0f) : random_value<c32>(gen);
                const std::vector<c32> old = c;
                const float alpha = 0.7f;
                mat_gram_batch_c32(kCount, n, k, alpha, x.data(), ldx, xStride, beta, c.data(), ldc, cStride);
                // Only entries with j ≥ i are compared. What the call leaves below the diagonal is
                // not examined.
                for (int b = 0; b < kCount; ++b)
                    for (int i = 0; i < n; ++i)
                        for (int j = i; j < n; ++j) {
                            c64 total = 0;
                            // Entry (i, j) of X·Xᴴ is row i of X times the conjugate of row j, so
                            // X has n rows of length k and the result is n × n.
                            for (int p = 0; p < k; ++p)
                                total +=
                                    c64(x[b * xStride + i * ldx + p]) * std::conj(c64(x[b * xStride + j * ldx + p]));
                            const std::size_t at = b * cStride + i * ldc + j;
                            const c64 want =
                                double(alpha) * total + (beta != 0.0f ? double(beta) * c64(old[at]) : c64(0));
                            // The bound is absolute for small entries and relative for large ones:
                            // 1e-5 near zero, about 1e-3 for a value of 100.
                            ASSERT_LT(std::abs(c64(c[at]) - want), 1e-5 * (1.0 + std::abs(want)))
                                << "n " << n << " k " << k << " beta " << beta << " at " << i << ", " << j;
                            if (i == j) {
                                // A diagonal entry sums x · conj(x), whose imaginary part is zero,
                                // and the test asks for exactly 0 rather than a small value.
                                ASSERT_EQ(c[at].imag(), 0.0f);
                            }
                        }
                // Nothing right of a matrix's rows is written.
                for (int b = 0; b < kCount; ++b)
                    for (int i = 0; i < n; ++i)
                        ASSERT_TRUE(std::isnan(c[b * cStride + i * ldc + n].real())) << "n " << n;
            }
}

// For each column j of B, the squares of its products with all rows of A are added to acc[j].
// Products 3 and 4 would raise acc[j] by 25.
TEST(MatMul, SquaredProductsAddTheEnergyOfEachColumnsProjections) {
    std::mt19937 gen(5);
    struct Shape {
        int m, n, k, lda, ldb;
    };
    // Row counts around the kernel's tiles of four and two, columns around one to three vectors, and the
    // grid search's own shapes (1026 grid points, depth 4 and 16).
    const Shape shapes[] = {{1, 1, 1, 1, 1},          {2, 7, 3, 4, 9},         {3, 8, 4, 4, 8},   {5, 17, 2, 3, 20},
                            {6, 25, 4, 4, 25},        {7, 33, 16, 16, 40},     {9, 48, 5, 7, 48}, {6, 1026, 4, 4, 1026},
                            {24, 1026, 16, 16, 1026}, {30, 1030, 16, 17, 1031}};
    for (const Shape& s : shapes) {
        const auto a = random_matrix<float>(static_cast<std::size_t>(s.m) * s.lda, gen);
        const auto b = random_matrix<float>(static_cast<std::size_t>(s.k) * s.ldb, gen);
        // One entry more than there are columns, to serve as a guard.
        auto acc = random_matrix<float>(static_cast<std::size_t>(s.n) + 1, gen);
        // Starting from the random contents of acc tests that the call adds to them instead of
        // replacing them.
        std::vector<double> expected(acc.begin(), acc.end());
        for (int j = 0; j < s.n; ++j)
            for (int i = 0; i < s.m; ++i) {
                double dot = 0.0;
                for (int p = 0; p < s.k; ++p) dot += double(a[i * s.lda + p]) * b[p * s.ldb + j];
                // The square is taken after the sum over p is complete; squaring single terms
                // would lose the cross products.
                expected[j] += dot * dot;
            }
        mat_add_squared_products_f32(s.m, s.n, s.k, a.data(), s.lda, b.data(), s.ldb, acc.data());
        // The bound j <= n is deliberate: expected[n] was never added to, so the guard must still
        // have its starting value.
        for (int j = 0; j <= s.n; ++j)
            ASSERT_NEAR(acc[j], expected[j], 1e-5 * (1.0 + std::fabs(expected[j])))
                << s.m << " x " << s.n << " x " << s.k << ", column " << j;  // column n is past the end
    }
    float untouched[2] = {1.0f, 2.0f};
    const float one = 1.0f;
    // With no rows there is nothing to add, and with depth 0 each product is an empty sum whose
    // square is 0. Both calls must leave the totals alone, where the products above would have
    // written zeros for depth 0.
    mat_add_squared_products_f32(0, 2, 1, &one, 1, &one, 2, untouched);
    mat_add_squared_products_f32(1, 2, 0, &one, 1, &one, 2, untouched);
    EXPECT_EQ(untouched[0], 1.0f);
    EXPECT_EQ(untouched[1], 2.0f);
}

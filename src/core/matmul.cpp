/*
 * Turns the library's products, Gram matrices and transposing copies over row-major arrays into
 * calls on the vector kernels in simd. The four general products share one template, which settles
 * empty sizes, describes the operands as strides and picks the real or complex kernel. The other
 * products filter their own sizes and fill their own shape records. Sizes arrive as int and leave
 * as std::size_t, so the tests for zero and negative values must come before the conversion. No
 * state is kept between calls.
 */
#include "core/matmul.h"

#include <algorithm>
#include <cstddef>
#include <type_traits>

#include "core/simd/kernels.h"

namespace {

// Strides of op(A)(i, p) and op(B)(p, j) in the stored row-major arrays.
simd::GemmShape shape_of(mat_op op_a, mat_op op_b, int m, int n, int k, int lda, int ldb, int ldc) {
    // A negative int would become a huge std::size_t here, so callers must have returned on sizes
    // below 1 first.
    const auto size = [](int value) { return static_cast<std::size_t>(value); };
    simd::GemmShape s{size(m), size(n), size(k), size(lda), 1, size(ldb), 1, size(ldc)};
    // A transposed operand stays where it is and has its two strides swapped: with lda = 5,
    // op(A)(2, 3) is read at 2·1 + 3·5 = 17, which is stored row 3, column 2. conj_transpose gets
    // the same strides, since multiply passes the conjugation on separately.
    if (op_a != mat_op::none) {
        s.a_row = 1;
        s.a_col = size(lda);
    }
    if (op_b != mat_op::none) {
        s.b_row = 1;
        s.b_col = size(ldb);
    }
    return s;
}

// C = beta·C, for an empty inner dimension; beta = 0 writes zeros without reading C.
template <typename T>
void scale_only(int m, int n, T beta, T* c, int ldc) {
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) {
            T& element = c[static_cast<std::size_t>(i) * ldc + j];
            // The zero case is an assignment because 0 times a NaN or an infinity left in C would
            // be NaN.
            element = beta == T(0) ? T(0) : beta * element;
        }
}

// The m and n test comes before the k test, so an empty C is left alone even when k is also empty.
// After both tests the three sizes are positive, as shape_of needs.
template <typename T>
void multiply(mat_op op_a, mat_op op_b, int m, int n, int k, T alpha, const T* a, int lda, const T* b, int ldb, T beta,
              T* c, int ldc) {
    if (m <= 0 || n <= 0) return;
    if (k <= 0) return scale_only(m, n, beta, c, ldc);
    const simd::GemmShape s = shape_of(op_a, op_b, m, n, k, lda, ldb, ldc);
    if constexpr (is_complex_v<T>) {
        using R = typename T::value_type;
        // The complex kernel takes scalars and arrays as plain reals, which relies on each complex
        // value being stored as its real part followed by its imaginary part. Strides stay counted
        // in complex elements.
        const R alpha_pair[2] = {alpha.real(), alpha.imag()};
        const R beta_pair[2] = {beta.real(), beta.imag()};
        simd::complex_gemm(s, alpha_pair, op_a == mat_op::conj_transpose, reinterpret_cast<const R*>(a),
                           op_b == mat_op::conj_transpose, reinterpret_cast<const R*>(b), beta_pair,
                           reinterpret_cast<R*>(c));
    } else {
        // No conjugation flag is passed for real types, so conj_transpose differs from transpose
        // in nothing here.
        simd::gemm(s, alpha, a, b, beta, c);
    }
}

// The inner bounds clip the last block: 20 rows are handled as 0 to 15 and 16 to 19. Zero or
// negative sizes run no loop, so the callers need no test of their own.
template <typename T>
void transpose(int rows, int cols, const T* a, int lda, T* b, int ldb) {
    // Blocks keep both the rows read and the rows written in cache.
    constexpr int kBlock = 16;
    for (int i0 = 0; i0 < rows; i0 += kBlock)
        for (int j0 = 0; j0 < cols; j0 += kBlock)
            for (int i = i0; i < rows && i < i0 + kBlock; ++i)
                for (int j = j0; j < cols && j < j0 + kBlock; ++j)
                    b[static_cast<std::size_t>(j) * ldb + i] = a[static_cast<std::size_t>(i) * lda + j];
}

}  // namespace

void mat_mul_f32(mat_op op_a, mat_op op_b, int m, int n, int k, float alpha, const float* a, int lda, const float* b,
                 int ldb, float beta, float* c, int ldc) {
    multiply(op_a, op_b, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}
void mat_mul_columns_f32(int m, int n, int k, float alpha, const float* const* a_cols, const float* b, int ldb,
                         float beta, float* c, int ldc) {
    if (m <= 0 || n <= 0) return;
    if (k <= 0) return scale_only(m, n, beta, c, ldc);
    const auto size = [](int value) { return static_cast<std::size_t>(value); };
    // The two strides of A are 0 because its elements are found through a_cols rather than by
    // stepping through one array.
    const simd::GemmShape s{size(m), size(n), size(k), 0, 0, size(ldb), 1, size(ldc)};
    simd::gemm_columns_f32(s, alpha, a_cols, b, beta, c);
}
void mat_mul_channels_f32(int m, int n, int k, const float* g, const float* a, int lda, const float* const* b_rows,
                          float* const* c_rows) {
    if (m <= 0 || n <= 0) return;
    if (k <= 0) {
        // There is no beta here, so an empty sum must overwrite C with zeros; each row is filled
        // through its own pointer, as rows need not be adjacent.
        for (int i = 0; i < m; ++i) std::fill_n(c_rows[i], n, 0.0f);
        return;
    }
    const auto size = [](int value) { return static_cast<std::size_t>(value); };
    const simd::GemmShape s{size(m), size(n), size(k), size(lda), 1, 0, 0, 0};
    simd::gemm_channels_f32(s, g, a, b_rows, c_rows);
}
void mat_mul_f64(mat_op op_a, mat_op op_b, int m, int n, int k, double alpha, const double* a, int lda, const double* b,
                 int ldb, double beta, double* c, int ldc) {
    multiply(op_a, op_b, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}
void mat_mul_c32(mat_op op_a, mat_op op_b, int m, int n, int k, c32 alpha, const c32* a, int lda, const c32* b, int ldb,
                 c32 beta, c32* c, int ldc) {
    multiply(op_a, op_b, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}
void mat_mul_c64(mat_op op_a, mat_op op_b, int m, int n, int k, c64 alpha, const c64* a, int lda, const c64* b, int ldb,
                 c64 beta, c64* c, int ldc) {
    multiply(op_a, op_b, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}

void mat_gram_batch_c32(int count, int n, int k, float alpha, const c32* x, int ldx, std::size_t x_stride, float beta,
                        c32* c, int ldc, std::size_t c_stride) {
    if (count <= 0 || n <= 0) return;
    const auto size = [](int value) { return static_cast<std::size_t>(value); };
    // A k below 0 is clamped instead of causing a return, because an empty product still has to
    // scale each C_b by beta.
    const simd::GramBatch batch{size(count), size(n), size(std::max(k, 0)), size(ldx), x_stride, size(ldc), c_stride};
    simd::complex_gram_batch(batch, alpha, reinterpret_cast<const float*>(x), beta, reinterpret_cast<float*>(c));
}

void mat_mul_rows_c32_f32(int m, int n, int k, float alpha, const float* const* a_re, const float* const* a_im,
                          const float* b, int ldb, float* const* c_re, float* const* c_im) {
    if (m <= 0 || n <= 0) return;
    if (k <= 0) {
        for (int i = 0; i < m; ++i) {
            std::fill_n(c_re[i], n, 0.0f);
            std::fill_n(c_im[i], n, 0.0f);
        }
        return;
    }
    const auto size = [](int value) { return static_cast<std::size_t>(value); };
    simd::split_complex_real({size(m), size(n), size(k), alpha, a_re, a_im, size(ldb), c_re, c_im}, b);
}

void mat_add_squared_products_f32(int m, int n, int k, const float* a, int lda, const float* b, int ldb, float* acc) {
    // An empty k can return at once: acc is added to, and an empty product contributes no energy.
    if (m <= 0 || n <= 0 || k <= 0) return;
    const auto size = [](int value) { return static_cast<std::size_t>(value); };
    simd::add_squared_products({size(m), size(n), size(k), size(lda), size(ldb)}, a, b, acc);
}

void mat_transpose_f32(int rows, int cols, const float* a, int lda, float* b, int ldb) {
    // Unlike the looped transpose, this path converts its sizes to unsigned, so empty and negative
    // ones have to stop here.
    if (rows <= 0 || cols <= 0) return;
    const auto size = [](int value) { return static_cast<std::size_t>(value); };
    simd::transpose_f32(size(rows), size(cols), a, size(lda), b, size(ldb));
}
void mat_transpose_f64(int rows, int cols, const double* a, int lda, double* b, int ldb) {
    transpose(rows, cols, a, lda, b, ldb);
}
void mat_transpose_c32(int rows, int cols, const c32* a, int lda, c32* b, int ldb) {
    transpose(rows, cols, a, lda, b, ldb);
}
void mat_transpose_c64(int rows, int cols, const c64* a, int lda, c64* b, int ldb) {
    transpose(rows, cols, a, lda, b, ldb);
}

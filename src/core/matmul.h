#pragma once

// Dense matrix products and transposing copies over row-major arrays, with vector kernels chosen at run
// time for the machine. These are the products of the audio path: re-entrant, no allocation, no lock, and
// fast for the small to medium sizes that the modules use (64 × 64 × 64 takes a few microseconds).

#include <cstddef>

#include "core/complex.h"

/// How an operand enters a product.
enum class mat_op { none, transpose, conj_transpose };

/// C = alpha·op(A)·op(B) + beta·C, all row-major. op(A) is m × k, op(B) is k × n, C is m × n; lda, ldb and
/// ldc are the row strides of the arrays as stored (so A is m × k with lda ≥ k, or k × m with lda ≥ m
/// when transposed). With beta = 0, C is only written, never read: it may hold anything, NaN included.
/// conj_transpose acts as transpose on real matrices. C must not overlap A or B. m, n or k ≤ 0: with
/// k ≤ 0, C = beta·C; with m or n ≤ 0, nothing.
void mat_mul_f32(mat_op op_a, mat_op op_b, int m, int n, int k, float alpha, const float* a, int lda, const float* b,
                 int ldb, float beta, float* c, int ldc);
void mat_mul_f64(mat_op op_a, mat_op op_b, int m, int n, int k, double alpha, const double* a, int lda, const double* b,
                 int ldb, double beta, double* c, int ldc);
void mat_mul_c32(mat_op op_a, mat_op op_b, int m, int n, int k, c32 alpha, const c32* a, int lda, const c32* b, int ldb,
                 c32 beta, c32* c, int ldc);
void mat_mul_c64(mat_op op_a, mat_op op_b, int m, int n, int k, c64 alpha, const c64* a, int lda, const c64* b, int ldb,
                 c64 beta, c64* c, int ldc);

/// The Gram matrices C_b = alpha·X_b·X_bᴴ + beta·C_b of count complex matrices in one call, as the
/// covariances of many bands are formed. X_b is n × k at x + b·x_stride with row stride ldx; C_b is n × n at
/// c + b·c_stride with row stride ldc (strides in elements). As the products are Hermitian, only the upper
/// triangle of each C_b (diagonal included, and made real) is read and formed; below the diagonal, C_b
/// holds nothing of use afterwards. With beta = 0, C is never read. No C_b may overlap an X_b or another
/// C_b. count or n ≤ 0: nothing; k ≤ 0: C_b = beta·C_b.
void mat_gram_batch_c32(int count, int n, int k, float alpha, const c32* x, int ldx, std::size_t x_stride, float beta,
                        c32* c, int ldc, std::size_t c_stride);

/// C = alpha·A·B for complex A and C and real B, with the complex rows kept as separate real and imaginary
/// parts, each row anywhere: row i of A (k values) is a_re[i] + i a_im[i], row i of C (n values) c_re[i] +
/// i c_im[i], as a filterbank's band rows hold a band of every channel. One real matrix applied to many rows
/// of complex values, at half the work of the real form of the product. B is k × n with row stride ldb. C is
/// only written; no row of C may overlap B, a row of A or another row of C. m or n ≤ 0: nothing; k ≤ 0: C = 0.
void mat_mul_rows_c32_f32(int m, int n, int k, float alpha, const float* const* a_re, const float* const* a_im,
                          const float* b, int ldb, float* const* c_re, float* const* c_im);

/// C = alpha·A·B + beta·C, where column p of A (m values) starts at a_cols[p]: a product over columns that lie
/// anywhere, such as the runs of one signal at several delays, without copying them into one array first.
/// B is k × n with row stride ldb, C is m × n with row stride ldc; beta = 0 does not read C. C must not
/// overlap B or any column of A. m, n or k ≤ 0 as for mat_mul_f32.
void mat_mul_columns_f32(int m, int n, int k, float alpha, const float* const* a_cols, const float* b, int ldb,
                         float beta, float* c, int ldc);

/// C = diag(g)·A·B, where row p of B (n values) starts at b_rows[p] and row i of C at c_rows[i]: one matrix
/// applied to channels that lie in buffers of their own, such as a host's, without gathering them into one
/// array and scattering the result. A is m × k with row stride lda; g holds the m gains of C's rows, or is null
/// for gains of 1. C is only written; no row of C may overlap A, a row of B or another row of C. m or n ≤ 0:
/// nothing; k ≤ 0: C = 0.
void mat_mul_channels_f32(int m, int n, int k, const float* g, const float* a, int lda, const float* const* b_rows,
                          float* const* c_rows);

/// acc_j += Σ_i ((A·B)_ij)² for j < n: the energy of the m projections A·(column j of B), accumulated
/// without the product ever being stored. A is m × k (row stride lda), B is k × n (row stride ldb), both
/// row-major; acc holds n values and must not overlap A or B. m, n or k ≤ 0: nothing.
void mat_add_squared_products_f32(int m, int n, int k, const float* a, int lda, const float* b, int ldb, float* acc);

/// b = aᵀ: a is rows × cols with row stride lda, b is cols × rows with row stride ldb (no conjugation).
/// a and b must not overlap.
void mat_transpose_f32(int rows, int cols, const float* a, int lda, float* b, int ldb);
void mat_transpose_f64(int rows, int cols, const double* a, int lda, double* b, int ldb);
void mat_transpose_c32(int rows, int cols, const c32* a, int lda, c32* b, int ldb);
void mat_transpose_c64(int rows, int cols, const c64* a, int lda, c64* b, int ldb);

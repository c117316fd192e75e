#pragma once

// The vector kernels, each compiled for every instruction set that the machine may have and picked at run
// time. Only core's own fronts call these; they take element counts, assume no alignment, and allow the
// output to be the same array as an input. Complex arrays are interleaved (re, im) pairs of T.

#include <cstddef>

namespace simd {

template <typename T>
void add(const T* x, const T* y, T* z, std::size_t n);
template <typename T>
void sub(const T* x, const T* y, T* z, std::size_t n);
template <typename T>
void mul(const T* x, const T* y, T* z, std::size_t n);
template <typename T>
void scale(const T* x, T alpha, T* y, std::size_t n);
template <typename T>
void add_scalar(const T* x, T c, T* y, std::size_t n);
template <typename T>
void div_scalar(const T* x, T c, T* y, std::size_t n);
template <typename T>
void reciprocal(const T* x, T* y, std::size_t n);
template <typename T>
void abs(const T* x, T* y, std::size_t n);
template <typename T>
void add_squares(const T* x, T* y, std::size_t n);
template <typename T>
T dot(const T* x, const T* y, std::size_t n);
template <typename T>
T sum(const T* x, std::size_t n);
void exp(const float* x, float* y, std::size_t n);  // within an ulp or two of std::exp
// The first index of the largest (smallest) |x_i| of n >= 1 values; NaN never wins a comparison, so a NaN
// x_0 gives 0.
template <typename T>
std::size_t max_abs_index(const T* x, std::size_t n);
template <typename T>
std::size_t min_abs_index(const T* x, std::size_t n);

// Complex kernels over n complex values (2n reals).
template <typename T>
void complex_mul(const T* x, const T* y, T* z, std::size_t n);
template <typename T>
void complex_scale(const T* x, T alpha_re, T alpha_im, T* y, std::size_t n);
template <typename T>
void complex_conj(const T* x, T* y, std::size_t n);
template <typename T>
void complex_magnitude(const T* x, T* y, std::size_t n);
// (re, im) of Σ op(x_i)·y_i, op conjugating when conjugate_x.
template <typename T>
void complex_dot(const T* x, const T* y, std::size_t n, bool conjugate_x, T* out);

// C(m × n) = alpha·op(A)·op(B) + beta·C, row-major with row strides; the shapes are those of the product.
// A(i, p) lies at a[i·a_row + p·a_col], B(p, j) at b[p·b_row + j·b_col]; one of each pair of strides is 1.
// For complex T the pointers address interleaved pairs, strides count complex elements, and conj_a /
// conj_b conjugate the operands. beta = 0 never reads C.
struct GemmShape {
    std::size_t m, n, k;
    std::size_t a_row, a_col, b_row, b_col, ldc;
};
template <typename T>
void gemm(const GemmShape& shape, T alpha, const T* a, const T* b, T beta, T* c);
template <typename T>
void complex_gemm(const GemmShape& shape, const T* alpha, bool conj_a, const T* a, bool conj_b, const T* b,
                  const T* beta, T* c);
// The real product with column p of A at a_cols[p] (a_row and a_col unused; B row-major, b_col = 1).
void gemm_columns_f32(const GemmShape& shape, float alpha, const float* const* a_cols, const float* b, float beta,
                      float* c);
// C = diag(gains)·A·B with row p of B at b_rows[p] and row i of C at c_rows[i] (A row-major with a_col = 1;
// b_row, b_col and ldc unused); null gains are all 1. C is only written.
void gemm_channels_f32(const GemmShape& shape, const float* gains, const float* a, const float* const* b_rows,
                       float* const* c_rows);

// b = aᵀ for a rows × cols (row stride lda) and b cols × rows (row stride ldb); a and b must not overlap.
void transpose_f32(std::size_t rows, std::size_t cols, const float* a, std::size_t lda, float* b, std::size_t ldb);

// C_b = alpha·X_b·X_bᴴ + beta·C_b for count complex matrices: X_b is n × k at x + b·x_stride with row stride
// ldx, C_b is n × n at c + b·c_stride with row stride ldc (all in complex elements). Only the upper triangle
// is formed, with a real diagonal; below the diagonal C_b holds nothing of use. beta = 0 never reads C.
struct GramBatch {
    std::size_t count, n, k;
    std::size_t ldx, x_stride, ldc, c_stride;
};
template <typename T>
void complex_gram_batch(const GramBatch& batch, T alpha, const T* x, T beta, T* c);

// C(m × n) = alpha·A·B for complex A and C whose rows' real and imaginary parts lie apart, anywhere: row i
// of A is a_re[i][p] + i a_im[i][p], row i of C likewise. B is real, k × n with row stride ldb. C is only
// written.
struct SplitComplexRows {
    std::size_t m, n, k;
    float alpha;
    const float* const* a_re;
    const float* const* a_im;
    std::size_t ldb;
    float* const* c_re;
    float* const* c_im;
};
void split_complex_real(const SplitComplexRows& shape, const float* b);

// y_e(b) = Σ_{c < n} w_{b,e}(c)·x_b(c) for rows b and outputs e: x_b(c) = x_re[b][c] + i x_im[b][c]; the real
// parts of w_{b,e} at w + (b·outputs + e)·2·ldw, its imaginary parts ldw further; y_e(b) = y_re[b][e] +
// i y_im[b][e]. Nothing past the n values of a row of x or w is read.
struct RowDots {
    std::size_t rows, n, outputs;
    const float* const* x_re;
    const float* const* x_im;
    const float* w;
    std::size_t ldw;
    float* const* y_re;
    float* const* y_im;
};
void row_dots_c32(const RowDots& shape);

// acc[j] += Σ_i (Σ_p A(i, p)·B(p, j))² for j < n: the energy of m projections per column, with no product
// stored. A(i, p) lies at a[i·lda + p] and B(p, j) at b[p·ldb + j].
struct SquaredProductsShape {
    std::size_t m, n, k;
    std::size_t lda, ldb;
};
void add_squared_products(const SquaredProductsShape& shape, const float* a, const float* b, float* acc);

}  // namespace simd

#pragma once

// Element-wise operations on contiguous (unit-stride) vectors, vectorised at run time for the machine.
// Counts are signed; n <= 0 does nothing. Buffers need no alignment. An output may be the same array as
// an input (in place); other overlaps are not supported. Re-entrant, no state, no allocation: safe on the
// audio path from any thread. Scalars (alpha, c) are passed by address.

#include "core/complex.h"

/// y = x.
void vec_copy_f32(const float* x, int n, float* y);
void vec_copy_f64(const double* x, int n, double* y);
void vec_copy_c32(const c32* x, int n, c32* y);
void vec_copy_c64(const c64* x, int n, c64* y);

/// y = alpha·x; with y null, x = alpha·x in place.
void vec_scale_f32(float* x, const float* alpha, int n, float* y);
void vec_scale_f64(double* x, const double* alpha, int n, double* y);
void vec_scale_c32(c32* x, const c32* alpha, int n, c32* y);
void vec_scale_c64(c64* x, const c64* alpha, int n, c64* y);

/// z = x + y.
void vec_add_f32(const float* x, const float* y, int n, float* z);
void vec_add_f64(const double* x, const double* y, int n, double* z);
void vec_add_c32(const c32* x, const c32* y, int n, c32* z);
void vec_add_c64(const c64* x, const c64* y, int n, c64* z);

/// z = x − y.
void vec_sub_f32(const float* x, const float* y, int n, float* z);
void vec_sub_f64(const double* x, const double* y, int n, double* z);
void vec_sub_c32(const c32* x, const c32* y, int n, c32* z);
void vec_sub_c64(const c64* x, const c64* y, int n, c64* z);

/// z = x·y, element by element.
void vec_mul_f32(const float* x, const float* y, int n, float* z);
void vec_mul_c32(const c32* x, const c32* y, int n, c32* z);

/// y_e(b) = Σ_{c < n} w_{b,e}(c)·x_b(c) for rows b below nRows and outputs e below nOut: complex dot products
/// along rows whose real and imaginary parts lie apart, each row anywhere, as a filterbank's band rows hold
/// a band of every channel, weighted by a decoder's row per band and output. x_b(c) = xRe[b][c] +
/// i xIm[b][c]; w_{b,e} has its n real parts at w + (b·nOut + e)·2·ldw and its imaginary parts ldw further;
/// y_e(b) = yRe[b][e] + i yIm[b][e]. Nothing past the n values of a row is read. y must not overlap x or w.
void vec_row_dots_c32(int nRows, int n, int nOut, const float* const* xRe, const float* const* xIm, const float* w,
                      int ldw, float* const* yRe, float* const* yIm);

/// *out = Σ x_i·y_i.
void vec_dot_f32(const float* x, const float* y, int n, float* out);
/// flag 2: *out = Σ conj(x_i)·y_i; any other flag: *out = Σ x_i·y_i.
void vec_dot_c32(const c32* x, const c32* y, int n, int flag, c32* out);

/// y = y + x·x, element by element. Returns 0.
int vec_add_squares_f32(const float* x, int n, float* y);

/// y = |x|.
void vec_abs_f32(const float* x, int n, float* y);
/// y_i = modulus of x_i.
void vec_magnitude_c32(const c32* x, int n, float* y);
/// y = conj(x).
void vec_conj_c32(const c32* x, int n, c32* y);
void vec_conj_c64(const c64* x, int n, c64* y);

/// y_i = e^(x_i), within two units in the last place of std::exp; x and y may be the same array.
void vec_exp_f32(const float* x, int n, float* y);
/// y_i = 1 / x_i (a zero gives infinity).
void vec_reciprocal_f32(const float* x, int n, float* y);
/// y = x + c.
void vec_add_scalar_f32(const float* x, const float* c, int n, float* y);
/// y = x − c.
void vec_sub_scalar_f32(const float* x, const float* c, int n, float* y);
/// y = x / c; a zero c gives n zeros.
void vec_div_scalar_f32(const float* x, const float* c, int n, float* y);
/// r_i = fmod(a_i, b_i).
void vec_fmod_f32(const float* a, const float* b, int n, float* r);
/// dst_i = src[idx_i], zero-based; every idx_i must lie inside src.
void vec_gather_f32(const float* src, const int* idx, int n, float* dst);

/// *idx = zero-based index of the largest / smallest |x_i|; ties give the lowest index, n <= 0 gives 0.
void vec_max_abs_index_f32(const float* x, int n, int* idx);
void vec_max_abs_index_f64(const double* x, int n, int* idx);
void vec_min_abs_index_f32(const float* x, int n, int* idx);
void vec_min_abs_index_f64(const double* x, int n, int* idx);
/// The same with the size |re| + |im| (not the modulus), as BLAS measures complex values.
void vec_max_abs_index_c32(const c32* x, int n, int* idx);
void vec_max_abs_index_c64(const c64* x, int n, int* idx);
void vec_min_abs_index_c32(const c32* x, int n, int* idx);
void vec_min_abs_index_c64(const c64* x, int n, int* idx);

/// Σ x_i (0 for n <= 0).
float vec_sum_f32(const float* x, int n);
/// 1 as soon as some values_i < x, else 0.
int vec_any_less_f32(const float* values, int n, float x);

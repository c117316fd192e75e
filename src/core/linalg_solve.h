#pragma once

// Dense linear solves, inverses, Cholesky factors, determinants, the Frobenius norm and the matrix
// exponential over LAPACK, in f32, f64, c32 and c64.
//
// Conventions of every dense operation here and in linalg_decompose.h:
// - Matrices are dense and row-major: element (i, j) of an m × n matrix is entry i·n + j; complex
//   matrices are interleaved c32 or c64 arrays.
// - Inputs are never modified, and an output may be the same array as an input.
// - The first argument is a work record made by the operation's _create function for the call's sizes,
//   or null, in which case the call makes and frees one itself (and so allocates). A record serves one
//   thread at a time; keep one per size. A record made for other sizes is not used: the call then
//   behaves as with null.
// - Failure gives zero-filled outputs (a determinant of 0) and is not reported: a singular or not
//   positive-definite matrix, a negative size, or an input holding NaN or infinity. Nothing is printed
//   and the process is never ended.
// - Re-entrant: any number of threads may call at once, each with its own records.
// - A _create function sets the handle to a new record (or to null for negative sizes) and throws
//   std::bad_alloc when memory runs out; a _destroy function frees the record and sets the handle to
//   null, and does nothing for a null handle.

#include "core/complex.h"

struct linalg_solve_f32_work;
struct linalg_solve_f64_work;
struct linalg_solve_c32_work;
struct linalg_solve_c64_work;
struct linalg_solve_posdef_f32_work;
struct linalg_solve_posdef_c32_work;
struct linalg_inv_f32_work;
struct linalg_inv_f64_work;
struct linalg_inv_c32_work;
struct linalg_chol_f32_work;
struct linalg_chol_c32_work;
struct linalg_det_f32_work;
struct linalg_det_f64_work;

/// X (n × nrhs) with A·X = B, A n × n, by LU with partial pivoting.
void linalg_solve_f32(linalg_solve_f32_work* work, const float* A, int n, const float* B, int nrhs, float* X);
void linalg_solve_f64(linalg_solve_f64_work* work, const double* A, int n, const double* B, int nrhs, double* X);
void linalg_solve_c32(linalg_solve_c32_work* work, const c32* A, int n, const c32* B, int nrhs, c32* X);
void linalg_solve_c64(linalg_solve_c64_work* work, const c64* A, int n, const c64* B, int nrhs, c64* X);
void linalg_solve_f32_create(linalg_solve_f32_work** work, int n, int nrhs);
void linalg_solve_f64_create(linalg_solve_f64_work** work, int n, int nrhs);
void linalg_solve_c32_create(linalg_solve_c32_work** work, int n, int nrhs);
void linalg_solve_c64_create(linalg_solve_c64_work** work, int n, int nrhs);
void linalg_solve_f32_destroy(linalg_solve_f32_work** work);
void linalg_solve_f64_destroy(linalg_solve_f64_work** work);
void linalg_solve_c32_destroy(linalg_solve_c32_work** work);
void linalg_solve_c64_destroy(linalg_solve_c64_work** work);

/// The right-hand form: X (n × n) with X·B = A, that is X = A·B⁻¹, for square A and B of the same order
/// (n = nrhs); other shapes give a zero X. Takes the record of linalg_solve_f32.
void linalg_solve_f32_untransposed(linalg_solve_f32_work* work, const float* A, int n, const float* B, int nrhs,
                                   float* X);

/// X with A·X = B for symmetric (Hermitian) positive-definite A; only A's upper triangle is read.
void linalg_solve_posdef_f32(linalg_solve_posdef_f32_work* work, const float* A, int n, const float* B, int nrhs,
                             float* X);
void linalg_solve_posdef_c32(linalg_solve_posdef_c32_work* work, const c32* A, int n, const c32* B, int nrhs, c32* X);
void linalg_solve_posdef_f32_create(linalg_solve_posdef_f32_work** work, int n, int nrhs);
void linalg_solve_posdef_c32_create(linalg_solve_posdef_c32_work** work, int n, int nrhs);
void linalg_solve_posdef_f32_destroy(linalg_solve_posdef_f32_work** work);
void linalg_solve_posdef_c32_destroy(linalg_solve_posdef_c32_work** work);

/// out (n × n) = A⁻¹.
void linalg_inv_f32(linalg_inv_f32_work* work, const float* A, float* out, int n);
void linalg_inv_f64(linalg_inv_f64_work* work, const double* A, double* out, int n);
void linalg_inv_c32(linalg_inv_c32_work* work, const c32* A, c32* out, int n);
void linalg_inv_f32_create(linalg_inv_f32_work** work, int n);
void linalg_inv_f64_create(linalg_inv_f64_work** work, int n);
void linalg_inv_c32_create(linalg_inv_c32_work** work, int n);
void linalg_inv_f32_destroy(linalg_inv_f32_work** work);
void linalg_inv_f64_destroy(linalg_inv_f64_work** work);
void linalg_inv_c32_destroy(linalg_inv_c32_work** work);

/// Upper-triangular R with A = Rᴴ·R; out holds R on and above the diagonal and zeros below. Only A's
/// upper triangle is read.
void linalg_chol_f32(linalg_chol_f32_work* work, const float* A, int n, float* out);
void linalg_chol_c32(linalg_chol_c32_work* work, const c32* A, int n, c32* out);
void linalg_chol_f32_create(linalg_chol_f32_work** work, int n);
void linalg_chol_c32_create(linalg_chol_c32_work** work, int n);
void linalg_chol_f32_destroy(linalg_chol_f32_work** work);
void linalg_chol_c32_destroy(linalg_chol_c32_work** work);

/// det(A). Orders 2 to 4 use the closed-form cofactor expansion and leave the record untouched; other
/// orders factorise (LU for f32, QR for f64). Order 0 gives 1, the empty product.
float linalg_det_f32(linalg_det_f32_work* work, const float* A, int n);
double linalg_det_f64(linalg_det_f64_work* work, const double* A, int n);
void linalg_det_f32_create(linalg_det_f32_work** work, int n);
void linalg_det_f64_create(linalg_det_f64_work** work, int n);
void linalg_det_f32_destroy(linalg_det_f32_work** work);
void linalg_det_f64_destroy(linalg_det_f64_work** work);

/// √(trace(A·Aᵀ)) of an m × n matrix. Allocates nothing.
float linalg_frobenius_norm_f32(const float* A, int m, int n);

/// flag 0: out = exp(A); any other flag: out = exp(A) − I. A is n × n. Scaling and squaring with the
/// [3/3] Padé approximant; allocates its temporaries.
void linalg_expm_f32(const float* A, int n, int flag, float* out);

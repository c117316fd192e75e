#pragma once

// Singular-value decompositions, Moore-Penrose pseudo-inverses and eigen-decompositions (symmetric /
// Hermitian, general and generalised) over LAPACK. They follow the conventions set out in linalg_solve.h:
// row-major in and out, an optional work record first (null: made and freed inside the call), inputs
// never modified, zero-filled outputs on any failure, nothing reported, re-entrant.
//
// Every output pointer may be null; that output is then neither computed into nor written.
// m × n is the shape of the input and k = min(m, n).

#include "core/complex.h"

struct linalg_svd_f32_work;
struct linalg_svd_c32_work;
struct linalg_pinv_f32_work;
struct linalg_pinv_f64_work;
struct linalg_pinv_c32_work;
struct linalg_pinv_c64_work;
struct linalg_eig_sym_f32_work;
struct linalg_eig_herm_c32_work;
struct linalg_eig_c32_work;
struct linalg_eig_c64_work;
struct linalg_geneig_c32_work;
struct linalg_geneig_c64_work;

/// A = U·S·Vᴴ: U m × m, S m × n (zero but S[i][i] = s_i), V n × n (the right singular vectors as columns,
/// not Vᴴ), s the k singular values, descending and non-negative.
void linalg_svd_f32(linalg_svd_f32_work* work, const float* A, int m, int n, float* U, float* S, float* V, float* s);
void linalg_svd_c32(linalg_svd_c32_work* work, const c32* A, int m, int n, c32* U, c32* S, c32* V, float* s);
void linalg_svd_f32_create(linalg_svd_f32_work** work, int m, int n);
void linalg_svd_c32_create(linalg_svd_c32_work** work, int m, int n);
void linalg_svd_f32_destroy(linalg_svd_f32_work** work);
void linalg_svd_c32_destroy(linalg_svd_c32_work** work);

/// out (n × m) = V·Σ⁺·Uᴴ. A singular value s_i above the threshold (1e-5; 1e-9 for f64) enters as 1/s_i,
/// one at or below it as s_i itself, so tiny singular values are kept small rather than blown up.
void linalg_pinv_f32(linalg_pinv_f32_work* work, const float* A, int m, int n, float* out);
void linalg_pinv_f64(linalg_pinv_f64_work* work, const double* A, int m, int n, double* out);
void linalg_pinv_c32(linalg_pinv_c32_work* work, const c32* A, int m, int n, c32* out);
void linalg_pinv_c64(linalg_pinv_c64_work* work, const c64* A, int m, int n, c64* out);
void linalg_pinv_f32_create(linalg_pinv_f32_work** work, int m, int n);
void linalg_pinv_f64_create(linalg_pinv_f64_work** work, int m, int n);
void linalg_pinv_c32_create(linalg_pinv_c32_work** work, int m, int n);
void linalg_pinv_c64_create(linalg_pinv_c64_work** work, int m, int n);
void linalg_pinv_f32_destroy(linalg_pinv_f32_work** work);
void linalg_pinv_f64_destroy(linalg_pinv_f64_work** work);
void linalg_pinv_c32_destroy(linalg_pinv_c32_work** work);
void linalg_pinv_c64_destroy(linalg_pinv_c64_work** work);

/// Symmetric / Hermitian A (upper triangle read): orthonormal eigenvectors as the columns of V (n × n),
/// D (n × n) diagonal with the eigenvalues, w the eigenvalues; ascending, or descending when
/// sort_descending ≠ 0. On failure V and D are zero and w is not written.
void linalg_eig_sym_f32(linalg_eig_sym_f32_work* work, const float* A, int n, int sort_descending, float* V, float* D,
                        float* w);
void linalg_eig_herm_c32(linalg_eig_herm_c32_work* work, const c32* A, int n, int sort_descending, c32* V, c32* D,
                         float* w);
/// The eigenvalues alone of a symmetric n × n A (upper triangle read), ascending, into w[n]. On failure (or
/// a non-finite A) w is zero. [set-up] Allocates its workspace; far cheaper than the decomposition above.
void linalg_eigvals_sym_f32(const float* A, int n, float* w);
void linalg_eig_sym_f32_create(linalg_eig_sym_f32_work** work, int n);
void linalg_eig_herm_c32_create(linalg_eig_herm_c32_work** work, int n);
void linalg_eig_sym_f32_destroy(linalg_eig_sym_f32_work** work);
void linalg_eig_herm_c32_destroy(linalg_eig_herm_c32_work** work);

/// General A: left and right eigenvectors as the columns of VL and VR, D diagonal with the eigenvalues
/// and w the eigenvalues, in LAPACK's order (unsorted). On failure VL, VR, D and w are zero.
void linalg_eig_c32(linalg_eig_c32_work* work, const c32* A, int n, c32* VL, c32* VR, c32* D, c32* w);
void linalg_eig_c64(linalg_eig_c64_work* work, const c64* A, int n, c64* VL, c64* VR, c64* D, c64* w);
void linalg_eig_c32_create(linalg_eig_c32_work** work, int n);
void linalg_eig_c64_create(linalg_eig_c64_work** work, int n);
void linalg_eig_c32_destroy(linalg_eig_c32_work** work);
void linalg_eig_c64_destroy(linalg_eig_c64_work** work);

/// Generalised problem A·v = λ·B·v: left and right eigenvectors as columns, D[i][i] = alpha_i / beta_i
/// (an infinite eigenvalue, beta_i = 0, gives infinity or not-a-number). On failure VL, VR and D are zero.
void linalg_geneig_c32(linalg_geneig_c32_work* work, const c32* A, const c32* B, int n, c32* VL, c32* VR, c32* D);
void linalg_geneig_c64(linalg_geneig_c64_work* work, const c64* A, const c64* B, int n, c64* VL, c64* VR, c64* D);
void linalg_geneig_c32_create(linalg_geneig_c32_work** work, int n);
void linalg_geneig_c64_create(linalg_geneig_c64_work** work, int n);
void linalg_geneig_c32_destroy(linalg_geneig_c32_work** work);
void linalg_geneig_c64_destroy(linalg_geneig_c64_work** work);

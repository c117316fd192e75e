#pragma once

// The BLAS and LAPACK linked into the library: reference builds with 32-bit integers, linked statically
// with error handlers of our own, so that an illegal argument comes back as a non-zero info and never
// stops the process. Every caller treats info ≠ 0 as failure, zeroes its outputs and goes on.
//
// Threads: the Fortran entry points keep no shared state and may be called from any number of threads at
// once. The CBLAS level 2 and 3 wrappers write two globals on every call, so paths that may run
// concurrently use the Fortran entry points below, or core's own products (core/matmul.h), never them.
//
// The fronts take sizes by value and return LAPACK's info; arrays are column-major with the leading
// dimensions given. Workspace queries pass lwork = -1 and read the optimal size from work[0].

#include <complex>

#define lapack_complex_float std::complex<float>
#define lapack_complex_double std::complex<double>
#include <cblas.h>
#include <lapacke.h>

namespace lapack {

using c32 = std::complex<float>;
using c64 = std::complex<double>;

// LU solve: A (n × n) and B (n × nrhs) are overwritten by the factors and the solution.
inline int gesv(int n, int nrhs, float* a, int lda, int* ipiv, float* b, int ldb) {
    int info = 0;
    LAPACK_sgesv(&n, &nrhs, a, &lda, ipiv, b, &ldb, &info);
    return info;
}
inline int gesv(int n, int nrhs, double* a, int lda, int* ipiv, double* b, int ldb) {
    int info = 0;
    LAPACK_dgesv(&n, &nrhs, a, &lda, ipiv, b, &ldb, &info);
    return info;
}
inline int gesv(int n, int nrhs, c32* a, int lda, int* ipiv, c32* b, int ldb) {
    int info = 0;
    LAPACK_cgesv(&n, &nrhs, a, &lda, ipiv, b, &ldb, &info);
    return info;
}
inline int gesv(int n, int nrhs, c64* a, int lda, int* ipiv, c64* b, int ldb) {
    int info = 0;
    LAPACK_zgesv(&n, &nrhs, a, &lda, ipiv, b, &ldb, &info);
    return info;
}

// Positive-definite solve, upper triangle.
inline int posv_upper(int n, int nrhs, float* a, int lda, float* b, int ldb) {
    int info = 0;
    LAPACK_sposv("U", &n, &nrhs, a, &lda, b, &ldb, &info);
    return info;
}
inline int posv_upper(int n, int nrhs, c32* a, int lda, c32* b, int ldb) {
    int info = 0;
    LAPACK_cposv("U", &n, &nrhs, a, &lda, b, &ldb, &info);
    return info;
}

// LU factorisation (pivots 1-based) and the inverse from it.
inline int getrf(int m, int n, float* a, int lda, int* ipiv) {
    int info = 0;
    LAPACK_sgetrf(&m, &n, a, &lda, ipiv, &info);
    return info;
}
inline int getrf(int m, int n, double* a, int lda, int* ipiv) {
    int info = 0;
    LAPACK_dgetrf(&m, &n, a, &lda, ipiv, &info);
    return info;
}
inline int getrf(int m, int n, c32* a, int lda, int* ipiv) {
    int info = 0;
    LAPACK_cgetrf(&m, &n, a, &lda, ipiv, &info);
    return info;
}
inline int getri(int n, float* a, int lda, const int* ipiv, float* work, int lwork) {
    int info = 0;
    LAPACK_sgetri(&n, a, &lda, ipiv, work, &lwork, &info);
    return info;
}
inline int getri(int n, double* a, int lda, const int* ipiv, double* work, int lwork) {
    int info = 0;
    LAPACK_dgetri(&n, a, &lda, ipiv, work, &lwork, &info);
    return info;
}
inline int getri(int n, c32* a, int lda, const int* ipiv, c32* work, int lwork) {
    int info = 0;
    LAPACK_cgetri(&n, a, &lda, ipiv, work, &lwork, &info);
    return info;
}

// Cholesky factor, upper triangle: A = Rᴴ·R.
inline int potrf_upper(int n, float* a, int lda) {
    int info = 0;
    LAPACK_spotrf("U", &n, a, &lda, &info);
    return info;
}
inline int potrf_upper(int n, c32* a, int lda) {
    int info = 0;
    LAPACK_cpotrf("U", &n, a, &lda, &info);
    return info;
}

// QR factorisation: R on and above the diagonal, the reflectors' scalars in tau.
inline int geqrf(int m, int n, double* a, int lda, double* tau, double* work, int lwork) {
    int info = 0;
    LAPACK_dgeqrf(&m, &n, a, &lda, tau, work, &lwork, &info);
    return info;
}

// Singular-value decomposition; rwork (complex forms) holds 5·min(m, n) reals.
inline int gesvd(char jobu, char jobvt, int m, int n, float* a, int lda, float* s, float* u, int ldu, float* vt,
                 int ldvt, float* work, int lwork, float* /*rwork*/) {
    int info = 0;
    LAPACK_sgesvd(&jobu, &jobvt, &m, &n, a, &lda, s, u, &ldu, vt, &ldvt, work, &lwork, &info);
    return info;
}
inline int gesvd(char jobu, char jobvt, int m, int n, double* a, int lda, double* s, double* u, int ldu, double* vt,
                 int ldvt, double* work, int lwork, double* /*rwork*/) {
    int info = 0;
    LAPACK_dgesvd(&jobu, &jobvt, &m, &n, a, &lda, s, u, &ldu, vt, &ldvt, work, &lwork, &info);
    return info;
}
inline int gesvd(char jobu, char jobvt, int m, int n, c32* a, int lda, float* s, c32* u, int ldu, c32* vt, int ldvt,
                 c32* work, int lwork, float* rwork) {
    int info = 0;
    LAPACK_cgesvd(&jobu, &jobvt, &m, &n, a, &lda, s, u, &ldu, vt, &ldvt, work, &lwork, rwork, &info);
    return info;
}
inline int gesvd(char jobu, char jobvt, int m, int n, c64* a, int lda, double* s, c64* u, int ldu, c64* vt, int ldvt,
                 c64* work, int lwork, double* rwork) {
    int info = 0;
    LAPACK_zgesvd(&jobu, &jobvt, &m, &n, a, &lda, s, u, &ldu, vt, &ldvt, work, &lwork, rwork, &info);
    return info;
}

// Symmetric / Hermitian eigen-decomposition with vectors, upper triangle; rwork holds 3n − 2 reals.
inline int syev_upper(int n, float* a, int lda, float* w, float* work, int lwork, float* /*rwork*/) {
    int info = 0;
    LAPACK_ssyev("V", "U", &n, a, &lda, w, work, &lwork, &info);
    return info;
}
inline int syev_upper(int n, c32* a, int lda, float* w, c32* work, int lwork, float* rwork) {
    int info = 0;
    LAPACK_cheev("V", "U", &n, a, &lda, w, work, &lwork, rwork, &info);
    return info;
}

// Symmetric eigenvalues alone, ascending, lower triangle (the upper one of a row-major matrix); a is
// destroyed. The tridiagonal form and a root-free QR: a fraction of the work of the vectors or an SVD.
inline int syev_values_lower(int n, float* a, int lda, float* w, float* work, int lwork) {
    int info = 0;
    LAPACK_ssyev("N", "L", &n, a, &lda, w, work, &lwork, &info);
    return info;
}

// Hermitian eigen-decomposition with vectors of a matrix packed by columns (upper triangle), which it
// destroys; eigenvalues ascending, vectors in the columns of z. work holds 2n − 1 values, rwork 3n − 2 reals.
inline int hpev_upper(int n, c32* ap, float* w, c32* z, int ldz, c32* work, float* rwork) {
    int info = 0;
    LAPACK_chpev("V", "U", &n, ap, w, z, &ldz, work, rwork, &info);
    return info;
}

// Reduction of a Hermitian matrix packed by columns (upper triangle) to a real tridiagonal one, Qᴴ·A·Q:
// diagonal d (n), off-diagonal e (n − 1); the reflectors of Q stay in ap and tau (n − 1).
inline int hptrd_upper(int n, c32* ap, float* d, float* e, c32* tau) {
    int info = 0;
    LAPACK_chptrd("U", &n, ap, d, e, tau, &info);
    return info;
}

// Eigenvalues (ascending, into d) and orthonormal eigenvectors (the columns of z) of a real symmetric
// tridiagonal matrix, by implicit QL / QR iteration; e is destroyed, work holds max(1, 2n − 2) reals.
inline int steqr_vectors(int n, float* d, float* e, float* z, int ldz, float* work) {
    int info = 0;
    LAPACK_ssteqr("I", &n, d, e, z, &ldz, work, &info);
    return info;
}

// C := Q·C for the Q of hptrd_upper, C being n × ncols; work holds n values.
inline int upmtr_upper(int n, int ncols, const c32* ap, const c32* tau, c32* c, int ldc, c32* work) {
    int info = 0;
    LAPACK_cupmtr("L", "U", "N", &n, &ncols, ap, tau, c, &ldc, work, &info);
    return info;
}

// General eigen-decomposition with left and right vectors; rwork holds 2n reals.
inline int geev(int n, c32* a, int lda, c32* w, c32* vl, int ldvl, c32* vr, int ldvr, c32* work, int lwork,
                float* rwork) {
    int info = 0;
    LAPACK_cgeev("V", "V", &n, a, &lda, w, vl, &ldvl, vr, &ldvr, work, &lwork, rwork, &info);
    return info;
}
inline int geev(int n, c64* a, int lda, c64* w, c64* vl, int ldvl, c64* vr, int ldvr, c64* work, int lwork,
                double* rwork) {
    int info = 0;
    LAPACK_zgeev("V", "V", &n, a, &lda, w, vl, &ldvl, vr, &ldvr, work, &lwork, rwork, &info);
    return info;
}

// Generalised eigen-decomposition with left and right vectors; rwork holds 8n reals.
inline int ggev(int n, c32* a, int lda, c32* b, int ldb, c32* alpha, c32* beta, c32* vl, int ldvl, c32* vr, int ldvr,
                c32* work, int lwork, float* rwork) {
    int info = 0;
    LAPACK_cggev("V", "V", &n, a, &lda, b, &ldb, alpha, beta, vl, &ldvl, vr, &ldvr, work, &lwork, rwork, &info);
    return info;
}
inline int ggev(int n, c64* a, int lda, c64* b, int ldb, c64* alpha, c64* beta, c64* vl, int ldvl, c64* vr, int ldvr,
                c64* work, int lwork, double* rwork) {
    int info = 0;
    LAPACK_zggev("V", "V", &n, a, &lda, b, &ldb, alpha, beta, vl, &ldvl, vr, &ldvr, work, &lwork, rwork, &info);
    return info;
}

}  // namespace lapack

#pragma once

// Eigen-decomposition of a small Hermitian matrix held packed, inside the caller's workspace, for the audio
// path: no allocation, no lock, re-entrant.

#include <cstddef>

#include "core/complex.h"

/// The workspace of hermitian_eigen_packed for order n: 2n − 1 complex values and n² + 3n − 2 reals.
struct hermitian_eigen_work_size {
    std::size_t complexCount, realCount;
};
hermitian_eigen_work_size hermitian_eigen_packed_work(int n);

/// A = Z·diag(w)·Zᴴ for the Hermitian n × n matrix A whose upper triangle `packed` holds by columns ((i, j),
/// i ≤ j, at j(j + 1)/2 + i); `packed` is destroyed. w: the n eigenvalues, ascending; z: orthonormal
/// eigenvectors as columns, leading dimension ldz ≥ n. work and rwork hold at least the counts of
/// hermitian_eigen_packed_work(n). Returns LAPACK's info: 0 on success; otherwise w and z are undefined.
///
/// The steps of LAPACK's packed driver, but the QL / QR rotations act on the real eigenvectors of the
/// tridiagonal matrix, and the reflectors turn them into complex ones at the end; the driver itself rotates
/// complex vectors, at twice the cost (16 × 16: 25 us against 31 on reference LAPACK).
int hermitian_eigen_packed(int n, c32* packed, float* w, c32* z, int ldz, c32* work, float* rwork);

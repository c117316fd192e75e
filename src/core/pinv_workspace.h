#pragma once

#include <cstddef>

/// Single-precision pseudo-inverses that allocate nothing once set up: a small handle records the largest
/// shape and the layout of one float workspace that the caller owns, and each computation runs the SVD and
/// the product inside that workspace. Matrices are column-major with a leading dimension; the result is the
/// transpose of the pseudo-inverse. Singular values at or below 1e-5 of the largest are discarded.
///
/// Workspace layout, sizes in floats: SVD work (lwork) | copy of A (a_size) | U (u_size) | singular values
/// (s_size) | V^T (vt_size). Every part before V^T is a multiple of 8 floats, so the parts stay 32-byte
/// aligned when the workspace is.
struct pinv_workspace {
    int n;        // rows of the largest matrix
    int m;        // columns of the largest matrix
    int lda;      // leading dimension of input and output, at least n
    int ldu;      // n rounded up to a multiple of 4
    int ldvt;     // min(n, m) rounded up to a multiple of 4
    int lwork;    // optimal SVD workspace, rounded up to a multiple of 8
    int a_size;   // lda * m, rounded up to a multiple of 8
    int s_size;   // min(n, m), rounded up to a multiple of 8
    int u_size;   // ldu * min(n, m), rounded up to a multiple of 8
    int vt_size;  // ldvt * m
    int total;    // lwork + a_size + u_size + s_size + vt_size
};

/// Sets up *handle for matrices up to n x m with leading dimension lda (-1: n), making it when *handle is
/// null and overwriting it otherwise. Returns the workspace size in bytes (4 * total), or 0 when lda < n
/// (nothing made or changed) or when the SVD size query fails (then the handle is freed and *handle null).
/// [set-up] Allocates.
std::size_t ambi_pinv_alloc(pinv_workspace** handle, int n, int m, int lda);

/// out = U Sigma^+ V^T of the column-major n x m matrix A: the transpose of pinv(A), column-major with
/// leading dimension lda. Read row-major, for an m x n matrix B with row stride lda it is pinv(B) as a
/// row-major array. Arguments of -1 take the handle's values. Sizes beyond the handle's, lda < n, a
/// non-finite entry in the n x m matrix (the rows from n to lda are not read) or a failed SVD give lda * m
/// zeros in out. Without a handle the sizes must be given and one is made for the
/// call; without a workspace one is allocated for the call.
/// [audio] With a handle and a workspace it allocates nothing; one workspace serves one thread at a time.
void ambi_pinv_compute(const pinv_workspace* handle, float* workspace, int n, int m, const float* A, int lda,
                       float* out);

/// Frees the handle and sets *handle to null; null is ignored.
void ambi_pinv_release(pinv_workspace** handle);

/// Copies a rows x cols float matrix between storage orders: layout 102 reads a column-major source and
/// writes it row-major, 101 the reverse. Other layouts, or a null src or dst, do nothing.
void ambi_pinv_copy_matrix(int layout, int rows, int cols, const float* src, int ld_src, float* dst, int ld_dst);

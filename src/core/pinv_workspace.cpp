/*
 * Computes pseudo-inverses of column-major float matrices by a singular value decomposition, with
 * a record that holds the sizes and a single workspace that holds the arrays. ambi_pinv_alloc
 * fills the record and returns the workspace size in bytes; ambi_pinv_compute cuts the workspace
 * into blocks, decomposes a copy of the input and multiplies the factors back with inverted
 * singular values. Without a record or a workspace, compute makes its own for the call. Failures
 * are reported by a zeroed output rather than an error code.
 */
#include "core/pinv_workspace.h"

#include <cblas.h>
#include <lapacke.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/linalg_support.h"
#include "core/matmul.h"

namespace {

// Relative to the largest singular value, so scaling the whole matrix does not change which values
// are dropped.
constexpr float kRelativeCutoff = 1e-5f;
constexpr int kLayoutColMajorSource = 102;
constexpr int kLayoutRowMajorSource = 101;

// For value ≥ 0 and multiple > 0: 5 with multiple 4 gives 8, and 0 stays 0.
int round_up(int value, int multiple) {
    return (value + multiple - 1) / multiple * multiple;
}

/// The query and the field layout for one shape; false when the SVD size query fails.
bool fill(pinv_workspace& w, int n, int m, int lda) {
    const int k = std::min(n, m);
    w.n = n;
    w.m = m;
    w.lda = lda;
    w.ldu = round_up(n, 4);
    w.ldvt = round_up(k, 4);
    float optimal = 0.0f;
    // A work length of -1 makes this a query: LAPACK writes only the best length into optimal, so
    // the array pointers may be null. The leading dimensions are still checked and must be at
    // least 1.
    const lapack_int info = LAPACKE_sgesvd_work(LAPACK_COL_MAJOR, 'S', 'S', n, m, nullptr, lda, nullptr, nullptr,
                                                std::max(w.ldu, 1), nullptr, std::max(w.ldvt, 1), &optimal, -1);
    if (info != 0) return false;
    w.lwork = round_up(static_cast<int>(optimal), 8);
    // Whole multiples of 8 floats keep each block on a 32-byte boundary when the workspace starts
    // on one; vt comes last and needs no padding. For n = 3, m = 5, lda = 3 the blocks after the
    // work array take 16 (a), 16 (u), 8 (s) and 20 (vt) floats.
    w.a_size = round_up(lda * m, 8);
    w.s_size = round_up(k, 8);
    w.u_size = round_up(w.ldu * k, 8);
    w.vt_size = w.ldvt * m;
    w.total = w.lwork + w.a_size + w.u_size + w.s_size + w.vt_size;
    return true;
}

/// Whether the n rows of every column of the column-major A are finite; the padding up to lda is not read.
bool all_finite(const float* A, int n, int m, int lda) {
    for (int j = 0; j < m; ++j)
        if (!linalg::all_finite(A + static_cast<std::size_t>(j) * lda, static_cast<std::size_t>(n))) return false;
    return true;
}

// Clears the padding up to lda too. The size tests matter because compute may arrive here with an
// lda that is still -1.
void zero_output(float* out, int lda, int m) {
    if (out != nullptr && lda > 0 && m > 0) std::fill_n(out, static_cast<std::size_t>(lda) * m, 0.0f);
}

}  // namespace

std::size_t ambi_pinv_alloc(pinv_workspace** handle, int n, int m, int lda) {
    if (lda == -1) lda = n;
    if (lda < n) return 0;
    // An existing record is refilled in place, so a workspace sized for its earlier shape has to
    // be sized again from the new return value.
    pinv_workspace* w = *handle != nullptr ? *handle : new pinv_workspace{};
    if (!fill(*w, n, m, lda)) {
        delete w;
        *handle = nullptr;
        return 0;
    }
    *handle = w;
    return 4 * static_cast<std::size_t>(w->total);
}

void ambi_pinv_compute(const pinv_workspace* handle, float* workspace, int n, int m, const float* A, int lda,
                       float* out) {
    pinv_workspace temporary{};
    // -1 means the record's own value; without a record it stays -1 and is rejected below.
    if (handle != nullptr) {
        if (n == -1) n = handle->n;
        if (m == -1) m = handle->m;
        if (lda == -1) lda = handle->lda;
    }
    if (lda < n || n < 1 || m < 1) {
        zero_output(out, lda, m);
        return;
    }
    if (handle == nullptr) {
        if (!fill(temporary, n, m, lda)) {
            zero_output(out, lda, m);
            return;
        }
        handle = &temporary;
    }
    // The reference SVD takes a NaN for a result and does not return on an infinity.
    if (n > handle->n || m > handle->m || lda > handle->lda || !all_finite(A, n, m, lda)) {
        zero_output(out, lda, m);
        return;
    }
    std::vector<float> own;
    if (workspace == nullptr) {
        // Seven spare floats are enough to move the start to a 32-byte boundary: an address 20
        // bytes past one is moved 12 bytes, or 3 floats.
        own.resize(static_cast<std::size_t>(handle->total) + 7);
        const auto address = reinterpret_cast<std::uintptr_t>(own.data());
        workspace = own.data() + ((32 - address % 32) % 32) / sizeof(float);
    }
    // This order must match the sizes set in fill. A shape smaller than the record's also fits,
    // since the blocks keep the record's sizes.
    float* work = workspace;
    float* a = work + handle->lwork;
    float* u = a + handle->a_size;
    float* s = u + handle->u_size;
    float* vt = s + handle->s_size;

    // The decomposition overwrites its input, so it works on a copy. The copy includes the
    // padding, so A must hold all lda·m floats.
    std::copy_n(A, static_cast<std::size_t>(lda) * m, a);
    const lapack_int info = LAPACKE_sgesvd_work(LAPACK_COL_MAJOR, 'S', 'S', n, m, a, lda, s, u, handle->ldu, vt,
                                                handle->ldvt, work, handle->lwork);
    if (info != 0) {
        zero_output(out, lda, m);
        return;
    }
    const int k = std::min(n, m);
    float smax = 0.0f;
    for (int i = 0; i < k; ++i) {
        s[i] = std::max(s[i], 0.0f);
        smax = std::max(smax, s[i]);
    }
    for (int i = 0; i < k; ++i) {
        // With a largest value of 2, those up to 2e-5 count as zero and drop out. For an all-zero
        // matrix the strict comparison fails everywhere, so nothing is divided by 0.
        const float scale = s[i] > kRelativeCutoff * smax ? 1.0f / s[i] : 0.0f;
        cblas_sscal(n, scale, u + static_cast<std::size_t>(i) * handle->ldu, 1);
    }
    // The column-major product U·Vᵀ of n × m is, read row-major, the m × n product Vᵀᵀ·Uᵀ; the row-major
    // kernel writes no shared state, unlike the CBLAS level-3 wrapper.
    mat_mul_f32(mat_op::none, mat_op::none, m, n, k, 1.0f, vt, handle->ldvt, u, handle->ldu, 0.0f, out, lda);
}

// The caller's pointer is nulled, so a second call with the same handle does nothing. A workspace
// passed to compute is not freed here.
void ambi_pinv_release(pinv_workspace** handle) {
    if (handle == nullptr || *handle == nullptr) return;
    **handle = pinv_workspace{};
    delete *handle;
    *handle = nullptr;
}

// Copies between the two storage orders. For a row-major source, swapping the sizes lets the same
// loop serve; an unknown layout copies nothing.
void ambi_pinv_copy_matrix(int layout, int rows, int cols, const float* src, int ld_src, float* dst, int ld_dst) {
    if (src == nullptr || dst == nullptr) return;
    if (layout == kLayoutRowMajorSource)
        std::swap(rows, cols);
    else if (layout != kLayoutColMajorSource)
        return;
    // The sizes are clipped to the strides, so a line never runs into the next one.
    const int ni = std::min(rows, ld_src);
    const int nj = std::min(cols, ld_dst);
    // For a 2 × 3 column-major source with ld_src = 2 and ld_dst = 3, element (1, 0) moves from
    // src[1] to dst[3].
    for (int i = 0; i < ni; ++i)
        for (int j = 0; j < nj; ++j) dst[i * ld_dst + j] = src[i + j * ld_src];
}

/*
 * Computes singular value decompositions, pseudo-inverses and eigen-decompositions of row-major
 * matrices with LAPACK, which works on column-major ones. The record templates own the matrices,
 * result buffers and workspace of one LAPACK call for a fixed size, and their constructors ask
 * LAPACK how much workspace that call needs. The function templates check the input for non-finite
 * values, transpose it into a record, run the call and turn the results back to row-major order.
 * On non-finite input or a non-zero info they zero their output matrices instead of reporting an
 * error. The public functions at the end bind these templates to element types, and a record can
 * be created once and passed to many calls of the same size.
 */
#include "core/linalg_decompose.h"

#include <algorithm>
#include <vector>

#include "core/lapack_services.h"
#include "core/linalg_support.h"
#include "core/matmul.h"

using linalg::count;
using linalg::real_t;

namespace {

// A LAPACK workspace: sized by a query when its record is made, so that calls with the record never
// allocate, and grown should a later query ask for more.
template <typename T>
struct Workspace {
    // Kept equal to work.size(), as an int because LAPACK takes its sizes that way; fit changes
    // the two together.
    int lwork = 0;
    std::vector<T> work;
    // Calls query with a length of -1, at which LAPACK computes nothing and writes the best
    // workspace length into the first element, here the single value optimal. That length comes
    // back in the matrix's own element type, hence the conversion through queried_size.
    template <class Query>
    void fit(Query query, double round_up = 0.0) {
        T optimal{};
        query(&optimal, -1);
        const int size = linalg::queried_size(optimal, round_up);
        // The workspace only grows: after a fit to 200 elements, a query that asks for 150 leaves
        // it as it is.
        if (size <= lwork) return;
        work.resize(static_cast<std::size_t>(size));
        lwork = size;
    }
};

// The complex SVD sizes its workspace from a query rounded up by a hundredth, against a query result
// that a float cannot hold exactly.
template <typename T>
constexpr double kSvdQueryRoundUp = is_complex_v<T> ? 0.01 : 0.0;

// The complex SVD needs 5·min(m, n) reals of its own; the real one none.
template <typename T>
std::size_t svd_rwork_size(int k) {
    // The lower bound of 1 keeps the complex buffer non-empty even when k is 0; a complex 3 × 7
    // matrix has k = 3 and gets 15 reals.
    return is_complex_v<T> ? static_cast<std::size_t>(std::max(1, 5 * k)) : 0;
}

// SVD of an m × n matrix with all of U (m × m) and Vᴴ (n × n).
template <typename T>
struct SvdRecord {
    // The dimensions the buffers below were sized for; run takes its leading dimensions from them,
    // so they must not change after construction.
    int m, n;
    std::vector<T> a, u, vt;
    std::vector<real_t<T>> s, rwork;
    Workspace<T> ws;
    SvdRecord(int rows, int cols)
        : m(rows),
          n(cols),
          a(count(rows, cols)),
          u(count(rows, rows)),
          vt(count(cols, cols)),
          s(static_cast<std::size_t>(std::min(rows, cols))),
          rwork(svd_rwork_size<T>(std::min(rows, cols))) {
        // The query goes through the same run as the real call, so both see identical job letters
        // and dimensions. It belongs in the constructor body, where a, s, u, vt and rwork already
        // exist and their pointers can be passed.
        ws.fit([this](T* work, int lwork) { run(work, lwork); }, kSvdQueryRoundUp<T>);
    }
    // Expects the matrix in a, in column-major order, and returns LAPACK's info. The decomposition
    // destroys a, so it has to be filled again before every run. LAPACK rejects a leading
    // dimension of 0, which is why each one is at least 1.
    int run(T* work, int lwork) {
        return lapack::gesvd('A', 'A', m, n, a.data(), std::max(1, m), s.data(), u.data(), std::max(1, m), vt.data(),
                             std::max(1, n), work, lwork, rwork.data());
    }
    // Equality rather than capacity: the leading dimensions follow m and n, so the buffers of a
    // larger record would have the wrong layout for a smaller matrix.
    bool fits(int rows, int cols) const { return m == rows && n == cols; }
};

// Thin SVD for the pseudo-inverse: U m × k and Vᴴ k × n.
template <typename T>
struct PinvRecord {
    // k has to be declared before the vectors: members are initialised in declaration order, and
    // the sizes of u, vt, s and rwork are computed from it.
    int m, n, k;
    std::vector<T> a, u, vt;
    std::vector<real_t<T>> s, rwork;
    Workspace<T> ws;
    PinvRecord(int rows, int cols)
        : m(rows),
          n(cols),
          k(std::min(rows, cols)),
          a(count(rows, cols)),
          u(count(rows, k)),
          vt(count(k, cols)),
          s(static_cast<std::size_t>(k)),
          rwork(svd_rwork_size<T>(k)) {
        ws.fit([this](T* work, int lwork) { run(work, lwork); }, kSvdQueryRoundUp<T>);
    }
    // The job letter S asks for the first k singular vectors only. A 5 × 3 matrix has k = 3, so U
    // takes 5 × 3 values instead of the 5 × 5 of the full form. The leading dimension of vt is k
    // here, not n, because it has k rows.
    int run(T* work, int lwork) {
        return lapack::gesvd('S', 'S', m, n, a.data(), std::max(1, m), s.data(), u.data(), std::max(1, m), vt.data(),
                             std::max(1, k), work, lwork, rwork.data());
    }
    bool fits(int rows, int cols) const { return m == rows && n == cols; }
};

// Eigen-decomposition of a real symmetric or complex Hermitian matrix. The eigenvectors replace
// the matrix in a, so there is no separate buffer for them, and the eigenvalues in w are real for
// both kinds. rwork is allocated for real T too, although the real overload of syev_upper ignores
// it.
template <typename T>
struct SymmetricEigenRecord {
    int n;
    std::vector<real_t<T>> w, rwork;
    std::vector<T> a;
    Workspace<T> ws;
    explicit SymmetricEigenRecord(int order)
        : n(order),
          w(static_cast<std::size_t>(order)),
          rwork(static_cast<std::size_t>(std::max(1, 3 * order - 2))),
          a(count(order, order)) {
        ws.fit([this](T* work, int lwork) { run(work, lwork); });
    }
    // Reads only the upper triangle of a, then overwrites a with the eigenvectors in its columns,
    // in the ascending order of the eigenvalues in w.
    int run(T* work, int lwork) {
        return lapack::syev_upper(n, a.data(), std::max(1, n), w.data(), work, lwork, rwork.data());
    }
    bool fits(int order) const { return n == order; }
};

// Eigen-decomposition of a general square matrix with left and right vectors. The eigenvalues in w
// have the element type itself, and T has to be complex, since lapack::geev has complex overloads
// only.
template <typename T>
struct GeneralEigenRecord {
    int n;
    std::vector<T> w, vl, vr, a;
    std::vector<real_t<T>> rwork;
    Workspace<T> ws;
    explicit GeneralEigenRecord(int order)
        : n(order),
          w(static_cast<std::size_t>(order)),
          vl(count(order, order)),
          vr(count(order, order)),
          a(count(order, order)),
          rwork(static_cast<std::size_t>(std::max(1, 2 * order))) {
        ws.fit([this](T* work, int lwork) { run(work, lwork); });
    }
    // Overwrites a; column j of vl and of vr belongs to the eigenvalue w[j].
    int run(T* work, int lwork) {
        const int ld = std::max(1, n);
        return lapack::geev(n, a.data(), ld, w.data(), vl.data(), ld, vr.data(), ld, work, lwork, rwork.data());
    }
    bool fits(int order) const { return n == order; }
};

// Eigen-decomposition of a pair of square matrices (a, b), complex only like lapack::ggev. Each
// eigenvalue comes as a numerator in alpha and a denominator in beta, and the division is left to
// the caller of run.
template <typename T>
struct GeneralisedEigenRecord {
    int n;
    std::vector<T> a, b, vl, vr, alpha, beta;
    std::vector<real_t<T>> rwork;
    Workspace<T> ws;
    explicit GeneralisedEigenRecord(int order)
        : n(order),
          a(count(order, order)),
          b(count(order, order)),
          vl(count(order, order)),
          vr(count(order, order)),
          alpha(static_cast<std::size_t>(order)),
          beta(static_cast<std::size_t>(order)),
          rwork(static_cast<std::size_t>(std::max(1, 8 * order))) {
        ws.fit([this](T* work, int lwork) { run(work, lwork); });
    }
    // Overwrites both a and b, so both have to be filled before every run.
    int run(T* work, int lwork) {
        const int ld = std::max(1, n);
        return lapack::ggev(n, a.data(), ld, b.data(), ld, alpha.data(), beta.data(), vl.data(), ld, vr.data(), ld,
                            work, lwork, rwork.data());
    }
    bool fits(int order) const { return n == order; }
};

}  // namespace

// The named record types stand outside the unnamed namespace because the public signatures below
// use them. Each inherits its template's constructor and members, so the function templates can
// work on it directly.
struct linalg_svd_f32_work : SvdRecord<float> {
    using SvdRecord::SvdRecord;
};
struct linalg_svd_c32_work : SvdRecord<c32> {
    using SvdRecord::SvdRecord;
};
struct linalg_pinv_f32_work : PinvRecord<float> {
    using PinvRecord::PinvRecord;
};
struct linalg_pinv_f64_work : PinvRecord<double> {
    using PinvRecord::PinvRecord;
};
struct linalg_pinv_c32_work : PinvRecord<c32> {
    using PinvRecord::PinvRecord;
};
struct linalg_pinv_c64_work : PinvRecord<c64> {
    using PinvRecord::PinvRecord;
};
struct linalg_eig_sym_f32_work : SymmetricEigenRecord<float> {
    using SymmetricEigenRecord::SymmetricEigenRecord;
};
struct linalg_eig_herm_c32_work : SymmetricEigenRecord<c32> {
    using SymmetricEigenRecord::SymmetricEigenRecord;
};
struct linalg_eig_c32_work : GeneralEigenRecord<c32> {
    using GeneralEigenRecord::GeneralEigenRecord;
};
struct linalg_eig_c64_work : GeneralEigenRecord<c64> {
    using GeneralEigenRecord::GeneralEigenRecord;
};
struct linalg_geneig_c32_work : GeneralisedEigenRecord<c32> {
    using GeneralisedEigenRecord::GeneralisedEigenRecord;
};
struct linalg_geneig_c64_work : GeneralisedEigenRecord<c64> {
    using GeneralisedEigenRecord::GeneralisedEigenRecord;
};

namespace {

// The branch on the type is needed because std::conj of a real number returns a std::complex,
// which would not convert back to T.
template <typename T>
T conjugate(T x) {
    if constexpr (is_complex_v<T>)
        return std::conj(x);
    else
        return x;
}

// Runs a record's LAPACK call in the workspace that its creation sized.
template <class Record>
int run_with_workspace(Record& r) {
    return r.run(r.ws.work.data(), r.ws.lwork);
}

// Full SVD, A = U·S·Vᴴ, with S as an m × n matrix and the singular values also as a plain list in
// s. On success a null output is skipped, so a caller can ask for only some of the results.
template <class Work, typename T>
void svd(Work* given, const T* A, int m, int n, T* U, T* S, T* V, real_t<T>* s) {
    // An empty matrix returns before anything is written, so the outputs keep their old contents.
    if (m <= 0 || n <= 0) return;
    const int k = std::min(m, n);
    const auto fail = [&] {
        linalg::zero(U, count(m, m));
        linalg::zero(S, count(m, n));
        linalg::zero(V, count(n, n));
        linalg::zero(s, static_cast<std::size_t>(k));
    };
    // Checked before the LAPACK call because NaN or infinity can run through a decomposition
    // without a non-zero info to show for it.
    if (!linalg::all_finite(A, count(m, n))) return fail();
    linalg::WorkFor<Work> w(given, m, n);
    // The row-major A is transposed to give the column-major layout LAPACK reads; the copy also
    // shields the caller's A, since the call destroys its input.
    linalg::transpose(m, n, A, w->a.data());
    if (run_with_workspace(*w) != 0) return fail();

    if (U != nullptr) linalg::transpose(m, m, w->u.data(), U);
    // Only the diagonal is written, so the rest has to be cleared first. For m = 2 and n = 3, k is
    // 2 and the values land at indices 0 and 4 of the six.
    if (S != nullptr) {
        linalg::zero(S, count(m, n));
        for (int i = 0; i < k; ++i) S[count(i, n) + i] = T(w->s[i]);
    }
    // Vᴴ in column-major order is V (conjugated) in row-major order.
    if (V != nullptr)
        for (std::size_t i = 0; i < count(n, n); ++i) V[i] = conjugate(w->vt[i]);
    // The values are in descending order, as LAPACK returns them, and there are exactly k of them.
    if (s != nullptr) std::copy(w->s.begin(), w->s.end(), s);
}

// c = a·b for row-major operands, a being m × k and b k × n, with a factor of 1 and nothing kept
// of the old c. The type picks the matching product at compile time; the last branch takes the
// complex doubles.
template <typename T>
void multiply_packed(int m, int n, int k, const T* a, int lda, const T* b, int ldb, T* c, int ldc) {
    if constexpr (std::is_same_v<T, float>)
        mat_mul_f32(mat_op::none, mat_op::none, m, n, k, 1.0f, a, lda, b, ldb, 0.0f, c, ldc);
    else if constexpr (std::is_same_v<T, double>)
        mat_mul_f64(mat_op::none, mat_op::none, m, n, k, 1.0, a, lda, b, ldb, 0.0, c, ldc);
    else if constexpr (std::is_same_v<T, c32>)
        mat_mul_c32(mat_op::none, mat_op::none, m, n, k, c32(1), a, lda, b, ldb, c32(0), c, ldc);
    else
        mat_mul_c64(mat_op::none, mat_op::none, m, n, k, c64(1), a, lda, b, ldb, c64(0), c, ldc);
}

// Singular values above this enter the pseudo-inverse inverted; those at or below it enter as they are.
template <typename T>
constexpr real_t<T> kPinvThreshold = std::is_same_v<T, double> ? 1e-9 : real_t<T>(1e-5);

// out = V·Σ⁺·Uᴴ. LAPACK's column-major Vᴴ (k × n) read row-major is conj(V) (n × k), and its column-major
// U (m × k) read row-major is Uᵀ (k × m). With both conjugated (a no-op for reals), their plain product
// is the pseudo-inverse, with no transposing copy.
template <class Work, typename T>
void pinv(Work* given, const T* A, int m, int n, T* out) {
    if (m <= 0 || n <= 0) return;
    // The result is n × m, which has as many elements as the m × n input, so the same count clears
    // it.
    if (!linalg::all_finite(A, count(m, n))) return linalg::zero(out, count(m, n));
    linalg::WorkFor<Work> w(given, m, n);
    linalg::transpose(m, n, A, w->a.data());
    if (run_with_workspace(*w) != 0) return linalg::zero(out, count(m, n));

    const int k = w->k;
    for (int i = 0; i < k; ++i) {
        const real_t<T> value = w->s[i];
        // With the threshold of 1e-5, a singular value of 0.5 gives the factor 2, while 1e-6 stays
        // 1e-6 and adds next to nothing instead of being blown up to a million. A value of exactly
        // 0 gives the factor 0, so no division by zero can occur.
        const real_t<T> factor = value > kPinvThreshold<T> ? real_t<T>(1) / value : value;
        // Column i of the column-major U starts i·m elements in. Scaling the columns here applies
        // Σ⁺ to the product, and as the factor is real, the conjugation that follows does not
        // affect it.
        T* column = w->u.data() + count(i, m);
        for (int j = 0; j < m; ++j) column[j] *= factor;
    }
    if constexpr (is_complex_v<T>) {
        // Conjugating in place is possible because the next run writes both buffers afresh.
        for (auto& x : w->vt) x = std::conj(x);
        for (auto& x : w->u) x = std::conj(x);
    }
    // The shapes are (n × k)·(k × m). For a 5 × 3 matrix that is 3 × 3 times 3 × 5, which gives
    // the 3 × 5 result; rows of vt are k long and rows of u are m long, hence the leading
    // dimensions.
    multiply_packed(n, m, k, w->vt.data(), k, w->u.data(), m, out, m);
}

// Eigenvectors go to the columns of V, eigenvalues to the diagonal of D and to the list w_out,
// ascending unless sort_descending is non-zero. Null outputs are skipped when the results are
// copied.
template <class Work, typename T>
void eig_symmetric(Work* given, const T* A, int n, int sort_descending, T* V, T* D, real_t<T>* w_out) {
    if (n <= 0) return;
    // Cleared before any check, since only the diagonal is filled later and an early return then
    // leaves D at zero.
    linalg::zero(D, count(n, n));
    if (!linalg::all_finite(A, count(n, n))) return linalg::zero(V, count(n, n));
    linalg::WorkFor<Work> w(given, n);
    // After the transpose, LAPACK's upper triangle is the upper triangle of A itself. The lower
    // one takes part in the finiteness check but does not influence the result.
    linalg::transpose(n, n, A, w->a.data());
    if (run_with_workspace(*w) != 0) return linalg::zero(V, count(n, n));

    // Maps an output position to LAPACK's ascending order: with n = 3 and descending order,
    // outputs 0, 1, 2 come from 2, 1, 0. Vectors and values both go through it, which keeps each
    // pair together.
    const auto source = [&](int j) { return sort_descending != 0 ? n - 1 - j : j; };
    // Transposes and reorders in one pass. With n = 3 and descending order, row 1, column 0 of V
    // is element 1 of LAPACK's last vector, at a[2·3 + 1] = a[7].
    if (V != nullptr)
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) V[count(i, n) + j] = w->a[count(source(j), n) + i];
    for (int j = 0; j < n; ++j) {
        const real_t<T> lambda = w->w[source(j)];
        if (D != nullptr) D[count(j, n) + j] = T(lambda);
        if (w_out != nullptr) w_out[j] = lambda;
    }
}

// Unlike eig_symmetric this applies no sorting: the eigenvalues stay in the order LAPACK gives
// them, and column j of VL and VR goes with entry j of D and w_out.
template <class Work, typename T>
void eig_general(Work* given, const T* A, int n, T* VL, T* VR, T* D, T* w_out) {
    if (n <= 0) return;
    linalg::zero(D, count(n, n));
    // D is not cleared here because that has already happened above.
    const auto fail = [&] {
        linalg::zero(VL, count(n, n));
        linalg::zero(VR, count(n, n));
        linalg::zero(w_out, static_cast<std::size_t>(n));
    };
    if (!linalg::all_finite(A, count(n, n))) return fail();
    linalg::WorkFor<Work> w(given, n);
    linalg::transpose(n, n, A, w->a.data());
    if (run_with_workspace(*w) != 0) return fail();

    if (VL != nullptr) linalg::transpose(n, n, w->vl.data(), VL);
    if (VR != nullptr) linalg::transpose(n, n, w->vr.data(), VR);
    for (int i = 0; i < n; ++i) {
        if (D != nullptr) D[count(i, n) + i] = w->w[i];
        if (w_out != nullptr) w_out[i] = w->w[i];
    }
}

// Solves A·v = λ·B·v. Eigenvalues are returned only on the diagonal of D, in LAPACK's order, with
// the matching vectors in the columns of VL and VR.
template <class Work, typename T>
void eig_generalised(Work* given, const T* A, const T* B, int n, T* VL, T* VR, T* D) {
    if (n <= 0) return;
    linalg::zero(D, count(n, n));
    const auto fail = [&] {
        linalg::zero(VL, count(n, n));
        linalg::zero(VR, count(n, n));
    };
    // Both matrices have to be finite; one bad element in either zeroes all outputs.
    if (!linalg::all_finite(A, count(n, n)) || !linalg::all_finite(B, count(n, n))) return fail();
    linalg::WorkFor<Work> w(given, n);
    linalg::transpose(n, n, A, w->a.data());
    linalg::transpose(n, n, B, w->b.data());
    if (run_with_workspace(*w) != 0) return fail();

    if (VL != nullptr) linalg::transpose(n, n, w->vl.data(), VL);
    if (VR != nullptr) linalg::transpose(n, n, w->vr.data(), VR);
    // LAPACK keeps numerator and denominator apart because beta can be 0 when B is singular; what
    // D holds for such an eigenvalue is decided by cplx_div.
    if (D != nullptr)
        for (int i = 0; i < n; ++i) D[count(i, n) + i] = cplx_div(w->alpha[i], w->beta[i]);
}

}  // namespace

// The template arguments follow from the record pointer and the element type of A, so each public
// function only has to name its types.
void linalg_svd_f32(linalg_svd_f32_work* work, const float* A, int m, int n, float* U, float* S, float* V, float* s) {
    svd(work, A, m, n, U, S, V, s);
}
void linalg_svd_c32(linalg_svd_c32_work* work, const c32* A, int m, int n, c32* U, c32* S, c32* V, float* s) {
    svd(work, A, m, n, U, S, V, s);
}
// The dimensions given here are the ones the record's fits compares against, so a record serves
// matrices of exactly this shape; 4 × 3 and 3 × 4 need two.
void linalg_svd_f32_create(linalg_svd_f32_work** work, int m, int n) {
    linalg::create(work, m, n);
}
void linalg_svd_c32_create(linalg_svd_c32_work** work, int m, int n) {
    linalg::create(work, m, n);
}
void linalg_svd_f32_destroy(linalg_svd_f32_work** work) {
    linalg::destroy(work);
}
void linalg_svd_c32_destroy(linalg_svd_c32_work** work) {
    linalg::destroy(work);
}

void linalg_pinv_f32(linalg_pinv_f32_work* work, const float* A, int m, int n, float* out) {
    pinv(work, A, m, n, out);
}
void linalg_pinv_f64(linalg_pinv_f64_work* work, const double* A, int m, int n, double* out) {
    pinv(work, A, m, n, out);
}
void linalg_pinv_c32(linalg_pinv_c32_work* work, const c32* A, int m, int n, c32* out) {
    pinv(work, A, m, n, out);
}
void linalg_pinv_c64(linalg_pinv_c64_work* work, const c64* A, int m, int n, c64* out) {
    pinv(work, A, m, n, out);
}
void linalg_pinv_f32_create(linalg_pinv_f32_work** work, int m, int n) {
    linalg::create(work, m, n);
}
void linalg_pinv_f64_create(linalg_pinv_f64_work** work, int m, int n) {
    linalg::create(work, m, n);
}
void linalg_pinv_c32_create(linalg_pinv_c32_work** work, int m, int n) {
    linalg::create(work, m, n);
}
void linalg_pinv_c64_create(linalg_pinv_c64_work** work, int m, int n) {
    linalg::create(work, m, n);
}
void linalg_pinv_f32_destroy(linalg_pinv_f32_work** work) {
    linalg::destroy(work);
}
void linalg_pinv_f64_destroy(linalg_pinv_f64_work** work) {
    linalg::destroy(work);
}
void linalg_pinv_c32_destroy(linalg_pinv_c32_work** work) {
    linalg::destroy(work);
}
void linalg_pinv_c64_destroy(linalg_pinv_c64_work** work) {
    linalg::destroy(work);
}

void linalg_eig_sym_f32(linalg_eig_sym_f32_work* work, const float* A, int n, int sort_descending, float* V, float* D,
                        float* w) {
    eig_symmetric(work, A, n, sort_descending, V, D, w);
}
void linalg_eig_herm_c32(linalg_eig_herm_c32_work* work, const c32* A, int n, int sort_descending, c32* V, c32* D,
                         float* w) {
    eig_symmetric(work, A, n, sort_descending, V, D, w);
}
// Takes no record: the matrix copy and the workspace are allocated on every call. Without vectors
// to compute, the eigenvalues come out ascending, and the copy is needed because LAPACK destroys
// its input.
void linalg_eigvals_sym_f32(const float* A, int n, float* w) {
    if (n <= 0) return;
    if (!linalg::all_finite(A, count(n, n))) return linalg::zero(w, static_cast<std::size_t>(n));
    // Row-major upper is column-major lower: no transpose needed.
    std::vector<float> a(A, A + count(n, n));
    // The first call is a workspace query: it puts the best length into optimal and leaves the
    // matrix copy intact for the second call.
    float optimal = 0.0f;
    if (lapack::syev_values_lower(n, a.data(), n, w, &optimal, -1) != 0)
        return linalg::zero(w, static_cast<std::size_t>(n));
    std::vector<float> work(std::max(1, static_cast<int>(optimal)));
    // A failed iteration can leave partial values in w, so they are replaced with zeros.
    if (lapack::syev_values_lower(n, a.data(), n, w, work.data(), static_cast<int>(work.size())) != 0)
        linalg::zero(w, static_cast<std::size_t>(n));
}
void linalg_eig_sym_f32_create(linalg_eig_sym_f32_work** work, int n) {
    linalg::create(work, n);
}
void linalg_eig_herm_c32_create(linalg_eig_herm_c32_work** work, int n) {
    linalg::create(work, n);
}
void linalg_eig_sym_f32_destroy(linalg_eig_sym_f32_work** work) {
    linalg::destroy(work);
}
void linalg_eig_herm_c32_destroy(linalg_eig_herm_c32_work** work) {
    linalg::destroy(work);
}

void linalg_eig_c32(linalg_eig_c32_work* work, const c32* A, int n, c32* VL, c32* VR, c32* D, c32* w) {
    eig_general(work, A, n, VL, VR, D, w);
}
void linalg_eig_c64(linalg_eig_c64_work* work, const c64* A, int n, c64* VL, c64* VR, c64* D, c64* w) {
    eig_general(work, A, n, VL, VR, D, w);
}
void linalg_eig_c32_create(linalg_eig_c32_work** work, int n) {
    linalg::create(work, n);
}
void linalg_eig_c64_create(linalg_eig_c64_work** work, int n) {
    linalg::create(work, n);
}
void linalg_eig_c32_destroy(linalg_eig_c32_work** work) {
    linalg::destroy(work);
}
void linalg_eig_c64_destroy(linalg_eig_c64_work** work) {
    linalg::destroy(work);
}

void linalg_geneig_c32(linalg_geneig_c32_work* work, const c32* A, const c32* B, int n, c32* VL, c32* VR, c32* D) {
    eig_generalised(work, A, B, n, VL, VR, D);
}
void linalg_geneig_c64(linalg_geneig_c64_work* work, const c64* A, const c64* B, int n, c64* VL, c64* VR, c64* D) {
    eig_generalised(work, A, B, n, VL, VR, D);
}
void linalg_geneig_c32_create(linalg_geneig_c32_work** work, int n) {
    linalg::create(work, n);
}
void linalg_geneig_c64_create(linalg_geneig_c64_work** work, int n) {
    linalg::create(work, n);
}
void linalg_geneig_c32_destroy(linalg_geneig_c32_work** work) {
    linalg::destroy(work);
}
void linalg_geneig_c64_destroy(linalg_geneig_c64_work** work) {
    linalg::destroy(work);
}

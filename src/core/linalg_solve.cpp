/*
 * Solves linear systems and computes inverses, Cholesky factors, determinants, the Frobenius norm
 * and the matrix exponential for row-major matrices by driving column-major LAPACK routines. In
 * the LAPACK-backed paths the input is checked for NaN and infinity, copied into the buffers of a
 * work record (the caller's or one made for the call), factorised there in place, and written out
 * last, which is why an output array may also be an input. The public functions are thin typed
 * wrappers over the templates and helpers in the unnamed namespace. The exponential combines
 * several of these pieces: it sizes its scaling with the norm and gets its Padé quotient from the
 * f32 solve.
 */
#include "core/linalg_solve.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/lapack_services.h"
#include "core/linalg_support.h"
#include "core/matmul.h"
#include "core/simd/kernels.h"

using linalg::count;

namespace {

// Buffers for one LU solve: gesv overwrites a with the factors and b with the solution, so both
// are refilled on every call and nothing carries over between calls.
template <typename T>
struct SolveRecord {
    int n, nrhs;
    std::vector<int> pivots;
    std::vector<T> a, b;
    SolveRecord(int order, int rhs)
        : n(order), nrhs(rhs), pivots(order), a(count(order, order)), b(count(order, rhs)) {}
    // The match is exact, not "large enough": the leading dimension passed to LAPACK is the call's
    // n, and a record made for a larger order is not reused for a smaller one.
    bool fits(int order, int rhs) const { return n == order && nrhs == rhs; }
};

// Same as the LU record but without pivots, since a Cholesky factorisation of a positive-definite
// matrix swaps no rows.
template <typename T>
struct PosdefRecord {
    int n, nrhs;
    std::vector<T> a, b;
    PosdefRecord(int order, int rhs) : n(order), nrhs(rhs), a(count(order, order)), b(count(order, rhs)) {}
    bool fits(int order, int rhs) const { return n == order && nrhs == rhs; }
};

template <typename T>
struct InverseRecord {
    int n;
    // Filled by getrf and read back by getri, which needs the same row swaps to undo them in the
    // inverse.
    std::vector<int> pivots;
    // work is getri's scratch space. LAPACK demands at least max(1, n) entries; n·n meets that for
    // n ≥ 1, and the lower bound of 1 covers a record of order 0.
    std::vector<T> work, a;
    explicit InverseRecord(int order)
        : n(order), pivots(order), work(std::max<std::size_t>(1, count(order, order))), a(count(order, order)) {}
    bool fits(int order) const { return n == order; }
};

template <typename T>
struct CholeskyRecord {
    int n;
    std::vector<T> a;
    explicit CholeskyRecord(int order) : n(order), a(count(order, order)) {}
    bool fits(int order) const { return n == order; }
};

struct LuDeterminantRecord {
    int n;
    std::vector<int> pivots;
    std::vector<float> a;
    explicit LuDeterminantRecord(int order) : n(order), pivots(order), a(count(order, order)) {}
    bool fits(int order) const { return n == order; }
};

// QR form: the workspace is sized by a query when the record is made, so calls with it never allocate.
struct QrDeterminantRecord {
    // Length of work as LAPACK is told it; grow changes the two together, so they must not be set
    // separately.
    int lwork = 0;
    int n;
    std::vector<double> a, tau, work;
    explicit QrDeterminantRecord(int order) : n(order), a(count(order, order)), tau(order) {
        double optimal = 0.0;
        // A workspace length of -1 makes geqrf a pure query: it stores the best length in optimal
        // and factorises nothing, so the unfilled a does not matter here.
        lapack::geqrf(n, n, a.data(), std::max(1, n), tau.data(), &optimal, -1);
        grow(linalg::queried_size(optimal));
    }
    void grow(int size) {
        // The workspace only ever gets larger, so a repeated query that asks for no more than
        // before costs no allocation.
        if (size <= lwork) return;
        work.resize(static_cast<std::size_t>(size));
        lwork = size;
    }
    bool fits(int order) const { return n == order; }
};

}  // namespace

// The header declares the work records as opaque global structs. Each one is defined here by
// deriving from the matching template, which gives it a distinct type while the inherited
// constructor and fits let the shared helpers treat them alike.
struct linalg_solve_f32_work : SolveRecord<float> {
    using SolveRecord::SolveRecord;
};
struct linalg_solve_f64_work : SolveRecord<double> {
    using SolveRecord::SolveRecord;
};
struct linalg_solve_c32_work : SolveRecord<c32> {
    using SolveRecord::SolveRecord;
};
struct linalg_solve_c64_work : SolveRecord<c64> {
    using SolveRecord::SolveRecord;
};
struct linalg_solve_posdef_f32_work : PosdefRecord<float> {
    using PosdefRecord::PosdefRecord;
};
struct linalg_solve_posdef_c32_work : PosdefRecord<c32> {
    using PosdefRecord::PosdefRecord;
};
struct linalg_inv_f32_work : InverseRecord<float> {
    using InverseRecord::InverseRecord;
};
struct linalg_inv_f64_work : InverseRecord<double> {
    using InverseRecord::InverseRecord;
};
struct linalg_inv_c32_work : InverseRecord<c32> {
    using InverseRecord::InverseRecord;
};
struct linalg_chol_f32_work : CholeskyRecord<float> {
    using CholeskyRecord::CholeskyRecord;
};
struct linalg_chol_c32_work : CholeskyRecord<c32> {
    using CholeskyRecord::CholeskyRecord;
};
struct linalg_det_f32_work : LuDeterminantRecord {
    using LuDeterminantRecord::LuDeterminantRecord;
};
// The f64 determinant record differs from the f32 one in kind, not just in precision: it holds
// reflector scales and a workspace for QR where the other holds LU pivots.
struct linalg_det_f64_work : QrDeterminantRecord {
    using QrDeterminantRecord::QrDeterminantRecord;
};

namespace {

// Transposes A and B into column-major order, lets gesv solve in place, and transposes the
// solution back. X is first written after both inputs have been copied.
template <class Work, typename T>
void solve(Work* given, const T* A, int n, const T* B, int nrhs, T* X) {
    // An empty or negative shape writes nothing at all, whereas the failures below fill X with
    // zeros.
    if (n <= 0 || nrhs <= 0) return;
    if (!linalg::all_finite(A, count(n, n)) || !linalg::all_finite(B, count(n, nrhs)))
        return linalg::zero(X, count(n, nrhs));
    linalg::WorkFor<Work> w(given, n, nrhs);
    linalg::transpose(n, n, A, w->a.data());
    linalg::transpose(n, nrhs, B, w->b.data());
    // A nonzero result includes an exactly zero pivot. A matrix that is merely close to singular
    // still returns 0, and its inaccurate solution is passed on.
    if (lapack::gesv(n, nrhs, w->a.data(), n, w->pivots.data(), w->b.data(), n) != 0)
        return linalg::zero(X, count(n, nrhs));
    // The n × nrhs column-major solution is read as an nrhs × n row-major matrix, hence the
    // swapped dimensions. With n = 3 and nrhs = 2, element (0, 1) lies at b[3] and lands in X[1].
    linalg::transpose(nrhs, n, w->b.data(), X);
}

// Row-major arrays read as column-major are the transposes: solving Bᵀ·Y = Aᵀ gives Y = (A·B⁻¹)ᵀ in
// column-major order, which is A·B⁻¹ in row-major order.
void solve_right(linalg_solve_f32_work* given, const float* A, int n, const float* B, int nrhs, float* X) {
    if (n <= 0 || nrhs <= 0) return;
    // Squareness is tested before the copies because both buffers are filled with n·n entries, and
    // b has room for only n·nrhs.
    if (n != nrhs || !linalg::all_finite(A, count(n, n)) || !linalg::all_finite(B, count(n, nrhs)))
        return linalg::zero(X, count(n, nrhs));
    linalg::WorkFor<linalg_solve_f32_work> w(given, n, nrhs);
    std::copy_n(A, count(n, n), w->a.data());
    std::copy_n(B, count(n, n), w->b.data());
    // The roles are swapped against solve: B is the matrix being factorised and A supplies the
    // right-hand sides, so the answer appears in a. For A = [1 2; 3 4] and B = diag(2, 4), X is
    // [0.5 0.5; 1.5 1].
    if (lapack::gesv(n, n, w->b.data(), n, w->pivots.data(), w->a.data(), n) != 0) return linalg::zero(X, count(n, n));
    std::copy_n(w->a.data(), count(n, n), X);
}

template <class Work, typename T>
void solve_posdef(Work* given, const T* A, int n, const T* B, int nrhs, T* X) {
    if (n <= 0 || nrhs <= 0) return;
    // The finiteness test covers the whole of A, so a NaN below the diagonal also gives a zero X
    // although the factorisation reads only the upper triangle.
    if (!linalg::all_finite(A, count(n, n)) || !linalg::all_finite(B, count(n, nrhs)))
        return linalg::zero(X, count(n, nrhs));
    linalg::WorkFor<Work> w(given, n, nrhs);
    // For a symmetric matrix this copy may look redundant, but it keeps A's upper triangle as
    // LAPACK's upper triangle. A straight copy would make posv_upper read A's lower triangle
    // instead.
    linalg::transpose(n, n, A, w->a.data());
    linalg::transpose(n, nrhs, B, w->b.data());
    if (lapack::posv_upper(n, nrhs, w->a.data(), n, w->b.data(), n) != 0) return linalg::zero(X, count(n, nrhs));
    linalg::transpose(nrhs, n, w->b.data(), X);
}

// Inverts through the LU factors: getrf factorises the copy in a, then getri turns those factors
// into the inverse in the same buffer.
template <class Work, typename T>
void invert(Work* given, const T* A, T* out, int n) {
    if (n <= 0) return;
    if (!linalg::all_finite(A, count(n, n))) return linalg::zero(out, count(n, n));
    linalg::WorkFor<Work> w(given, n);
    linalg::transpose(n, n, A, w->a.data());
    const int factor_info = lapack::getrf(n, n, w->a.data(), n, w->pivots.data());
    const int lwork = static_cast<int>(w->work.size());
    // The short circuit matters: getri must not run on factors that getrf reported as singular.
    if (factor_info != 0 || lapack::getri(n, w->a.data(), n, w->pivots.data(), w->work.data(), lwork) != 0)
        return linalg::zero(out, count(n, n));
    linalg::transpose(n, n, w->a.data(), out);
}

template <class Work, typename T>
void cholesky(Work* given, const T* A, int n, T* out) {
    if (n <= 0) return;
    if (!linalg::all_finite(A, count(n, n))) return linalg::zero(out, count(n, n));
    linalg::WorkFor<Work> w(given, n);
    linalg::transpose(n, n, A, w->a.data());
    if (lapack::potrf_upper(n, w->a.data(), n) != 0) return linalg::zero(out, count(n, n));
    // R(i, j) sits at a[j·n + i] in column-major order. The factorisation leaves the other
    // triangle holding entries of A, so zeros are written there explicitly. A = [4 2; 2 5] gives
    // out = [2 1; 0 2].
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) out[count(i, n) + j] = j >= i ? w->a[count(j, n) + i] : T(0);
}

// Cofactor expansions of orders 2 to 4, along the first row.
template <typename T>
T det2(T a00, T a01, T a10, T a11) {
    return a00 * a11 - a01 * a10;
}

// ld is the distance between the starts of consecutive rows in a.
template <typename T>
T det3(const T* a, int ld) {
    const auto at = [&](int i, int j) { return a[i * ld + j]; };
    return at(0, 0) * det2(at(1, 1), at(1, 2), at(2, 1), at(2, 2)) -
           at(0, 1) * det2(at(1, 0), at(1, 2), at(2, 0), at(2, 2)) +
           at(0, 2) * det2(at(1, 0), at(1, 1), at(2, 0), at(2, 1));
}

// Expands along the first row: for each column, the 3 × 3 minor is packed without row 0 and that
// column, and its determinant is added with alternating sign.
template <typename T>
T det4(const T* a) {
    T total = 0;
    T minor[9];
    for (int col = 0; col < 4; ++col) {
        // mj advances only for the columns kept, so for col = 1 the source columns 0, 2 and 3 go
        // to minor columns 0, 1 and 2.
        for (int i = 1; i < 4; ++i)
            for (int j = 0, mj = 0; j < 4; ++j)
                if (j != col) minor[(i - 1) * 3 + mj++] = a[i * 4 + j];
        const T cofactor = det3(minor, 3);
        total += (col % 2 == 0 ? a[col] : -a[col]) * cofactor;
    }
    return total;
}

// The closed forms for orders 2 to 4; false for other orders.
template <typename T>
bool closed_form_det(const T* A, int n, T& det) {
    switch (n) {
        case 2:
            det = det2(A[0], A[1], A[2], A[3]);
            return true;
        case 3:
            det = det3(A, 3);
            return true;
        case 4:
            det = det4(A);
            return true;
        // Orders 0 and 1 also end up in the factorisations: order 0 leaves the running product at
        // 1, and order 1 yields the single entry. det is untouched here.
        default:
            return false;
    }
}

// The determinant is the product of U's diagonal, with the sign corrected for the row swaps; L has
// a unit diagonal and contributes nothing.
float lu_det(linalg_det_f32_work* given, const float* A, int n) {
    linalg::WorkFor<linalg_det_f32_work> w(given, n);
    linalg::transpose(n, n, A, w->a.data());
    // An exactly zero pivot makes getrf return nonzero, and 0 is then the right determinant. The
    // leading dimension must be at least 1 even for order 0.
    if (lapack::getrf(n, n, w->a.data(), std::max(1, n), w->pivots.data()) != 0) return 0.0f;
    float det = 1.0f;
    for (int i = 0; i < n; ++i) {
        det *= w->a[count(i, n) + i];
        // Pivots are 1-based, and an entry equal to its own position means no swap. Pivots {3, 2,
        // 5, 4, 5} hold two swaps, at i = 0 and i = 2, so the sign ends up unchanged.
        if (w->pivots[i] != i + 1) det = -det;  // every row swap flips the sign
    }
    return det;
}

// det(A) = det(Q)·det(R), and Q is the product of the reflectors H_i = I − tau_i·v·vᵀ: each with tau_i ≠ 0
// is a reflection (det −1), each with tau_i = 0 is the identity. So the sign counts the reflections that
// the factorisation actually applied, which the parity of n does not tell.
double qr_det(linalg_det_f64_work* given, const double* A, int n) {
    linalg::WorkFor<linalg_det_f64_work> w(given, n);
    linalg::transpose(n, n, A, w->a.data());
    double optimal = 0.0;
    // The query is repeated on each call, and grow enlarges the workspace only if the answer
    // exceeds what the record already has.
    lapack::geqrf(n, n, w->a.data(), std::max(1, n), w->tau.data(), &optimal, -1);
    w->grow(linalg::queried_size(optimal));
    if (lapack::geqrf(n, n, w->a.data(), std::max(1, n), w->tau.data(), w->work.data(), w->lwork) != 0) return 0.0;
    double det = 1.0;
    for (int i = 0; i < n; ++i) {
        // R's diagonal is at i·n + i in either storage order; the reflector vectors stored below
        // it are not needed.
        det *= w->a[count(i, n) + i];
        if (w->tau[i] != 0.0) det = -det;
    }
    return det;
}

// Padé [3/3] with scaling and squaring: with B = A/2^s and X_k = (B/2)^k, the approximant of exp(B) − I
// is D⁻¹·N, N = 2·(X1 + X3/15), D = I − X1 + 0.4·X2 − X3/15; then (W + I)² − I = 2·W + W·W undoes the
// scaling one halving at a time.
void expm(const float* A, int n, int flag, float* out) {
    constexpr float kThetaScale = 1.8775463e-4f;
    constexpr float kOneFifteenth = 0.06666667f;
    constexpr int kMostSquarings = 64;
    const std::size_t size = count(n, n);
    if (!linalg::all_finite(A, size)) return linalg::zero(out, size);

    const auto product = [n](const float* x, const float* y, float* z) {
        mat_mul_f32(mat_op::none, mat_op::none, n, n, n, 1.0f, x, n, y, n, 0.0f, z, n);
    };
    std::vector<float> a2(size), a3(size), a6(size), a7(size);
    // A⁷ takes four products, by way of A³·A³, and A² and A³ are used again below for X2 and X3.
    product(A, A, a2.data());
    product(a2.data(), A, a3.data());
    product(a3.data(), a3.data(), a6.data());
    product(a6.data(), A, a7.data());

    const float norm_a = linalg_frobenius_norm_f32(A, n, n);
    const float norm_a7 = linalg_frobenius_norm_f32(a7.data(), n, n);
    // Picks the number of halvings from the size of A⁷, relative to the norm of A when that is
    // below 1. For the 1 × 1 matrix [1] it is log2(1 / 1.8775463e-4) / 6 − 1 ≈ 1.06, so two
    // squarings. If A⁷ vanishes but A does not, the logarithm is minus infinity and the clamp
    // gives 0.
    const double exponent = std::log2(norm_a7 / (std::min(1.0f, norm_a) * kThetaScale)) / 6.0 - 1.0;
    // NaN only for the zero matrix (0/0), which needs no squaring; a norm that overflowed needs the most.
    const int squarings =
        std::isnan(exponent) ? 0 : static_cast<int>(std::clamp(std::ceil(exponent), 0.0, double{kMostSquarings}));
    // c joins the scaling 1/2^s with the extra half in X1 = B/2, so two squarings give c = 0.125.
    const float c = std::ldexp(0.5f, -squarings);

    std::vector<float> x1(A, A + size), x2 = a2, x3 = a3;
    const float c2 = c * c, c3 = c2 * c;
    simd::scale(x1.data(), c, x1.data(), size);
    simd::scale(x2.data(), c2, x2.data(), size);
    simd::scale(x3.data(), c3, x3.data(), size);

    std::vector<float> numerator(size), denominator(size);
    for (std::size_t i = 0; i < size; ++i) {
        numerator[i] = 2.0f * (x1[i] + x3[i] * kOneFifteenth);
        denominator[i] = -x1[i] + 0.4f * x2[i] - x3[i] * kOneFifteenth;
    }
    for (int i = 0; i < n; ++i) denominator[count(i, n) + i] += 1.0f;

    std::vector<float> w(size), square(size);
    // Solves D·W = N rather than forming D⁻¹. W then approximates exp(B) − I.
    linalg_solve_f32(nullptr, denominator.data(), n, numerator.data(), n, w.data());
    for (int s = 0; s < squarings; ++s) {
        // The product goes to a separate buffer because w is still needed, both as its operand and
        // in the update that follows.
        product(w.data(), w.data(), square.data());
        for (std::size_t i = 0; i < size; ++i) w[i] = 2.0f * w[i] + square[i];
    }
    std::copy(w.begin(), w.end(), out);
    if (flag == 0)
        for (int i = 0; i < n; ++i) out[count(i, n) + i] += 1.0f;
}

}  // namespace

void linalg_solve_f32(linalg_solve_f32_work* work, const float* A, int n, const float* B, int nrhs, float* X) {
    solve(work, A, n, B, nrhs, X);
}
void linalg_solve_f64(linalg_solve_f64_work* work, const double* A, int n, const double* B, int nrhs, double* X) {
    solve(work, A, n, B, nrhs, X);
}
void linalg_solve_c32(linalg_solve_c32_work* work, const c32* A, int n, const c32* B, int nrhs, c32* X) {
    solve(work, A, n, B, nrhs, X);
}
void linalg_solve_c64(linalg_solve_c64_work* work, const c64* A, int n, const c64* B, int nrhs, c64* X) {
    solve(work, A, n, B, nrhs, X);
}
// Because solve_right needs nrhs = n, a record passed here is used only if it was created with
// both sizes equal to n.
void linalg_solve_f32_untransposed(linalg_solve_f32_work* work, const float* A, int n, const float* B, int nrhs,
                                   float* X) {
    solve_right(work, A, n, B, nrhs, X);
}
void linalg_solve_f32_create(linalg_solve_f32_work** work, int n, int nrhs) {
    linalg::create(work, n, nrhs);
}
void linalg_solve_f64_create(linalg_solve_f64_work** work, int n, int nrhs) {
    linalg::create(work, n, nrhs);
}
void linalg_solve_c32_create(linalg_solve_c32_work** work, int n, int nrhs) {
    linalg::create(work, n, nrhs);
}
void linalg_solve_c64_create(linalg_solve_c64_work** work, int n, int nrhs) {
    linalg::create(work, n, nrhs);
}
void linalg_solve_f32_destroy(linalg_solve_f32_work** work) {
    linalg::destroy(work);
}
void linalg_solve_f64_destroy(linalg_solve_f64_work** work) {
    linalg::destroy(work);
}
void linalg_solve_c32_destroy(linalg_solve_c32_work** work) {
    linalg::destroy(work);
}
void linalg_solve_c64_destroy(linalg_solve_c64_work** work) {
    linalg::destroy(work);
}

void linalg_solve_posdef_f32(linalg_solve_posdef_f32_work* work, const float* A, int n, const float* B, int nrhs,
                             float* X) {
    solve_posdef(work, A, n, B, nrhs, X);
}
void linalg_solve_posdef_c32(linalg_solve_posdef_c32_work* work, const c32* A, int n, const c32* B, int nrhs, c32* X) {
    solve_posdef(work, A, n, B, nrhs, X);
}
void linalg_solve_posdef_f32_create(linalg_solve_posdef_f32_work** work, int n, int nrhs) {
    linalg::create(work, n, nrhs);
}
void linalg_solve_posdef_c32_create(linalg_solve_posdef_c32_work** work, int n, int nrhs) {
    linalg::create(work, n, nrhs);
}
void linalg_solve_posdef_f32_destroy(linalg_solve_posdef_f32_work** work) {
    linalg::destroy(work);
}
void linalg_solve_posdef_c32_destroy(linalg_solve_posdef_c32_work** work) {
    linalg::destroy(work);
}

void linalg_inv_f32(linalg_inv_f32_work* work, const float* A, float* out, int n) {
    invert(work, A, out, n);
}
void linalg_inv_f64(linalg_inv_f64_work* work, const double* A, double* out, int n) {
    invert(work, A, out, n);
}
void linalg_inv_c32(linalg_inv_c32_work* work, const c32* A, c32* out, int n) {
    invert(work, A, out, n);
}
void linalg_inv_f32_create(linalg_inv_f32_work** work, int n) {
    linalg::create(work, n);
}
void linalg_inv_f64_create(linalg_inv_f64_work** work, int n) {
    linalg::create(work, n);
}
void linalg_inv_c32_create(linalg_inv_c32_work** work, int n) {
    linalg::create(work, n);
}
void linalg_inv_f32_destroy(linalg_inv_f32_work** work) {
    linalg::destroy(work);
}
void linalg_inv_f64_destroy(linalg_inv_f64_work** work) {
    linalg::destroy(work);
}
void linalg_inv_c32_destroy(linalg_inv_c32_work** work) {
    linalg::destroy(work);
}

void linalg_chol_f32(linalg_chol_f32_work* work, const float* A, int n, float* out) {
    cholesky(work, A, n, out);
}
void linalg_chol_c32(linalg_chol_c32_work* work, const c32* A, int n, c32* out) {
    cholesky(work, A, n, out);
}
void linalg_chol_f32_create(linalg_chol_f32_work** work, int n) {
    linalg::create(work, n);
}
void linalg_chol_c32_create(linalg_chol_c32_work** work, int n) {
    linalg::create(work, n);
}
void linalg_chol_f32_destroy(linalg_chol_f32_work** work) {
    linalg::destroy(work);
}
void linalg_chol_c32_destroy(linalg_chol_c32_work** work) {
    linalg::destroy(work);
}

float linalg_det_f32(linalg_det_f32_work* work, const float* A, int n) {
    // The sign of n is checked first so that no element count is formed from a negative order.
    if (n < 0 || !linalg::all_finite(A, count(n, n))) return 0.0f;
    float det = 0.0f;
    return closed_form_det(A, n, det) ? det : lu_det(work, A, n);
}
double linalg_det_f64(linalg_det_f64_work* work, const double* A, int n) {
    if (n < 0 || !linalg::all_finite(A, count(n, n))) return 0.0;
    double det = 0.0;
    // A given record is touched only when the closed form declines the order.
    return closed_form_det(A, n, det) ? det : qr_det(work, A, n);
}
void linalg_det_f32_create(linalg_det_f32_work** work, int n) {
    linalg::create(work, n);
}
void linalg_det_f64_create(linalg_det_f64_work** work, int n) {
    linalg::create(work, n);
}
void linalg_det_f32_destroy(linalg_det_f32_work** work) {
    linalg::destroy(work);
}
void linalg_det_f64_destroy(linalg_det_f64_work** work) {
    linalg::destroy(work);
}

// trace(A·Aᵀ) is the sum over rows of each row's dot product with itself.
float linalg_frobenius_norm_f32(const float* A, int m, int n) {
    if (m <= 0 || n <= 0) return 0.0f;
    float trace = 0.0f;
    for (int i = 0; i < m; ++i) {
        const float* row = A + count(i, n);
        // The squares are summed without rescaling, so f32 entries around 1e20 already overflow
        // the sum to infinity.
        trace += simd::dot(row, row, static_cast<std::size_t>(n));
    }
    return std::sqrt(trace);
}

void linalg_expm_f32(const float* A, int n, int flag, float* out) {
    // For an order of zero or less, out is left unwritten.
    if (n > 0) expm(A, n, flag, out);
}

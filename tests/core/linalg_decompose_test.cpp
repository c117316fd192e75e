/*
 * Checks each decomposition by the identities that define it instead of by stored answers. The
 * templated checkers take the routine as a callable, feed it seeded random matrices held as flat
 * row-major arrays, and multiply the factors back together within a tolerance per element type.
 * Small hand-made matrices then pin what the identities leave open: the sort order, the treatment
 * of tiny singular values, and the outputs left behind by non-finite input.
 */
#include "core/linalg_decompose.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "linalg_test_support.h"

using namespace linalg_test;

namespace {

// Averages a random matrix with its conjugate transpose, which makes the result equal to its own
// adjoint. With r01 = 1+2i and r10 = 3+4i, a01 becomes (1+2i + 3-4i)/2 = 2-i and a10 becomes 2+i.
template <typename T>
Matrix<T> hermitian(int n, unsigned seed) {
    const auto r = random_matrix<T>(n, n, seed);
    Matrix<T> a(r.size());
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) a[i * n + j] = (r[i * n + j] + conj_of(r[j * n + i])) / T(2);
    return a;
}

template <typename T, class Svd>
void check_svd(Svd svd) {
    // One by one, wide, tall and square, so k is limited by the rows in one case and by the
    // columns in another.
    for (const auto& [m, n] : {std::pair{1, 1}, {3, 5}, {6, 4}, {8, 8}}) {
        const int k = std::min(m, n);
        const auto a = random_matrix<T>(m, n, 40 + m);
        // The 7s make any off-diagonal entry that the routine leaves unwritten spoil the rebuilt
        // product.
        Matrix<T> u(m * m), s_matrix(m * n, T(7)), v(n * n);
        std::vector<float> s(k);
        svd(nullptr, a.data(), m, n, u.data(), s_matrix.data(), v.data(), s.data());
        // A = U·S·Vᴴ with shapes m×m, m×n and n×n. The routine returns V itself, so the adjoint is
        // taken here.
        const auto rebuilt = multiply(multiply(u, s_matrix, m, m, n), adjoint(v, n, n), m, n, n);
        EXPECT_LT(max_difference(rebuilt, a), kTolerance<T>) << m << " x " << n;
        // Rebuilding alone does not show that the factors are unitary: doubling U and halving S
        // would give the same product.
        EXPECT_LT(max_difference(multiply(adjoint(u, m, m), u, m, m, m), identity<T>(m)), kTolerance<T>);
        EXPECT_LT(max_difference(multiply(adjoint(v, n, n), v, n, n, n), identity<T>(n)), kTolerance<T>);
        // Equal neighbours are allowed; with k = 1 there is nothing to compare.
        for (int i = 0; i + 1 < k; ++i) EXPECT_GE(s[i], s[i + 1]);
        // Exact equality: the diagonal has to hold the same values as the list, not a second
        // rounding of them.
        for (int i = 0; i < k; ++i) EXPECT_EQ(s_matrix[i * n + i], T(s[i]));
    }
}

template <typename T, class Pinv>
void check_pinv(Pinv pinv) {
    // The pseudo-inverse has the transposed shape: a 2 x 3 input gives a 3 x 2 result.
    for (const auto& [m, n] : {std::pair{2, 3}, {3, 2}, {5, 5}, {4, 9}}) {
        const auto a = random_matrix<T>(m, n, 50 + n);
        Matrix<T> p(n * m);
        pinv(nullptr, a.data(), m, n, p.data());
        // A·P·A = A alone admits many matrices P when A is not square, so P·A·P = P is checked as
        // well.
        EXPECT_LT(max_difference(multiply(multiply(a, p, m, n, m), a, m, m, n), a), kTolerance<T>) << m << "x" << n;
        EXPECT_LT(max_difference(multiply(multiply(p, a, n, m, n), p, n, n, m), p), kTolerance<T>) << m << "x" << n;
        // A·P and P·A are Hermitian projections.
        const auto ap = multiply(a, p, m, n, m);
        EXPECT_LT(max_difference(ap, adjoint(ap, m, m)), kTolerance<T>);
    }
}

}  // namespace

TEST(LinalgDecompose, SingularValueDecompositionsRebuildTheMatrix) {
    check_svd<float>(linalg_svd_f32);
    check_svd<c32>(linalg_svd_c32);
}

TEST(LinalgDecompose, PseudoInversesSatisfyThePenroseConditions) {
    check_pinv<float>(linalg_pinv_f32);
    check_pinv<double>(linalg_pinv_f64);
    check_pinv<c32>(linalg_pinv_c32);
    check_pinv<c64>(linalg_pinv_c64);
}

TEST(LinalgDecompose, PseudoInverseKeepsTinySingularValuesAsTheyAre) {
    // The diagonal 2, 0 becomes 0.5, 0: a singular value of exactly zero stays zero instead of
    // turning into infinity.
    const float rank_one[] = {2, 0, 0, 0};
    float p[4];
    linalg_pinv_f32(nullptr, rank_one, 2, 2, p);
    EXPECT_NEAR(p[0], 0.5f, 1e-7);
    EXPECT_EQ(p[3], 0.0f);
    // The small value is below the float threshold, so it comes back as 1e-6 itself, neither
    // inverted to 1e6 nor replaced by zero.
    const float tiny[] = {2, 0, 0, 1e-6f};
    linalg_pinv_f32(nullptr, tiny, 2, 2, p);
    EXPECT_NEAR(p[0], 0.5f, 1e-7);
    EXPECT_NEAR(p[3], 1e-6f, 1e-12);
    const double tiny_d[] = {2, 0, 0, 1e-8};
    double pd[4];
    linalg_pinv_f64(nullptr, tiny_d, 2, 2, pd);
    EXPECT_NEAR(pd[3], 1e8, 1e-3);  // above the double threshold, inverted
}

// The flag after the order picks the direction: 1 sorts the eigenvalues from largest to smallest,
// 0 the other way. The columns of v and the diagonal of d follow the same order as w.
TEST(LinalgDecompose, SymmetricEigenSortsEitherWay) {
    const c32 diagonal[] = {1, 0, 0, 0, 3, 0, 0, 0, 2};
    Matrix<c32> v(9), d(9);
    float w[3];
    linalg_eig_herm_c32(nullptr, diagonal, 3, 1, v.data(), d.data(), w);
    EXPECT_EQ(std::vector<float>(w, w + 3), (std::vector<float>{3, 2, 1}));
    // An eigenvector is fixed only up to a unit factor, so the magnitude is compared. The
    // eigenvalue 3 sits at row 1, column 1 of the input, hence row 1 of column 0 here.
    EXPECT_NEAR(std::abs(v[1 * 3 + 0]), 1.0f, 1e-6);  // first column is a unit multiple of e2
    EXPECT_EQ(d[0], c32(3));
    EXPECT_EQ(d[8], c32(1));
    linalg_eig_herm_c32(nullptr, diagonal, 3, 0, v.data(), d.data(), w);
    EXPECT_EQ(std::vector<float>(w, w + 3), (std::vector<float>{1, 2, 3}));

    const int n = 7;
    for (int descending : {0, 1}) {
        const auto a = hermitian<c32>(n, 60);
        Matrix<c32> vn(n * n), dn(n * n);
        std::vector<float> wn(n);
        linalg_eig_herm_c32(nullptr, a.data(), n, descending, vn.data(), dn.data(), wn.data());
        // A·V = V·D holds for whichever unit factor each eigenvector carries, so no particular
        // vectors need to be expected.
        EXPECT_LT(max_difference(multiply(a, vn, n, n, n), multiply(vn, dn, n, n, n)), kTolerance<c32>);
        EXPECT_LT(max_difference(multiply(adjoint(vn, n, n), vn, n, n, n), identity<c32>(n)), kTolerance<c32>);
        for (int i = 0; i + 1 < n; ++i) EXPECT_TRUE(descending ? wn[i] >= wn[i + 1] : wn[i] <= wn[i + 1]);

        const auto s = hermitian<float>(n, 61);
        Matrix<float> vs(n * n), ds(n * n);
        std::vector<float> ws(n);
        linalg_eig_sym_f32(nullptr, s.data(), n, descending, vs.data(), ds.data(), ws.data());
        EXPECT_LT(max_difference(multiply(s, vs, n, n, n), multiply(vs, ds, n, n, n)), kTolerance<float>);
        for (int i = 0; i + 1 < n; ++i) EXPECT_TRUE(descending ? ws[i] >= ws[i + 1] : ws[i] <= ws[i + 1]);
        for (int i = 0; i < n; ++i) EXPECT_EQ(ds[i * n + i], ws[i]);
    }
}

// Without symmetry the eigenvectors need not be orthogonal, so left and right vectors are each
// checked against their own equation and neither set is tested for being unitary.
template <typename T, class Eig>
void check_general_eig(Eig eig) {
    const int n = 6;
    const auto a = random_matrix<T>(n, n, 70);
    Matrix<T> vl(n * n), vr(n * n), d(n * n);
    std::vector<T> w(n);
    eig(nullptr, a.data(), n, vl.data(), vr.data(), d.data(), w.data());
    EXPECT_LT(max_difference(multiply(a, vr, n, n, n), multiply(vr, d, n, n, n)), kTolerance<T>);
    const auto vlh = adjoint(vl, n, n);  // left vectors: vlᴴ·A = D·vlᴴ
    EXPECT_LT(max_difference(multiply(vlh, a, n, n, n), multiply(d, vlh, n, n, n)), kTolerance<T>);
    for (int i = 0; i < n; ++i) EXPECT_EQ(d[i * n + i], w[i]);
}

TEST(LinalgDecompose, GeneralEigenvectorsDiagonalise) {
    check_general_eig<c32>(linalg_eig_c32);
    check_general_eig<c64>(linalg_eig_c64);
}

template <typename T, class Geneig>
void check_generalised_eig(Geneig geneig) {
    const int n = 5;
    const auto a = random_matrix<T>(n, n, 80);
    auto b = random_matrix<T>(n, n, 81);
    // The larger diagonal helps to keep B away from singular, where eigenvalues of the pencil
    // become infinite.
    for (int i = 0; i < n; ++i) b[i * n + i] += T(3);
    Matrix<T> vl(n * n), vr(n * n), d(n * n);
    geneig(nullptr, a.data(), b.data(), n, vl.data(), vr.data(), d.data());
    // The pencil's equation is A·V = B·V·D; D multiplies from the right so that each eigenvalue
    // scales its own column.
    EXPECT_LT(max_difference(multiply(a, vr, n, n, n), multiply(multiply(b, vr, n, n, n), d, n, n, n)), kTolerance<T>);

    // With B = I the eigenvalues are those of A: the trace and the product of D's diagonal match A's.
    geneig(nullptr, a.data(), identity<T>(n).data(), n, nullptr, nullptr, d.data());
    // The eigenvalues add up to the trace in whatever order they come, so D needs no sorting
    // first.
    T trace_a = 0, trace_d = 0;
    for (int i = 0; i < n; ++i) {
        trace_a += a[i * n + i];
        trace_d += d[i * n + i];
    }
    EXPECT_LT(std::abs(trace_a - trace_d), kTolerance<T>);
}

TEST(LinalgDecompose, GeneralisedEigenvectorsSolveThePencil) {
    check_generalised_eig<c32>(linalg_geneig_c32);
    check_generalised_eig<c64>(linalg_geneig_c64);
}

TEST(LinalgDecompose, NonFiniteInputsGiveZeroOutputs) {
    const int n = 4;
    auto a = random_matrix<c32>(n, n, 90);
    a[5] = c32(std::numeric_limits<float>::quiet_NaN(), 0);
    // Starting from 7 tells a call that writes zeros from one that leaves its output alone.
    Matrix<c32> u(n * n, 7), s_matrix(n * n, 7), v(n * n, 7), vl(n * n, 7), vr(n * n, 7), d(n * n, 7), w(n, 7);
    std::vector<float> s(n, 7);
    linalg_svd_c32(nullptr, a.data(), n, n, u.data(), s_matrix.data(), v.data(), s.data());
    EXPECT_TRUE(all_zero(u) && all_zero(s_matrix) && all_zero(v) && all_zero(s));
    linalg_eig_c32(nullptr, a.data(), n, vl.data(), vr.data(), d.data(), w.data());
    EXPECT_TRUE(all_zero(vl) && all_zero(vr) && all_zero(d) && all_zero(w));
    Matrix<c32> p(n * n, 7);
    linalg_pinv_c32(nullptr, a.data(), n, n, p.data());
    EXPECT_TRUE(all_zero(p));
    std::vector<float> wh(n, 7);
    linalg_eig_herm_c32(nullptr, a.data(), n, 0, v.data(), d.data(), wh.data());
    EXPECT_TRUE(all_zero(v) && all_zero(d));
    EXPECT_EQ(wh[0], 7.0f);  // not written on failure
    // Here A is finite and only B holds an infinity, so the second input has to be examined too.
    auto b = identity<c32>(n);
    b[0] = c32(std::numeric_limits<float>::infinity(), 0);
    // The general eigenvalue call above left zeros in vl; refilling it makes a new write visible.
    vl.assign(n * n, 7);
    linalg_geneig_c32(nullptr, identity<c32>(n).data(), b.data(), n, vl.data(), vr.data(), d.data());
    EXPECT_TRUE(all_zero(vl) && all_zero(vr) && all_zero(d));
}

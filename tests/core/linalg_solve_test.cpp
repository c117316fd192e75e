/*
 * Checks linear solves, inverses, Cholesky factors, determinants, the Frobenius norm and the
 * matrix exponential. Solutions, inverses and factors of random matrices are multiplied back and
 * compared with the input, so no stored answers are needed. Determinants are held against a slow
 * elimination, and small cases against values worked out by hand. Singular, indefinite or
 * non-finite input must give zeros, so a buffer is often preset to another value to prove that the
 * zeros were really written. Matrices are flat and row-major, and their sizes travel beside them
 * as arguments.
 */
#include "core/linalg_solve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "linalg_test_support.h"

using namespace linalg_test;

namespace {

// A random matrix made diagonally dominant, so that it is far from singular.
template <typename T>
Matrix<T> well_conditioned(int n, unsigned seed) {
    Matrix<T> a = random_matrix<T>(n, n, seed);
    // Real entries lie in [-1, 1), so with n = 8 the diagonal ends up at 7 or more while the other
    // seven entries of its row sum to at most 7 in magnitude.
    for (int i = 0; i < n; ++i) a[i * n + i] += T(static_cast<double>(n));
    return a;
}

// T cannot be deduced from the solver, so each call names it. It picks the element type of the
// data and, through kTolerance, the accepted residual.
template <typename T, class Solve>
void check_general_solve(Solve solve) {
    for (const auto& [n, nrhs] : {std::pair{1, 1}, {3, 2}, {8, 5}, {17, 1}}) {
        const auto a = well_conditioned<T>(n, 1);
        // The seed differs from that of A, so the right-hand sides are not just a copy of the
        // first entries of A.
        const auto b = random_matrix<T>(n, nrhs, 2);
        Matrix<T> x(b.size());
        solve(nullptr, a.data(), n, b.data(), nrhs, x.data());
        // The residual A·X - B is tested rather than X itself, since no exact X is known.
        EXPECT_LT(max_difference(multiply(a, x, n, n, nrhs), b), kTolerance<T>) << n << " x " << nrhs;

        Matrix<T> in_place = b;  // X may be B itself
        solve(nullptr, a.data(), n, in_place.data(), nrhs, in_place.data());
        // Equality is exact here: sharing one buffer for B and X may not change any result, not
        // even by rounding.
        EXPECT_EQ(in_place, x);
    }
}

}  // namespace

TEST(LinalgSolve, GeneralSolvesSatisfyTheSystem) {
    check_general_solve<float>(linalg_solve_f32);
    check_general_solve<double>(linalg_solve_f64);
    check_general_solve<c32>(linalg_solve_c32);
    check_general_solve<c64>(linalg_solve_c64);
}

TEST(LinalgSolve, FailuresGiveZeros) {
    // The second row is twice the first, so the determinant is 1·4 - 2·2 = 0.
    const float singular[] = {1, 2, 2, 4};
    const float b[] = {1, 1};
    float x[] = {7, 7};
    linalg_solve_f32(nullptr, singular, 2, b, 1, x);
    EXPECT_EQ(x[0], 0.0f);
    EXPECT_EQ(x[1], 0.0f);

    const float not_finite[] = {1, std::numeric_limits<float>::quiet_NaN(), 0, 1};
    // The call before left zeros in x. Without this reset the next check would pass even if
    // nothing were written.
    x[0] = x[1] = 7;
    linalg_solve_f32(nullptr, not_finite, 2, b, 1, x);
    EXPECT_EQ(x[0], 0.0f);
    const float infinite_rhs[] = {1, std::numeric_limits<float>::infinity()};
    // With the identity as A the plain solution would be B itself, (1, infinity). Expecting 0 in
    // x[0] too shows that the whole result is cleared, not only the entry that is infinite.
    const float eye[] = {1, 0, 0, 1};
    x[0] = x[1] = 7;
    linalg_solve_f32(nullptr, eye, 2, infinite_rhs, 1, x);
    EXPECT_EQ(x[0], 0.0f);
    EXPECT_EQ(x[1], 0.0f);

    // Symmetric and invertible, with eigenvalues 3 and -1, so the failure comes from definiteness
    // alone: after the first pivot 1, the second is 1 - 2·2 = -3.
    const c32 indefinite[] = {1, 2, 2, 1};
    const c32 bc[] = {1, 1};
    c32 xc[] = {7, 7};
    linalg_solve_posdef_c32(nullptr, indefinite, 2, bc, 1, xc);
    EXPECT_EQ(xc[0], c32(0));
    EXPECT_EQ(xc[1], c32(0));
}

TEST(LinalgSolve, PositiveDefiniteSolvesReadTheUpperTriangle) {
    const int n = 6, nrhs = 3;
    const auto r = random_matrix<c32>(n, n, 5);
    auto a = multiply(adjoint(r, n, n), r, n, n, n);  // Hermitian positive definite
    // The product has no negative eigenvalues but may have tiny ones. Adding the identity lifts
    // them to about 1 or more.
    for (int i = 0; i < n; ++i) a[i * n + i] += 1.0f;
    auto upper_only = a;
    // Everything below the diagonal becomes a large wrong value, so a solver that read it would
    // miss the tolerance by far. The intact matrix stays in a for the residual.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < i; ++j) upper_only[i * n + j] = c32(99, 99);
    const auto b = random_matrix<c32>(n, nrhs, 6);
    Matrix<c32> x(b.size());
    linalg_solve_posdef_c32(nullptr, upper_only.data(), n, b.data(), nrhs, x.data());
    EXPECT_LT(max_difference(multiply(a, x, n, n, nrhs), b), kTolerance<c32>);

    // The real variant gets the full symmetric matrix. For float, adjoint is a plain transpose.
    const auto rf = random_matrix<float>(n, n, 7);
    auto af = multiply(adjoint(rf, n, n), rf, n, n, n);
    for (int i = 0; i < n; ++i) af[i * n + i] += 1.0f;
    const auto bf = random_matrix<float>(n, nrhs, 8);
    Matrix<float> xf(bf.size());
    linalg_solve_posdef_f32(nullptr, af.data(), n, bf.data(), nrhs, xf.data());
    EXPECT_LT(max_difference(multiply(af, xf, n, n, nrhs), bf), kTolerance<float>);
}

TEST(LinalgSolve, UntransposedFormSolvesFromTheRight) {
    const int n = 5;
    const auto a = random_matrix<float>(n, n, 9);
    // B is the matrix that gets solved against in this form, so B and not A must be well
    // conditioned.
    const auto b = well_conditioned<float>(n, 10);
    Matrix<float> x(a.size());
    linalg_solve_f32_untransposed(nullptr, a.data(), n, b.data(), n, x.data());
    EXPECT_LT(max_difference(multiply(x, b, n, n, n), a), kTolerance<float>);  // X·B = A

    // Other shapes would read past B: refused with zeros.
    const auto tall = random_matrix<float>(n, 2, 11);
    // Ten entries are 5 × 2, the size of a result with two columns. The sevens make sure that
    // zeros can only come from the call.
    Matrix<float> refused(10, 7.0f);
    linalg_solve_f32_untransposed(nullptr, a.data(), n, tall.data(), 2, refused.data());
    EXPECT_TRUE(all_zero(refused));
}

TEST(LinalgSolve, InversesAndCholeskyFactors) {
    // The zero in the first pivot position forces a row exchange. The matrix is its own inverse,
    // and with only zeros and ones the comparison can be exact.
    const float swap[] = {0, 1, 1, 0};
    float out[4];
    linalg_inv_f32(nullptr, swap, out, 2);
    EXPECT_EQ(Matrix<float>(out, out + 4), Matrix<float>(swap, swap + 4));
    const float singular[] = {1, 2, 2, 4};
    // out still holds the previous inverse, so zeros must be written over it.
    linalg_inv_f32(nullptr, singular, out, 2);
    EXPECT_TRUE(all_zero(Matrix<float>(out, out + 4)));

    const int n = 7;
    const auto ad = well_conditioned<double>(n, 12);
    Matrix<double> inv_d(ad.size());
    linalg_inv_f64(nullptr, ad.data(), inv_d.data(), n);
    EXPECT_LT(max_difference(multiply(ad, inv_d, n, n, n), identity<double>(n)), 1e-12);
    auto ac = well_conditioned<c32>(n, 13);
    linalg_inv_c32(nullptr, ac.data(), ac.data(), n);  // in place
    // The input was overwritten by its inverse. The same size, type and seed rebuild it exactly.
    const auto original = well_conditioned<c32>(n, 13);
    EXPECT_LT(max_difference(multiply(original, ac, n, n, n), identity<c32>(n)), kTolerance<c32>);

    // Worked by hand for A = Rᴴ·R with R upper triangular: r00 = √4 = 2, r01 = 2/2 = 1, r11 = √(5
    // - 1·1) = 2. All steps are exact in float.
    const c32 spd[] = {4, 2, 2, 5};
    c32 r[4];
    linalg_chol_c32(nullptr, spd, 2, r);
    EXPECT_EQ(Matrix<c32>(r, r + 4), (Matrix<c32>{2, 1, 0, 2}));
    const c32 indefinite[] = {1, 2, 2, 1};
    linalg_chol_c32(nullptr, indefinite, 2, r);
    EXPECT_TRUE(all_zero(Matrix<c32>(r, r + 4)));

    const auto rf = random_matrix<float>(n, n, 14);
    auto af = multiply(adjoint(rf, n, n), rf, n, n, n);
    for (int i = 0; i < n; ++i) af[i * n + i] += 1.0f;
    Matrix<float> rf_out(af.size());
    linalg_chol_f32(nullptr, af.data(), n, rf_out.data());
    // The factor is not compared with rf, which is neither triangular nor a factor of af once the
    // identity has been added. Only the product identifies it.
    EXPECT_LT(max_difference(multiply(adjoint(rf_out, n, n), rf_out, n, n, n), af), kTolerance<float>);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < i; ++j) EXPECT_EQ(rf_out[i * n + j], 0.0f);
}

namespace {

// Determinant by Gaussian elimination with partial pivoting in long double.
template <typename T>
long double slow_det(const Matrix<T>& a, int n) {
    // Elimination works on a widened copy, so the caller's matrix stays as it was.
    std::vector<long double> m(a.begin(), a.end());
    long double det = 1;
    for (int c = 0; c < n; ++c) {
        int pivot = c;
        for (int r = c + 1; r < n; ++r)
            if (std::abs(m[r * n + c]) > std::abs(m[pivot * n + c])) pivot = r;
        // The largest candidate being zero means that the whole rest of the column is zero, so the
        // determinant is exactly 0. Leaving here also keeps the division below from meeting a zero
        // pivot.
        if (m[pivot * n + c] == 0) return 0;
        if (pivot != c) {
            for (int j = 0; j < n; ++j) std::swap(m[c * n + j], m[pivot * n + j]);
            // Each exchange of two rows flips the sign: [0 1; 1 0] needs one exchange, has pivots
            // 1 and 1, and gives -1.
            det = -det;
        }
        det *= m[c * n + c];
        for (int r = c + 1; r < n; ++r) {
            // The factor must be taken before the row update, whose first step, j = c, clears the
            // entry it is read from.
            const long double f = m[r * n + c] / m[c * n + c];
            for (int j = c; j < n; ++j) m[r * n + j] -= f * m[c * n + j];
        }
    }
    return det;
}

// Row i has its one in column rows[i], so rows must name each of 0 to n - 1 once. {0, 2, 1, 3, 4}
// exchanges rows 1 and 2 of the identity.
template <typename T>
Matrix<T> permutation(int n, std::vector<int> rows) {
    Matrix<T> p(static_cast<std::size_t>(n) * n, T(0));
    for (int i = 0; i < n; ++i) p[i * n + rows[i]] = T(1);
    return p;
}

}  // namespace

TEST(LinalgSolve, DeterminantsHaveTheTrueValueAndSign) {
    for (int n = 1; n <= 9; ++n) {
        const auto af = random_matrix<float>(n, n, 20 + n);
        const auto ad = random_matrix<double>(n, n, 20 + n);
        EXPECT_NEAR(linalg_det_f32(nullptr, af.data(), n), slow_det(af, n), 1e-5) << n;
        EXPECT_NEAR(linalg_det_f64(nullptr, ad.data(), n), slow_det(ad, n), 1e-12) << n;
    }
    // Identities and permutations, where the QR factorisation skips reflections.
    for (int n = 1; n <= 8; ++n) {
        EXPECT_EQ(linalg_det_f64(nullptr, identity<double>(n).data(), n), 1.0) << n;
        EXPECT_EQ(linalg_det_f32(nullptr, identity<float>(n).data(), n), 1.0f) << n;
    }
    const auto one_swap = permutation<float>(5, {0, 2, 1, 3, 4});
    EXPECT_EQ(linalg_det_f32(nullptr, one_swap.data(), 5), -1.0f);
    const auto one_swap_d = permutation<double>(6, {0, 1, 2, 3, 5, 4});
    EXPECT_NEAR(linalg_det_f64(nullptr, one_swap_d.data(), 6), -1.0, 1e-15);
    // A cycle of six equals five exchanges, and (-1)⁵ = -1.
    const auto cycle = permutation<double>(6, {1, 2, 3, 4, 5, 0});  // odd
    EXPECT_NEAR(linalg_det_f64(nullptr, cycle.data(), 6), -1.0, 1e-15);
    Matrix<float> diagonal(25, 0.0f);
    for (int i = 0; i < 5; ++i) diagonal[i * 5 + i] = static_cast<float>(i + 1);
    EXPECT_EQ(linalg_det_f32(nullptr, diagonal.data(), 5), 120.0f);

    auto not_finite = identity<double>(5);
    // Entry 7 is row 1, column 2 of the 5 × 5 matrix, above the diagonal. The diagonal product
    // alone would still be 1, so the expected 0 needs the infinity to be noticed. Read as 3 × 3,
    // the same entry is row 2, column 1.
    not_finite[7] = std::numeric_limits<double>::infinity();
    EXPECT_EQ(linalg_det_f64(nullptr, not_finite.data(), 5), 0.0);
    EXPECT_EQ(linalg_det_f64(nullptr, not_finite.data(), 3), 0.0);
}

TEST(LinalgSolve, FrobeniusNorm) {
    const float a[] = {1, 2, 3, 4, 5, 6};
    // 1 + 4 + 9 + 16 + 25 + 36 = 91, whichever way the six values are shaped.
    EXPECT_FLOAT_EQ(linalg_frobenius_norm_f32(a, 2, 3), std::sqrt(91.0f));
    EXPECT_FLOAT_EQ(linalg_frobenius_norm_f32(a, 3, 2), std::sqrt(91.0f));
    const auto big = random_matrix<float>(9, 20, 30);
    double sum = 0;
    for (float x : big) sum += static_cast<double>(x) * x;
    EXPECT_NEAR(linalg_frobenius_norm_f32(big.data(), 9, 20), std::sqrt(sum), 1e-5);
}

TEST(LinalgSolve, MatrixExponentialMatchesClosedForms) {
    float out[4];
    const float zero[4] = {0, 0, 0, 0};
    linalg_expm_f32(zero, 2, 0, out);
    EXPECT_EQ(Matrix<float>(out, out + 4), identity<float>(2));
    // With 1 as the third argument the result is exp(A) - I, hence zeros for the zero matrix and e
    // - 1 in the diagonal case below.
    linalg_expm_f32(zero, 2, 1, out);
    EXPECT_TRUE(all_zero(Matrix<float>(out, out + 4)));

    const float diagonal[4] = {1, 0, 0, -1};
    linalg_expm_f32(diagonal, 2, 0, out);
    EXPECT_NEAR(out[0], std::numbers::e_v<float>, 1e-5);
    EXPECT_NEAR(out[3], 1.0f / std::numbers::e_v<float>, 1e-6);
    EXPECT_NEAR(out[1], 0.0f, 1e-7);
    linalg_expm_f32(diagonal, 2, 1, out);
    EXPECT_NEAR(out[0], std::numbers::e_v<float> - 1.0f, 1e-5);

    // A rotation generator large enough to need several squarings: exp gives the rotation by t.
    const float t = 3.0f;
    // The signs fix the direction. For t = 3 the result is about [-0.99, -0.14; 0.14, -0.99], and
    // a transposed one would swap the signs of out[1] and out[2].
    const float generator[4] = {0, -t, t, 0};
    linalg_expm_f32(generator, 2, 0, out);
    EXPECT_NEAR(out[0], std::cos(t), 1e-5);
    EXPECT_NEAR(out[1], -std::sin(t), 1e-5);
    EXPECT_NEAR(out[2], std::sin(t), 1e-5);
    EXPECT_NEAR(out[3], std::cos(t), 1e-5);

    // N² has a single 1 at row 0, column 2, and N³ is zero, so the series ends there. This is
    // where the 0.5 in the expected values comes from.
    const float nilpotent[9] = {0, 1, 0, 0, 0, 1, 0, 0, 0};  // exp = I + N + N²/2
    float out3[9];
    linalg_expm_f32(nilpotent, 3, 0, out3);
    const float expected[9] = {1, 1, 0.5f, 0, 1, 1, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(out3[i], expected[i], 1e-6) << i;
}

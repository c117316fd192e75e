/*
 * Computes two corrections for binaural rendering that share no state. The covariance matching
 * compares, band by band, the ear covariance of the HRTFs with that of the decoder's own output,
 * derives a 2 x 2 matrix from their Cholesky factors and an SVD, and overwrites the decoder with
 * the product. The equalisation takes the ratio of rigid-sphere modal energies at two orders and
 * soft-limits it.
 */
#include "modules/binaural/binaural_corrections.h"

#include <array>
#include <cmath>
#include <complex>
#include <vector>

#include "core/linalg_decompose.h"
#include "core/linalg_solve.h"
#include "core/matmul.h"
#include "spatial/sph_array.h"
#include "spatial/spherical_harmonics.h"

namespace {

constexpr double kInvFourPi = 0.07957746933150284;
constexpr double kTruncationEps = 2.23e-13;

using Mat2 = std::array<c32, 4>;  // row-major 2 x 2

/// A [2][n] weighted by w and multiplied by its own conjugate transpose, the diagonal made real.
Mat2 weighted_covariance(const c32* A, const std::vector<float>& w, int n) {
    Mat2 C{};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) {
            c32 s{};
            for (int i = 0; i < n; ++i) s += w[i] * A[r * n + i] * std::conj(A[c * n + i]);
            C[2 * r + c] = s;
        }
    // The diagonal sums w |A|^2, but rounding can leave a small imaginary part, which a Hermitian
    // matrix and its Cholesky factorisation do not allow.
    C[0] = C[0].real();
    C[3] = C[3].real();
    return C;
}

Mat2 multiply(const Mat2& a, const Mat2& b) {
    return {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3], a[2] * b[0] + a[3] * b[2], a[2] * b[1] + a[3] * b[3]};
}

Mat2 conj_transpose(const Mat2& a) {
    return {std::conj(a[0]), std::conj(a[2]), std::conj(a[1]), std::conj(a[3])};
}

/// Records for the 2 x 2 factorisations, kept for all bands of one call.
struct Records {
    linalg_chol_c32_work* chol = nullptr;
    linalg_svd_c32_work* svd = nullptr;
    linalg_solve_c32_work* solve = nullptr;
    Records() {
        linalg_chol_c32_create(&chol, 2);
        linalg_svd_c32_create(&svd, 2, 2);
        linalg_solve_c32_create(&solve, 2, 2);
    }
    ~Records() {
        linalg_chol_c32_destroy(&chol);
        linalg_svd_c32_destroy(&svd);
        linalg_solve_c32_destroy(&solve);
    }
    // A copy would hold the same three handles and destroy them a second time.
    Records(const Records&) = delete;
    Records& operator=(const Records&) = delete;
};

}  // namespace

void design_binaural_diffuse_cov_match(const c32* H, const float* dirs, int nDirs, int nBands, int order,
                                       const float* weights, c32* D) {
    if (nBands < 2 || nDirs < 1) return;
    const int nSH = sh_count(order);
    std::vector<float> w(nDirs, 1.0f / static_cast<float>(nDirs));
    if (weights) w.assign(weights, weights + nDirs);
    std::vector<float> Yr(static_cast<std::size_t>(nSH) * nDirs);
    sh_real_n3d(order, dirs, nDirs, Yr.data());
    const std::vector<c32> Y(Yr.begin(), Yr.end());

    Records rec;
    std::vector<c32> L(2 * static_cast<std::size_t>(nDirs)), Dnew(2 * static_cast<std::size_t>(nSH));
    for (int b = 0; b + 1 < nBands; ++b) {
        c32* Db = D + static_cast<std::size_t>(2 * b) * nSH;
        // L holds both ears' responses to a plane wave from each direction. Chat and C therefore
        // sum over the same directions with the same w, whose overall scale cancels in M.
        mat_mul_c32(mat_op::none, mat_op::none, 2, nDirs, nSH, 1.0f, Db, nSH, Y.data(), nDirs, 0.0f, L.data(), nDirs);
        const Mat2 C = weighted_covariance(H + static_cast<std::size_t>(2 * b) * nDirs, w, nDirs);
        const Mat2 Chat = weighted_covariance(L.data(), w, nDirs);

        // C = X^H X and Chat = Xh^H Xh; with K = Xh^H X = U S V^H, the matrix M = Q^H, Q = Xh^-1 V U^H X,
        // gives M Chat M^H = X^H U V^H V U^H X = C.
        Mat2 X{}, Xh{}, U{}, V{}, Q{};
        linalg_chol_c32(rec.chol, C.data(), 2, X.data());
        linalg_chol_c32(rec.chol, Chat.data(), 2, Xh.data());
        const Mat2 K = multiply(conj_transpose(Xh), X);
        linalg_svd_c32(rec.svd, K.data(), 2, 2, U.data(), nullptr, V.data(), nullptr);
        // Any unitary matrix in place of V U^H would also reach C. For a nonsingular Chat with C =
        // 4 Chat, X = 2 Xh, K is positive definite, V U^H is the identity and M is twice the
        // identity, so the decoder doubles.
        const Mat2 P = multiply(V, multiply(conj_transpose(U), X));
        linalg_solve_c32(rec.solve, Xh.data(), 2, P.data(), 2, Q.data());
        const Mat2 M = conj_transpose(Q);
        mat_mul_c32(mat_op::none, mat_op::none, 2, nSH, 2, 1.0f, M.data(), 2, Db, nSH, 0.0f, Dnew.data(), nSH);
        // The product reads Db, so it is formed in Dnew first.
        std::copy(Dnew.begin(), Dnew.end(), Db);
    }
}

void design_truncation_eq(const float* weights, int order, int targetOrder, const double* kr, int nBands, float limitDb,
                          float* gains) {
    if (nBands < 1) return;
    std::vector<std::complex<double>> bt(static_cast<std::size_t>(nBands) * (targetOrder + 1));
    std::vector<std::complex<double>> bo(static_cast<std::size_t>(nBands) * (order + 1));
    array_modal_coeffs_sph(targetOrder, kr, nBands, ARRAY_RIGID, 0.0, bt.data());
    array_modal_coeffs_sph(order, kr, nBands, ARRAY_RIGID, 0.0, bo.data());
    const float limit = std::pow(10.0f, limitDb / 20.0f);
    for (int k = 0; k < nBands; ++k) {
        double Et = 0.0, Eo = 0.0;
        // Degree n has 2n + 1 harmonics that share one modal coefficient, hence the factor.
        for (int n = 0; n <= targetOrder; ++n)
            Et += (2.0 * n + 1.0) * std::norm(bt[static_cast<std::size_t>(k) * (targetOrder + 1) + n]);
        for (int n = 0; n <= order; ++n)
            Eo += (2.0 * n + 1.0) * weights[n] * std::norm(bo[static_cast<std::size_t>(k) * (order + 1) + n]);
        // With equal orders and unit weights g is about 1; the small constant keeps the division
        // finite when Eo is zero.
        const float g =
            static_cast<float>((std::sqrt(Et) * kInvFourPi) / (std::sqrt(Eo) * kInvFourPi + kTruncationEps));
        float x = g / limit;
        // Value and slope both match at x = 1. With limitDb = 20 the limit is 10: g = 5 passes
        // unchanged, g = 20 gives 10 (1 + tanh 1), about 17.6.
        if (x > 1.0f) x = 1.0f + std::tanh(x - 1.0f);
        gains[k] = x * limit;
    }
}

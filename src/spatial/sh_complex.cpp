/*
 * Evaluates complex spherical harmonics and converts between the complex and the real basis.
 * Degree n and order m sit at row n * n + n + m throughout. The change of basis mixes only the
 * orders +k and -k of one degree, so both matrix builders fill 2 x 2 blocks through
 * for_each_couple and share its signs. The coefficient conversion builds its matrix from
 * sh_complex_to_real_matrix.
 */
#include "spatial/sh_complex.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

#include "core/matmul.h"
#include "spatial/spherical_harmonics.h"

namespace {

using c32 = std::complex<float>;

constexpr double kFourPi = 12.566370614359172;
constexpr float kInvSqrt2 = 0.70710677f;

// Visits the (a, b) index pairs of each +-k couple of a degree, with the sign (-1)^k.
template <typename Visit>
void for_each_couple(int order, Visit visit) {
    // Degree 0 has no couple, so the loop starts at 1. Its first visit is (1, 3, -1): orders -1
    // and +1 of degree 1.
    for (int n = 1; n <= order; ++n) {
        for (int k = 1; k <= n; ++k) visit(n * n + n - k, n * n + n + k, (k % 2 == 0) ? 1.0f : -1.0f);
    }
}

}  // namespace

void sh_complex_orthonormal(int order, const float* dirs_rad, int nDirs, c32* Y) {
    if (nDirs < 1) return;
    std::vector<double> x(nDirs);
    for (int k = 0; k < nDirs; ++k) x[k] = std::cos(static_cast<double>(dirs_rad[2 * k + 1]));
    // Row m holds order m for all directions. The buffer is sized for the highest degree and
    // reused by each one.
    std::vector<double> P(static_cast<std::size_t>(order + 1) * nDirs);
    for (int n = 0; n <= order; ++n) {
        sh_legendre(n, x.data(), nDirs, P.data());
        const int centre = n * n + n;
        for (int m = 0; m <= n; ++m) {
            // The orthonormal scale: 0.2821 for n = 0, and sqrt(3 / (4 pi) / 2) = 0.3455 for n = m
            // = 1. It is worked out in double, as the factorials grow fast, and rounded to float
            // only when stored.
            const double K = std::sqrt((2 * n + 1) / kFourPi * factorial_f64(n - m) / factorial_f64(n + m));
            const double sign = (m % 2 == 0) ? 1.0 : -1.0;
            for (int k = 0; k < nDirs; ++k) {
                const std::complex<double> value =
                    K * P[m * nDirs + k] * std::polar(1.0, m * static_cast<double>(dirs_rad[2 * k]));
                Y[(centre + m) * nDirs + k] = c32(value);
                // Order -m follows from +m by conjugation, so no Legendre values of negative order
                // are needed.
                if (m > 0) Y[(centre - m) * nDirs + k] = c32(sign * std::conj(value));
            }
        }
    }
}

void sh_complex_to_real_matrix(int order, c32* T) {
    const int nSH = sh_count(order);
    std::fill(T, T + static_cast<std::size_t>(nSH) * nSH, c32(0.0f, 0.0f));
    // The order 0 harmonics are already real and pass through unchanged.
    for (int n = 0; n <= order; ++n) T[(n * n + n) * nSH + n * n + n] = 1.0f;
    for_each_couple(order, [&](int a, int b, float sign) {
        // Complex row a equals sign times the conjugate of row b. Real row a therefore comes to
        // sign * sqrt(2) * Im(Y_b) and row b to sign * sqrt(2) * Re(Y_b); the imaginary parts
        // cancel.
        T[a * nSH + a] = c32(0.0f, kInvSqrt2);
        T[a * nSH + b] = c32(0.0f, -sign * kInvSqrt2);
        T[b * nSH + a] = c32(kInvSqrt2, 0.0f);
        T[b * nSH + b] = c32(sign * kInvSqrt2, 0.0f);
    });
}

void sh_real_to_complex_matrix(int order, c32* Tinv) {
    const int nSH = sh_count(order);
    std::fill(Tinv, Tinv + static_cast<std::size_t>(nSH) * nSH, c32(0.0f, 0.0f));
    for (int n = 0; n <= order; ++n) Tinv[(n * n + n) * nSH + n * n + n] = 1.0f;
    for_each_couple(order, [&](int a, int b, float sign) {
        // Each entry is the conjugate of the mirrored entry in sh_complex_to_real_matrix, so a
        // change of sign there must be repeated here.
        Tinv[a * nSH + a] = c32(0.0f, -kInvSqrt2);
        Tinv[b * nSH + a] = c32(0.0f, sign * kInvSqrt2);
        Tinv[a * nSH + b] = c32(kInvSqrt2, 0.0f);
        Tinv[b * nSH + b] = c32(sign * kInvSqrt2, 0.0f);
    });
}

void sh_complex_to_real_coeffs(int order, const c32* coeffs, int n, float* out) {
    if (n < 1) return;
    const int nSH = sh_count(order);
    std::vector<c32> T(static_cast<std::size_t>(nSH) * nSH);
    sh_complex_to_real_matrix(order, T.data());
    // Coefficients transform with the conjugate of the matrix that transforms the harmonics, so
    // that the sum of coefficient times harmonic keeps its value.
    for (c32& t : T) t = std::conj(t);
    std::vector<c32> product(static_cast<std::size_t>(nSH) * n);
    mat_mul_c32(mat_op::none, mat_op::none, nSH, n, nSH, c32(1.0f), T.data(), nSH, coeffs, n, c32(0.0f), product.data(),
                n);
    // For a real-valued function the imaginary parts are rounding residue; for other input they
    // are discarded.
    std::transform(product.begin(), product.end(), out, [](c32 v) { return v.real(); });
}

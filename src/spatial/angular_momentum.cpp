/*
 * Computes coupling and recurrence coefficients of spherical harmonics in double precision; the
 * Wigner and Gaunt results are narrowed to float at the end. wigner_3j serves both of those, while
 * the two recurrence tables share one template that evaluates an entry formula at a shifted degree
 * and order. The index pairs complement these tables: a first index selects the diagonal entry, a
 * second one the shifted harmonic.
 */
#include "spatial/angular_momentum.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "spatial/spherical_harmonics.h"

namespace {

constexpr double kFourPi = 12.566371;

// Also right for negative e: -3 % 2 is -1, not 0, so the result is -1.
double sign_power(int e) {
    return (e % 2 == 0) ? 1.0 : -1.0;
}

// Inverts q = n^2 + n + m by truncating the square root: q = 7 gives n = 2 and m = 7 - 4 - 2 = 1.
void degree_order(int q, int* n, int* m) {
    *n = static_cast<int>(std::sqrt(static_cast<double>(q)));
    *m = q - *n * *n - *n;
}

// The two early returns also keep the factorial arguments below from going negative. For (1 1 0; 0
// 0 0) the triangle factor is 2/6, k can only be 1, the sum is -1 and the result is -sqrt(1/3),
// about -0.577.
double wigner_3j(int j1, int j2, int j3, int m1, int m2, int m3) {
    if (std::abs(m1) > j1 || std::abs(m2) > j2 || std::abs(m3) > j3) return 0.0;
    if (m1 + m2 + m3 != 0 || j3 < std::abs(j1 - j2) || j3 > j1 + j2) return 0.0;
    const double triangle = factorial_f64(j1 + j2 - j3) * factorial_f64(j1 - j2 + j3) * factorial_f64(-j1 + j2 + j3) /
                            factorial_f64(j1 + j2 + j3 + 1);
    const double root = std::sqrt(triangle * factorial_f64(j1 + m1) * factorial_f64(j1 - m1) * factorial_f64(j2 + m2) *
                                  factorial_f64(j2 - m2) * factorial_f64(j3 + m3) * factorial_f64(j3 - m3));
    // Every factorial argument of the sum stays >= 0 for k in [kMin, kMax].
    const int kMin = std::max({0, j2 - j3 - m1, j1 - j3 + m2});
    const int kMax = std::min({j1 + j2 - j3, j1 - m1, j2 + m2});
    double sum = 0.0;
    for (int k = kMin; k <= kMax; ++k)
        sum +=
            sign_power(k) / (factorial_f64(k) * factorial_f64(j3 - j2 + k + m1) * factorial_f64(j3 - j1 + k - m2) *
                             factorial_f64(j1 + j2 - j3 - k) * factorial_f64(j1 - k - m1) * factorial_f64(j2 - k + m2));
    return sign_power(j1 - j2 - m3) * root * sum;
}

// Zero at m = n and m = -n, where the lower neighbour of the recurrence does not exist. For n >= 1
// an |m| above n makes the root not-a-number, so callers must skip such entries, as the ESPRIT
// constructor does.
double z_entry(int n, int m) {
    return std::sqrt(double(n - m) * (n + m) / ((2.0 * n - 1) * (2.0 * n + 1)));
}
double xy_entry(int n, int m) {
    return std::sqrt(double(n - m - 1) * (n - m) / ((2.0 * n - 1) * (2.0 * n + 1)));
}

template <typename Entry>
void diagonal(int K, double* out, Entry entry) {
    const int size = K * K;
    // The matrix is stored in full, K^4 doubles, though only its diagonal is used: K = 4 takes
    // 256.
    std::fill(out, out + static_cast<std::size_t>(size) * size, 0.0);
    for (int q = 0; q < size; ++q) {
        int n, m;
        degree_order(q, &n, &m);
        out[static_cast<std::size_t>(q) * size + q] = entry(n, m);
    }
}

}  // namespace

float sh_wigner_3j(int j1, int j2, int j3, int m1, int m2, int m3) {
    return static_cast<float>(wigner_3j(j1, j2, j3, m1, m2, m3));
}

void sh_gaunt_table(int N1, int N2, int N, float* G) {
    const int n1 = (N1 + 1) * (N1 + 1), n2 = (N2 + 1) * (N2 + 1), n3 = (N + 1) * (N + 1);
    std::fill(G, G + static_cast<std::size_t>(n1) * n2 * n3, 0.0f);
    for (int q1 = 0; q1 < n1; ++q1)
        for (int q2 = 0; q2 < n2; ++q2)
            for (int q = 0; q < n3; ++q) {
                int l1, m1, l2, m2, l, m;
                degree_order(q1, &l1, &m1);
                degree_order(q2, &l2, &m2);
                degree_order(q, &l, &m);
                // Skips degrees outside the triangle rule, whose entries keep the zero from the
                // fill above.
                if (l < std::abs(l1 - l2) || l > l1 + l2) continue;
                // The third order is -m because of the conjugate, so an entry can be nonzero only
                // where m = m1 + m2. With all indices 0 the value is sqrt(1 / 4pi), about 0.282.
                const double value = sign_power(m) * std::sqrt((2 * l1 + 1) * (2 * l2 + 1) * (2 * l + 1) / kFourPi) *
                                     wigner_3j(l1, l2, l, 0, 0, 0) * wigner_3j(l1, l2, l, m1, m2, -m);
                G[(static_cast<std::size_t>(q1) * n2 + q2) * n3 + q] = static_cast<float>(value);
            }
}

void sh_recur_diag_z(int K, int dn, int dm, double* out) {
    diagonal(K, out, [&](int n, int m) { return z_entry(n + dn, m + dm); });
}

void sh_recur_diag_xy(int K, int sign, int dn, int dm, double* out) {
    // The sign picks the direction of m: dn = 1, dm = -1 and sign 0 give m' = -1 - m, hence a
    // numerator of (n + m + 1)(n + m + 2).
    diagonal(K, out, [&](int n, int m) { return xy_entry(n + dn, sign == 1 ? dm + m : dm - m); });
}

int sh_recur_index_pairs(int K, int dn, int dm, int* first, int* second) {
    int count = 0;
    for (int n = 0; n < K; ++n)
        for (int m = -n; m <= n; ++m) {
            const int n2 = n + dn, m2 = m + dm;
            // Also drops a negative n2. With K = 2, dn = -1 and dm = 0 only (1, 0) survives,
            // giving first = 2 and second = 0.
            if (n2 < std::abs(m2)) continue;
            first[count] = n * (n + 1) + m;
            // With dn = 1 this reaches degree K, so the array it indexes needs rows beyond the
            // first K^2.
            second[count] = n2 * (n2 + 1) + m2;
            ++count;
        }
    return count;
}

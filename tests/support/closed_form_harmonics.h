#pragma once

// Spherical harmonics from their explicit sums, for checking the library's recursions against something that
// shares no code or method with them.

#include <cmath>
#include <vector>

namespace closed_form {

inline long double factorial(int n) {
    long double f = 1.0L;
    for (int i = 2; i <= n; ++i) f *= i;
    return f;
}

/// P_n^m(x) without the Condon-Shortley phase: (1 - x^2)^(m/2) times the m-th derivative of
/// P_n(x) = 2^-n sum_k (-1)^k (2n-2k)! / (k! (n-k)! (n-2k)!) x^(n-2k).
inline long double legendre(int n, int m, long double x) {
    long double sum = 0.0L;
    for (int k = 0; 2 * k <= n - m; ++k) {
        const long double c = factorial(2 * n - 2 * k) / (factorial(k) * factorial(n - k) * factorial(n - 2 * k - m));
        sum += ((k % 2 == 0) ? c : -c) * std::pow(x, static_cast<long double>(n - 2 * k - m));
    }
    return sum / std::pow(2.0L, static_cast<long double>(n)) * std::pow(1.0L - x * x, m / 2.0L);
}

/// SN3D real harmonic of degree n and index m at (azimuth, elevation) in degrees.
inline double sn3d(int n, int m, double azimuthDeg, double elevationDeg) {
    const long double pi = 3.14159265358979323846264338327950288L;
    const long double az = azimuthDeg * pi / 180.0L;
    const long double el = elevationDeg * pi / 180.0L;
    const int k = m < 0 ? -m : m;
    const long double norm = std::sqrt((k == 0 ? 1.0L : 2.0L) * factorial(n - k) / factorial(n + k));
    const long double trig = m < 0 ? std::sin(k * az) : std::cos(k * az);
    return static_cast<double>(norm * legendre(n, k, std::sin(el)) * trig);
}

inline double n3d(int n, int m, double azimuthDeg, double elevationDeg) {
    return std::sqrt(2.0 * n + 1.0) * sn3d(n, m, azimuthDeg, elevationDeg);
}

/// All (order+1)^2 harmonics in ACN order.
template <typename Harmonic>
std::vector<double> acn(int order, double azimuthDeg, double elevationDeg, Harmonic harmonic) {
    std::vector<double> y;
    for (int n = 0; n <= order; ++n)
        for (int m = -n; m <= n; ++m) y.push_back(harmonic(n, m, azimuthDeg, elevationDeg));
    return y;
}

}  // namespace closed_form

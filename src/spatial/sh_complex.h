#pragma once

#include <complex>

// Complex orthonormal spherical harmonics and the unitary matrix between them and the real ones
// (ACN order, directions (azimuth, inclination) in radians). Stateless; caller-owned row-major arrays.

/// Complex orthonormal harmonics up to order N: K_nm P_n^m(cos inclination) e^(i m azimuth) for m >= 0 (with the
/// Condon-Shortley phase), (-1)^|m| times the conjugate of the |m| value for m < 0. Y: out, [(N+1)^2][nDirs].
void sh_complex_orthonormal(int order, const float* dirs_rad, int nDirs, std::complex<float>* Y);

/// T with real Y = T * complex Y. T: out, [(N+1)^2][(N+1)^2].
void sh_complex_to_real_matrix(int order, std::complex<float>* T);

/// The conjugate transpose of T: complex Y = T^H * real Y. Out: [(N+1)^2][(N+1)^2].
void sh_real_to_complex_matrix(int order, std::complex<float>* Tinv);

/// Real coefficients from complex ones: out = Re(conj(T) * coeffs). coeffs: [(N+1)^2][n]; out: float[(N+1)^2][n].
void sh_complex_to_real_coeffs(int order, const std::complex<float>* coeffs, int n, float* out);

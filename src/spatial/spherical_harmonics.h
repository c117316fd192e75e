#pragma once

// Real spherical harmonics, the associated Legendre functions behind them, and a measure of how well a
// direction set samples them.
//
// Conventions of the whole library: order N covers degrees n = 0..N, (N+1)^2 harmonics in ACN order
// (q = n^2 + n + m, m = -n..n), no Condon-Shortley phase. Harmonic tables are float[nSH][nDirs], row q,
// one column per direction. Y_nm = K_n|m| P_n^|m|(cos inclination) A_m(azimuth) with A_m = sqrt(2) sin(|m| az)
// for m < 0, 1 for m = 0 and sqrt(2) cos(m az) for m > 0; K is orthonormal ((2n+1)/(4 pi) (n-|m|)!/(n+|m|)!)^(1/2),
// N3D is orthonormal times sqrt(4 pi) (Y_00 = 1).
//
// Every routine is stateless and may run concurrently on different data. Directions in degrees are
// (azimuth, elevation) pairs; directions in radians are (azimuth, inclination) pairs, inclination = pi/2 - elevation.

/// Number of harmonics up to order N: (N+1)^2.
constexpr int sh_count(int order) {
    return (order + 1) * (order + 1);
}

/// n! as double; exact from a table up to 14!, a running product above. n >= 0.
double factorial_f64(int n);

/// P_n^m(x) for m = 0..n, unnormalised and with the Condon-Shortley phase (P_1^1 = -sqrt(1 - x^2)).
/// x: nPts values in [-1, 1]; P: out, double[n+1][nPts].
void sh_legendre(int n, const double* x, int nPts, double* P);

/// One step of the degree recursion of P_n^m without the phase, in single precision: P (out, float[n+1][nPts])
/// from Pn1 (degree n-1, float[n][nPts]) and Pn2 (degree n-2, float[n-1][nPts]). Degrees 0 to 2 use closed
/// forms and read neither.
void sh_legendre_recur_step(int n, const float* x, int nPts, const float* Pn1, const float* Pn2, float* P);

/// N3D real harmonics up to order N at nDirs directions (azimuth, elevation) in degrees; Y: out,
/// float[(N+1)^2][nDirs]. Double precision inside. Does nothing when nDirs < 1.
void sh_real_n3d(int order, const float* dirs_deg, int nDirs, float* Y);

/// The same values as sh_real_n3d in single precision by the degree recursion. For order <= 7 and one
/// direction it uses no heap, so that the audio path can call it. Does nothing when nDirs < 1.
void sh_real_n3d_recursive(int order, const float* dirs_deg, int nDirs, float* Y);

/// Orthonormal real harmonics up to order N at nDirs directions (azimuth, inclination) in radians; Y: out,
/// float[(N+1)^2][nDirs]. Double precision inside. Does nothing when nDirs < 1.
void sh_real_orthonormal(int order, const float* dirs_rad, int nDirs, float* Y);

/// The same values as sh_real_orthonormal in single precision by the degree recursion; no heap for
/// order <= 7 and one direction. Does nothing when nDirs < 1.
void sh_real_orthonormal_recursive(int order, const float* dirs_rad, int nDirs, float* Y);

/// For each k = 0..N, the condition number of the Gram matrix Y_k W Y_k^T of the orthonormal harmonics up to
/// order k at the directions (azimuth, inclination, radians), weighted by w (nDirs values) or unweighted when w is
/// null. cond: out, float[N+1]. A set that samples order k well gives a value near 1.
void sh_grid_condition_numbers(int order, const float* dirs_rad, int nDirs, const float* w, float* cond);

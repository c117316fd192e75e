#pragma once

#include <complex>

// Axisymmetric beams in the spherical-harmonic domain: per-degree weights w[N+1] of a beam of order N
// pointing at the pole, whose pattern is sum_n w_n sqrt((2n+1)/(4pi)) P_n(cos angle to the look
// direction); their steering in complex and real harmonics (ACN, orthonormal); the velocity patterns of
// a steered beam; sector pattern sets; and quadrature weights of a direction grid. Set-up code: the
// routines allocate temporaries. Stateless and reentrant.

/// max-rE weights with unit response on the axis.
void beam_max_re_weights(int N, float* w);
/// The cardioid of order N.
void beam_cardioid_weights(int N, float* w);
/// The hypercardioid of order N.
void beam_hypercardioid_weights(int N, float* w);

/// The beam steered to (inclination, azimuth) in radians: out[(N+1)^2] complex coefficients.
void beam_rotate_complex(int N, const float* w, float inclination, float azimuth, std::complex<float>* out);
/// The same in real harmonics, out float[(N+1)^2].
void beam_rotate_real(int N, const float* w, float inclination, float azimuth, float* out);

/// The matrix A complex[(N+2)^2][(N+1)^2][3] that takes a beam of order N to its x, y and z velocity
/// patterns of order N + 1.
void beam_velocity_coeff_matrix(int N, std::complex<float>* A);
/// Velocity patterns out[(N+2)^2][3] of the beam steered to (azimuth, elevation) in radians.
void beam_velocity_rotate_complex(int N, const float* w, float azimuth, float elevation, const std::complex<float>* A,
                                  std::complex<float>* out);
/// The same in real harmonics, out float[(N+2)^2][3].
void beam_velocity_rotate_real(int N, const float* w, float azimuth, float elevation, const std::complex<float>* A,
                               float* out);

/// Sector pattern types.
enum beam_sector_type : int { BEAM_HYPERCARDIOID = 0, BEAM_MAX_RE = 1, BEAM_CARDIOID = 2 };

/// Per sector (azimuth, elevation in degrees) its pattern (zero beyond (N+1)^2 entries) and its x, y, z
/// velocity patterns, out float[nSectors][4][(N+2)^2], scaled by (N+1)/nSectors; returns that scale. At
/// N = 0, out[4][4] receives the first-order pressure-velocity matrix and the result is 1. A type other
/// than the three above writes zeros and returns 0.
float beam_sector_patterns(int N, const std::complex<float>* A, int type, const float* dirs, int nSectors, float* out);
/// The same scaled by sqrt(b/nSectors), b = (N+1)^2 (hypercardioid), 4pi / sum w_n^2 (max-rE) or 2N+1
/// (cardioid); returns b/nSectors (1 at N = 0).
float beam_sector_patterns_normalised(int N, const std::complex<float>* A, int type, const float* dirs, int nSectors,
                                      float* out);

/// Quadrature weights w[n] of directions (azimuth, inclination) in radians for the orthonormal harmonics
/// of the order given, or with a negative order of the highest order that the set samples well (found
/// from the condition of the Gram matrix). Returns the order used, or 0 when the weights do not sum to
/// 4 pi within 0.001.
int sh_grid_quadrature_weights(const float* dirs, int n, int order, float* w);

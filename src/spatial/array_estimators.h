#pragma once

#include <complex>

// Direction-of-arrival estimators over spherical-harmonic signals of order N: steered-response (PWD) and
// MUSIC maps over a direction grid with peak picking, and ESPRIT from a signal subspace. Objects are
// made by a create function and freed by the destroy function, which nulls the handle; a process call
// allocates nothing but may not run on one object from two threads at once. Single precision but for
// ESPRIT.

struct array_pwd;
struct array_music;
struct array_esprit;

/// Grid directions (azimuth, elevation) float[nGrid][2] in degrees; steering vectors are the orthonormal
/// real harmonics of the grid.
void array_pwd_create(array_pwd** h, int N, const float* gridDirs, int nGrid);
/// P_g = Re(y_g^T Cx y_g) for the covariance Cx complex float [(N+1)^2][(N+1)^2]; the map float[nGrid]
/// (may be null) and the grid indices of nPeaks peaks (may be null), each found after the earlier ones
/// were notched out.
void array_pwd_process(array_pwd* h, const std::complex<float>* Cx, int nPeaks, float* map, int* peaks);
void array_pwd_destroy(array_pwd** h);

void array_music_create(array_music** h, int N, const float* gridDirs, int nGrid);
/// P_g = 1 / |y_g^T Vn|^2 for the noise subspace Vn complex float [(N+1)^2][(N+1)^2 - nSources]; map and
/// the nSources peaks as for PWD.
void array_music_process(array_music* h, const std::complex<float>* Vn, int nSources, float* map, int* peaks);
void array_music_destroy(array_music** h);

/// ESPRIT from the recurrences of complex orthonormal harmonics (with the Condon-Shortley phase).
void array_esprit_create(array_esprit** h, int N);
/// Directions dirs float[nSources][2] (azimuth, elevation) in radians from the signal subspace Us
/// complex double [(N+1)^2][nSources], whose columns span the complex harmonics of the sources. A
/// subspace whose equations cannot be solved gives zeros.
void array_esprit_process(array_esprit* h, const std::complex<double>* Us, int nSources, float* dirs);
void array_esprit_destroy(array_esprit** h);

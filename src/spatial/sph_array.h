#pragma once

#include <complex>

// Modal coefficients b_n(kr) of microphone arrays, the response of order n of an array of radius r to a
// plane wave of unit amplitude at wavenumber k, and the array analyses built on them. b is complex
// double row-major [nKr][N+1] (row k for kr[k]). Double precision unless stated; set-up code that
// allocates its temporaries; stateless and reentrant.

/// Sensor arrangements. Any other value is taken as ARRAY_OPEN_OMNI.
enum array_type : int {
    ARRAY_OPEN_OMNI = 0,
    ARRAY_OPEN_DIRECTIONAL = 1,   // first-order sensors d + (1 - d) cos(angle)
    ARRAY_RIGID = 2,              // omnidirectional sensors on a rigid sphere
    ARRAY_RIGID_DIRECTIONAL = 3,  // computed as ARRAY_RIGID
};

/// Spherical arrays: b zeroed, then the orders that the Bessel recurrences reached at every kr.
void array_modal_coeffs_sph(int N, const double* kr, int nKr, int type, double d, std::complex<double>* b);
/// Omnidirectional sensors at kr around a rigid sphere at kR. b is written whole: orders beyond the
/// recurrences' reach are 0.
void array_modal_coeffs_scatterer(int N, const double* kr, const double* kR, int nKr, std::complex<double>* b);
/// The same with directional sensors of directivity d (> 0).
void array_modal_coeffs_scatterer_dir(int N, const double* kr, const double* kR, int nKr, double d,
                                      std::complex<double>* b);
/// Cylindrical arrays, open (ARRAY_OPEN_OMNI) or rigid (ARRAY_RIGID); the directional types give zeros.
void array_modal_coeffs_cyl(int N, const double* kr, int nKr, int type, std::complex<double>* b);

/// Plane-wave responses H complex float [nKr][nMics][nSources] of a spherical array: microphones at
/// (azimuth, elevation) in radians, sources at (azimuth, elevation) in degrees. kR (the scatterer) may be
/// null; it is used by the rigid types.
void array_simulate_sph(int N, const double* kr, const double* kR, int nKr, const float* micDirs, int nMics,
                        const float* srcDirs, int nSources, int type, double d, std::complex<float>* H);
/// The same for a circular array: microphone azimuths in radians, each microphone with its own angle.
void array_simulate_cyl(int N, const double* kr, int nKr, const float* micAngles, int nMics, const float* srcDirs,
                        int nSources, int type, std::complex<float>* H);

/// The spatial aliasing frequency N c / (2 pi r) in Hz for radius r in m and speed of sound c in m/s.
float array_alias_freq(float r, float c, int N);

/// f[N]: for orders 1..N the frequency in Hz below which order n needs more than maxG dB of gain, for Q
/// sensors at radius r.
void array_order_noise_limits(int N, int Q, float r, float c, int type, double d, float maxG, float* f);

/// Diffuse-field coherence M double[nSensors][nSensors][nKr] of sensors at (azimuth, elevation) in
/// radians.
void array_diffuse_coherence(int N, const float* sensorDirs, int nSensors, int type, double d, const double* kr,
                             int nKr, double* M);

/// Spatial correlation corr[nBands][N+1] and level difference level[nBands][N+1] (dB) of encoding filters
/// H complex float [nBands][(N+1)^2][nMics] applied to microphone responses complex float
/// [nBands][nMics][nGrid], against the ideal harmonics Y complex float [(N+1)^2][nGrid]. Single precision.
void array_eval_sht_filters(int N, const std::complex<float>* H, int nMics, int nBands,
                            const std::complex<float>* micResponses, int nGrid, const std::complex<float>* Y,
                            float* corr, float* level);

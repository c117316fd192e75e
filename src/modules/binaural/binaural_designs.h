#pragma once

// Band-wise binaural decoders: for every band, a 2 x (N+1)^2 complex matrix that turns N3D ambisonic band
// signals of order N into the two ear signals, fitted to a set of head-related transfer functions measured
// at nDirs directions. Shapes, all row-major:
//   H    complex [nBands][2][nDirs], ear 0 the left ear;
//   dirs float [nDirs][2], (azimuth, elevation) in degrees;
//   freqs float [nBands] Hz, itds float [nDirs] seconds (positive when the left ear leads);
//   weights float [nDirs] quadrature weights (any scale), or null for 1/nDirs each;
//   D    complex [nBands][2][(N+1)^2], written whole (the caller's).
// Set-up code: every design allocates its scratch and frees it before returning. Nothing is reported; a
// linear solve that fails leaves the affected decoders zero. Stateless and reentrant.

#include "core/complex.h"

inline constexpr int BINAURAL_METHOD_LS = 1;
inline constexpr int BINAURAL_METHOD_LS_DIFFUSE_EQ = 2;
inline constexpr int BINAURAL_METHOD_SPR = 3;
inline constexpr int BINAURAL_METHOD_TA = 4;
inline constexpr int BINAURAL_METHOD_MAGLS = 5;

/// The chosen method (any value outside 2..5 is least squares), then, when asked, the max-rE weighting of
/// every band and the diffuse-field covariance matching, in that order.
void design_binaural_decoder(const c32* H, const float* dirs, int nDirs, int nBands, int method, int order,
                             const float* freqs, const float* itds, const float* weights, int diffuseMatching,
                             int maxRe, c32* D);

/// Weighted least squares per band: D_b = argmin sum_i w_i |D Y_i - H_b,i|^2.
void design_binaural_ls(const c32* H, const float* dirs, int nDirs, int nBands, int order, const float* weights,
                        c32* D);

/// Least squares, each band scaled by one real factor that restores the HRTFs' diffuse-field power, the
/// mean over both ears of the square-rooted power ratios.
void design_binaural_ls_diffuse_eq(const c32* H, const float* dirs, int nDirs, int nBands, int order,
                                   const float* weights, c32* D);

/// Spatial resampling: the HRTFs interpolated at a t-design of degree 2 x order (orders up to 10) and
/// sampled there. The interpolation uses the highest order, at least the decoding order, whose Gram matrix
/// at the HRTF directions has a condition number below 100.
void design_binaural_spr(const c32* H, const float* dirs, int nDirs, int nBands, int order, const float* weights,
                         c32* D);

/// Time alignment: least squares below the band nearest 1.5 kHz; from that band up, each band's HRTFs with
/// the interaural delay removed (ear 0 advanced and ear 1 delayed by half the ITD at the band's centre).
void design_binaural_ta(const c32* H, const float* dirs, int nDirs, int nBands, int order, const float* freqs,
                        const float* itds, const float* weights, c32* D);

/// Magnitude least squares: least squares up to the band nearest 1.5 kHz; above it each band fits the
/// HRTF magnitudes with the phase that the previous band's decoder gives.
void design_binaural_magls(const c32* H, const float* dirs, int nDirs, int nBands, int order, const float* freqs,
                           const float* weights, c32* D);

/// The time-domain form: H on the nFFT/2 + 1 bins of a real transform [nFFT/2+1][2][nDirs], designed on the
/// bin frequencies at fs Hz, each ear's and channel's response brought back to nFFT taps:
/// out float [2][(order+1)^2][nFFT].
void design_binaural_filters(const c32* H, const float* dirs, int nDirs, int nFFT, float fs, int method, int order,
                             const float* itds, const float* weights, int diffuseMatching, int maxRe, float* out);

/// Index of the band whose centre is nearest 1500 Hz, the lowest on a tie: the top of the bands that the
/// magnitude and time-alignment designs leave to plain least squares.
int binaural_cutoff_band(const float* freqs, int nBands);

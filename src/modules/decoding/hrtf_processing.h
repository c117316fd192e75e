#pragma once

// Head-related impulse responses turned into what the binaural renderers use in the filterbank domain:
// interaural time differences, diffuse-field equalisation, a phase reduced to the ITD, and the unused
// helpers that go with them. Ear 0 is the left ear. ITDs are in seconds, positive when the left ear
// leads (a source on the left), and limited to +-kMaxItdSeconds. HRTF tables are complex
// [band][ear][direction]. Every routine is stateless and may run on any thread.

#include <memory>
#include "core/complex.h"

/// sqrt(2)/2000 s, about 707.1 us: the largest ITD that the estimate reports.
inline constexpr float kMaxItdSeconds = 0.00070710678f;

/// One complex gain per band and ear of every response pair hrirs[N][2][len], through the filterbank of the
/// given hop (hybrid: the lowest bins split), its bulk delay removed: out c32[bands][2][N].
void hrtf_filterbank_from_hrirs(const float* hrirs, int N, int len, int hop, int lowDelay, int hybrid, c32* out);

/// The same on the second filterbank (tfbank_alt), which has no low-delay mode: out c32[bands][2][N] with
/// hop + 7 bands when hybrid is set, hop otherwise.
void hrtf_filterbank_from_hrirs_alt(const float* hrirs, int N, int len, int hop, int hybrid, c32* out);

/// The HRTFs on the nFFT/2 + 1 bins of a real transform of length nFFT, each response truncated or
/// zero-padded to nFFT: out c32[nFFT/2 + 1][2][N].
void hrtf_from_hrirs_fft(const float* hrirs, int N, int len, int nFFT, c32* out);

/// Full cross-correlation of two sequences: out[j] = sum_m x[m + j - (lenY - 1)] * y[m], j = 0..lenX+lenY-2,
/// terms outside x being zero. out holds lenX + lenY - 1 values. A maximum at j < lenY - 1 means x leads.
void hrtf_cross_correlate(const float* x, const float* y, float* out, int lenX, int lenY);

/// The ITD of each of N response pairs hrirs[N][2][len] at fs Hz: both ears low-passed at 750 Hz, then the
/// lag of the largest positive cross-correlation value. itds: out, float[N].
void hrtf_estimate_itds(const float* hrirs, int N, int len, int fs, float* itds);

/// In place on hrtfs[nBands][2][N]. With eq set: each band and ear divided by its diffuse-field RMS
/// magnitude, sum_j (w_j / 4pi) |H_j|^2, the weights summing to 4 pi (null: 4 pi / N each). With phase set,
/// afterwards: magnitudes kept, phases +-phi with phi the wrapped 2 pi f ITD over two, so that the
/// interaural phase is the ITD's. Both flags 0: untouched.
void hrtf_preprocess(int N, const float* itds, const float* freqs, int nBands, const float* weights, int eq, int phase,
                     c32* hrtfs);

/// Per band, the coherence of the two ears over the set, (1/N) Re sum_j |H_L| |H_R| e^{i theta_j} with theta the
/// wrapped 2 pi f ITD, negative values as 0 and band 0 as 1. out: float[nBands].
void hrtf_binaural_coherence(const c32* hrtfs, const float* itds, const float* freqs, int N, int nBands, float* out);

/// HRTFs of nT directions from weights[nT][N] over the set. With itds and freqs: magnitudes and ITDs are
/// interpolated and the ITD phase is put back as in hrtf_preprocess; without them the complex values are
/// combined directly. out: c32[nBands][2][nT].
void hrtf_interpolate(const c32* hrtfs, const float* itds, const float* freqs, const float* weights, int N, int nBands,
                      int nT, c32* out);

/// A block of responses that the caller owns once returned.
using HrirBlock = std::unique_ptr<float[]>;

/// Every response of hrirs[N][2][len] converted from fsIn to fsOut Hz (both positive) by a band-limited
/// windowed-sinc resampler without delay (sinc_resample_rows), lenOut = ceil(len / fsIn * fsOut) samples,
/// rounded up to a power of two when pow2 is set, the tail rung out over zeros. Returns [N][2][lenOut];
/// lenOut is written.
HrirBlock hrtf_resample_hrirs(const float* hrirs, int N, int len, int fsIn, int fsOut, int pow2, int* lenOut);

#pragma once

#include "core/complex.h"

/// Recursive filters: direct-form-II filtering, the digital Butterworth designer with its polynomial
/// helpers, biquad designs and frequency responses. Coefficients are b[0..n-1] (numerator) and a[0..n-1]
/// (denominator, a[0] taken as 1 and never read); polynomials are in descending powers of z^-1, leading
/// coefficient first. Filter state is the delay line w[1..n-1], zeroed by its owner and carried from one
/// call to the next. Filter type codes: 0 low-pass, 1 high-pass, 2 band-pass, 3 band-stop.
/// [any thread] Re-entrant; the filtering routines allocate nothing, the designers do.

inline constexpr int IIR_LOWPASS = 0;
inline constexpr int IIR_HIGHPASS = 1;
inline constexpr int IIR_BANDPASS = 2;
inline constexpr int IIR_BANDSTOP = 3;

/// Filters n samples (out may be in) and advances the state of nCoeffs - 1 values. nCoeffs runs from 2 to
/// 11 (orders 1 to 10); another count is refused and leaves out and state untouched.
void iir_apply(const float* in, int n, int nCoeffs, const float* b, const float* a, float* state, float* out);
void iir_apply_order1(const float* in, int n, const float* b, const float* a, float* state, float* out);
void iir_apply_order2(const float* in, int n, const float* b, const float* a, float* state, float* out);
void iir_apply_order3(const float* in, int n, const float* b, const float* a, float* state, float* out);

/// Digital Butterworth filter of order N by the bilinear transform, cut-offs in Hz (fc2 only for band-pass
/// and band-stop, whose filters have order 2N). b and a receive N + 1 or 2N + 1 coefficients; the gain is
/// exactly 1 at 0 Hz (low-pass, band-stop), at fs / 2 (high-pass) or at the centre (band-pass). An unknown
/// type, an order below 1, a cut-off outside (0, fs / 2) or band edges with fc2 <= fc1 write nothing: the
/// filter would not be stable.
void iir_butterworth_design(int type, int order, float fc1, float fc2, float fs, double* b, double* a);
/// Whether a cut-off of fc Hz at fs lies in (0, fs / 2), where the Butterworth designs are stable.
bool iir_cutoff_is_designable(float fc, float fs);

/// prod_k (1 - r_k z^-1) into out[n + 1].
void poly_from_real_roots(const double* roots, double* out, int n);
void poly_from_complex_roots(const c64* roots, c64* out, int n);
/// The characteristic polynomial of the row-major n x n matrix A, from its eigenvalues.
void poly_from_matrix(const double* A, c64* out, int n);

/// One biquad in direct form II, in place.
void iir_biquad_apply(const float* b, const float* a, float* state, float* x, int n);

/// Biquad designs, a[0] = 1. Even types use K = tan(pi fc / fs): 0 low-pass, 2 high-pass, 4 peak, 6 low
/// shelf, 8 high shelf; odd types use w = 2 pi fc / fs, alpha = sin w / (2Q) and A = 10^(gain / 40):
/// 1 low-pass, 3 high-pass, 5 peak, 7 low shelf, 9 high shelf. Gains in dB. Other types write only a[0].
void iir_biquad_design(int type, float fc, float fs, float Q, float gainDb, float* b, float* a);
/// Q of a band N octaves wide, and back.
float filt_q_from_octaves(float octaves);
float filt_octaves_from_q(float Q);

/// Magnitude (in dB when dB != 0) and phase (radians in (-pi, pi]) of the biquad H(e^iw) = N / D at n
/// frequencies in Hz, w = 2 pi f / fs, with N = sum b_k e^-ikw and D = sum a_k e^-ikw; the magnitude adds
/// 2.23e-7 to |D|^2. Either output may be null.
void iir_biquad_response(const float* b, const float* a, const float* freqs, int n, float fs, int dB, float* magnitude,
                         float* phase);
/// H(e^iw) = sum b_k e^-ikw / sum a_k e^-ikw at n frequencies in Hz: magnitude (dB when dB != 0) and phase.
/// The magnitude adds 2.23e-17 (f64) or 2.23e-7 (f32) to |denominator|^2, which swamps filters whose
/// denominator is smaller on the unit circle, as narrow band-pass and band-stop filters above order 4 are.
void iir_response_f64(const double* b, const double* a, int nCoeffs, const float* freqs, int n, float fs, int dB,
                      float* magnitude, float* phase);
void iir_response_f32(const float* b, const float* a, int nCoeffs, const float* freqs, int n, float fs, int dB,
                      float* magnitude, float* phase);

#pragma once

/// Windows and windowed-sinc FIR filters.
/// Window codes: 1 Hamming, 2 Hann, 3 Bartlett, 4 Blackman, 5 Nuttall, 6 Blackman-Nuttall, 7 Blackman-Harris;
/// another code leaves the data as it is. A window of len samples has its period N = len rounded down to an
/// even number, so odd lengths are symmetric and end on zero-phase points.
/// Filter type codes: 0 low-pass, 1 high-pass, 2 band-pass, 3 band-stop.
/// [any thread] Re-entrant.

inline constexpr int FIR_LOWPASS = 0;
inline constexpr int FIR_HIGHPASS = 1;
inline constexpr int FIR_BANDPASS = 2;
inline constexpr int FIR_BANDSTOP = 3;

/// x[i] *= w[i], in place.
void filt_apply_window(int type, int len, float* x);
/// The window itself.
void filt_make_window(int type, int len, float* out);

/// out[k] = centres[k] * 2 / sqrt(2), k = 0 .. n - 2: the upper edges of octave bands.
void filt_octave_cutoffs(const float* centres, int n, float* out);

/// Windowed-sinc FIR of an even order (order + 1 taps in out); an odd order is refused and writes nothing.
/// Note: the band edges land at half the frequencies given (fc1 / 2, fc2 / 2), for all four types and for
/// the normalisation, which divides by the magnitude at 0 Hz (low-pass, band-stop), fs / 2 (high-pass) or
/// (fc1 + fc2) / 4 (band-pass) when scale != 0. Callers rely on these edges; they are kept.
void fir_design(int type, int order, float fc1, float fc2, float fs, int window, int scale, float* out);

/// nCut + 1 bands out[nCut + 1][order + 1]: low-pass at fc[0], band-passes between neighbouring cut-offs and
/// a high-pass at fc[nCut - 1], each by fir_design (with its half-frequency edges).
void fir_filterbank_design(int order, const float* fc, int nCut, float fs, int window, int scale, float* out);

/// Gives x[n] unit magnitude at every frequency and keeps its excess (non-minimum) phase: the spectrum is
/// divided by its minimum-phase part, exp of the analytic signal of its log magnitude. In place.
/// [set-up] Allocates.
void fir_flatten_magnitude(float* x, int n);

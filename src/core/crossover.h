#pragma once

/// A crossover filterbank: K cut-offs split a signal into K + 1 bands with Butterworth sections whose
/// low-pass and high-pass halves are doubly complementary (|LP|^2 + |HP|^2 = 1, LP + HP an allpass), so that
/// the bands add up to an allpass version of the input, flat in magnitude with no notch at a crossover.
/// Band m runs the allpasses of the cut-offs below its lower edge, then its high-pass and low-pass sections,
/// so that every band has the same phase.
/// [one thread per filterbank] Apply allocates nothing.
struct iir_filterbank;

/// Makes a filterbank of order 1 or 3 for K ascending cut-offs in Hz (K >= 1) at fs, for blocks of up to
/// max_samples. Another order, K < 1, max_samples < 1 or a cut-off outside (0, fs / 2), whose sections would
/// not be stable, makes none and sets *fb to null. [set-up]
void iir_filterbank_create(iir_filterbank** fb, int order, const float* cutoffs, int K, float fs, int max_samples);
/// out[b][0 .. n) receives band b of in[0 .. n); states carry over to the next call. Longer blocks than
/// max_samples are taken in pieces.
void iir_filterbank_apply(iir_filterbank* fb, const float* in, float* const* out, int n);
/// Zeroes all filter states.
void iir_filterbank_clear(iir_filterbank* fb);
/// Frees the filterbank and sets *fb to null; null is ignored.
void iir_filterbank_destroy(iir_filterbank** fb);

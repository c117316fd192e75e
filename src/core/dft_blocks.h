#pragma once

#include "core/complex.h"

/// Whole-block transforms on the DFT plans. Each makes its plans and scratch per call.
/// [set-up] These allocate.

/// Full linear convolution of each row pair: out[r] (lenX + lenH - 1 samples) = x[r] * h[r], for n rows
/// x[n][lenX] and h[n][lenH], by real transforms of the next power of two (at least 2).
void fft_convolve_rows(const float* x, const float* h, int lenX, int lenH, int n, float* out);
/// The same, keeping the first lenX samples of each row: out[n][lenX].
void fft_convolve_rows_trunc(const float* x, const float* h, int lenX, int lenH, int n, float* out);

/// The analytic signal of x[N]: bin 0 (and N/2 for even N) kept, bins 1 .. ceil(N/2) - 1 doubled, the rest
/// zeroed.
void fft_analytic_signal(const c32* x, int n, c32* out);

/// Moves nFilters filter spectra in[nIn/2 + 1][nFilters] of length nIn to length nOut,
/// out[nOut/2 + 1][nFilters]: each impulse response has its halves swapped (centred) in a zeroed buffer and
/// is transformed at the new length. Only min(nIn, nOut) / 2 samples of each half are moved, so a longer
/// target is zero-padded rather than read past the end of the shorter response.
void fft_resize_spectra(int nIn, int nOut, int nFilters, const c32* in, c32* out);

#pragma once

#include "core/complex.h"

/// Discrete Fourier transforms of one fixed length. A plan is made once, owns all that its transforms
/// need, and then transforms any number of buffers of its length without allocating. Forward transforms
/// are unscaled, X[k] = sum_n x[n] e^(-2 pi i k n / N); inverse transforms divide by N, so that forward then
/// inverse returns the input. Input and output must not overlap.
/// [one thread per plan] The transforms share the plan's scratch; different plans are independent.
struct real_dft_plan;
struct complex_dft_plan;

/// Makes a plan of N real samples to N/2 + 1 bins (integer division) and back. Bin 0 and, for even N,
/// bin N/2 have zero imaginary parts. Any N from 1 up; for N < 1 no plan is made and *plan is set to null.
void real_dft_create(real_dft_plan** plan, int n);
/// Frees the plan; a null plan is ignored. The caller's pointer keeps its value.
void real_dft_destroy(real_dft_plan** plan);
void real_dft_forward(real_dft_plan* plan, const float* in, c32* out);
void real_dft_backward(real_dft_plan* plan, const c32* in, float* out);

/// Makes a plan of N complex samples to N bins and back; for N < 1 no plan is made and *plan is set to null.
void complex_dft_create(complex_dft_plan** plan, int n);
/// Frees the plan; a null plan is ignored. The caller's pointer keeps its value.
void complex_dft_destroy(complex_dft_plan** plan);
void complex_dft_forward(complex_dft_plan* plan, const c32* in, c32* out);
void complex_dft_backward(complex_dft_plan* plan, const c32* in, c32* out);

/// out[i] = i * fs / N for i = 0 .. N/2: the frequencies in Hz of the bins of a length-N real transform.
void fft_bin_freqs(int n, float fs, float* out);

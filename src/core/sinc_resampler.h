#pragma once

// Band-limited sample-rate conversion of many short sequences at once, such as a set of impulse responses.
// Every sequence sees the same output times, so the interpolation kernel is made once, as a matrix, and
// all sequences go through it in one product.
//
// The kernel is a Kaiser-windowed sinc: 120 dB of stop-band rejection, cut off at 0.969 of the lower
// rate's Nyquist frequency, its pass band flat (within 1e-5) to 0.94 of it and its stop band starting at
// the Nyquist frequency itself, so that nothing folds back. It reaches 128 samples of the lower rate to
// either side. Output sample n lies at input time n fsIn / fsOut: the conversion adds no delay. Input
// samples outside the sequence are zero, so a short output truncates and a long one rings out to zero.
// [set-up, any thread] Re-entrant; allocates the kernel.

/// out[rows][lenOut] at fsOut Hz from in[rows][lenIn] at fsIn Hz. Rates must be positive; lenIn and lenOut
/// may be anything from 0 up. out must not overlap in.
void sinc_resample_rows(const float* in, int rows, int lenIn, int fsIn, float* out, int lenOut, int fsOut);

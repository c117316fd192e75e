#pragma once

#include "core/complex.h"

/// Small numeric helpers: polynomial products, combinations, random fills, distinct values, the ERB grouping
/// of a frequency grid, Lagrange weights and scalar and geometric helpers. Re-entrant; the random fills draw
/// from the calling thread's generator (platform::random15), so they depend on its earlier draws.

/// Full linear convolution out[j] = sum_k x[k] h[j - k], lenX + lenH - 1 values (a polynomial product).
void math_convolve_f64(const double* x, const double* h, int lenX, int lenH, double* out);
void math_convolve_c64(const c64* x, const c64* h, int lenX, int lenH, c64* out);

/// Every k-combination of items[n] in lexicographic order of positions, as count * k item values in *out.
/// *out is null or a malloc'd block on entry; it is grown with realloc and belongs to the caller (free).
void math_combinations(const int* items, int n, int k, int** out, int* count);
/// One recursive step: fills current[depth] from positions first..last and appends complete combinations.
void math_combinations_step(const int* items, int* current, int first, int last, int depth, int k, int** out,
                            int* count);

/// A random permutation of 0..n-1.
void math_rand_permutation(int n, int* out);
/// Uniform values in [0, 1].
void math_rand_01(float* out, int n);
/// Uniform values in [-1, 1].
void math_rand_pm1(float* out, int n);
/// Uniform values in [-1, 1] for the imaginary part (drawn first) and the real part.
void math_rand_pm1_c32(c32* out, int n);

/// The distinct values, each at its last occurrence, in the order of those occurrences, with their positions.
/// The arrays (either pointer may be null) are malloc'd here and belong to the caller; n = 0 gives count 0
/// and null arrays.
void math_unique_i32(const int* values, int n, int** unique, int** indices, int* count);

/// An ERB-spaced subset of the ascending grid freqs[n]: from index 0, each next point is the grid point
/// nearest to c + 24.7 + 0.108 c (2^(1/3) + 1) / 2, or the one after the last taken where that lies behind
/// it, until a centre reaches maxFreq; the last grid point closes the list. The indices rise strictly and
/// end on n - 1, so at most n entries result for any grid and maxFreq: a flat grid (the upmixer's band
/// centres at rate 0) gives every index. *indices and *centres are freed and replaced by malloc'd arrays
/// that belong to the caller.
void math_erb_partition(const float* freqs, int n, float maxFreq, int** indices, float** centres, int* count);

/// Lagrange basis weights out[l][i] = prod_{k != l} (x_i - k) / (l - k), k = 0..N; out is [N + 1][n].
void filt_lagrange_weights(int order, const float* x, int n, float* out);

/// fmodf(a, b), plus b when negative: in [0, b) for positive b.
float math_fmod_positive(float a, float b);
/// The smallest power of two not below n, and at least 2.
int math_ceil_pow2_min2(int n);
/// Subtracts 360 from every azimuth above 180 in dirs[n][2] (degrees); elevations stay.
void math_wrap_azimuth180(float* dirs, int n);
void math_cross3_f32(const float* a, const float* b, float* out);
/// For each target direction, the index of the grid direction nearest to it (largest dot product of unit
/// vectors, the first on ties); optionally the chosen directions [n][2] and the angles in radians. Directions
/// are (azimuth, elevation) in degrees when degrees != 0, else in radians.
void math_closest_grid_dirs(const float* grid, int nGrid, const float* targets, int n, int degrees, int* out,
                            float* chosen, float* angles);

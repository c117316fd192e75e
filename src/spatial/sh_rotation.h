#pragma once

// The rotation matrix of real spherical-harmonic signals (ACN order, orthonormal or N3D alike), built
// degree by degree from a 3 x 3 frame rotation by the recursion of Ivanic and Ruedenberg.

/// M = the (N+1)^2 x (N+1)^2 row-major matrix that rotates a frame of harmonics as out = M in, for the
/// frame rotation R of rotation.h. Block diagonal with one (2n+1)-square block per degree and
/// M[0][0] = 1; the degree-1 block is R permuted into the order (y, z, x). Every entry of M is written.
/// Nothing is allocated at any order; the recursion reads the previous degree's block back from M.
/// N = 0 gives [1]; a negative N writes nothing. Real-time safe.
void rot_sh_matrix(const float R[3][3], float* M, int N);

// The terms of the recursion for degree l >= 2. R1 is the degree-1 block with indices -1..1 stored at
// [i+1][j+1]; prev points to the top-left element of the degree l-1 block, rows prevStride apart, so
// that its element (a, b), a and b in -(l-1)..l-1, lies at prev[(a+l-1) prevStride + b+l-1].

/// P(i, a, b) for i in -1..1, a in -(l-1)..l-1 and b in -l..l.
float rot_sh_term_p(int i, int a, int b, int l, const float R1[3][3], const float* prev, int prevStride);
/// U(m, n) = P(0, m, n); defined for |m| < l.
float rot_sh_term_u(int m, int n, int l, const float R1[3][3], const float* prev, int prevStride);
/// V(m, n).
float rot_sh_term_v(int m, int n, int l, const float R1[3][3], const float* prev, int prevStride);
/// W(m, n); 0 for m = 0, defined for |m| < l - 1.
float rot_sh_term_w(int m, int n, int l, const float R1[3][3], const float* prev, int prevStride);

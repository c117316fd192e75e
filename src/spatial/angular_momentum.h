#pragma once

// Angular-momentum helpers of the beam and array code: Wigner 3j symbols, Gaunt coefficients and the
// diagonal recurrence coefficients of complex spherical harmonics (ACN order, q = n^2 + n + m).
// Stateless and reentrant.

/// The Wigner 3j symbol (j1 j2 j3; m1 m2 m3) by the Racah sum; 0 when |mi| > ji, m1 + m2 + m3 != 0 or
/// the triangle rule fails.
float sh_wigner_3j(int j1, int j2, int j3, int m1, int m2, int m3);

/// G[q1][q2][q] for orders N1, N2 and N: the integral over the sphere of Y_q1 Y_q2 conj(Y_q) of complex
/// orthonormal harmonics, (-1)^m sqrt((2l1+1)(2l2+1)(2l+1) / 4pi) W(l1 l2 l; 0 0 0) W(l1 l2 l; m1 m2 -m),
/// G float[(N1+1)^2][(N2+1)^2][(N+1)^2], written whole.
void sh_gaunt_table(int N1, int N2, int N, float* G);

/// Diagonal double[K^2][K^2] over the ACN pairs (n, m) of degrees 0..K-1, with n' = n + dn and
/// m' = m + dm: sqrt((n' - m')(n' + m') / ((2n' - 1)(2n' + 1))), the coefficients of cos(inclination).
void sh_recur_diag_z(int K, int dn, int dm, double* out);

/// The same with m' = dm + m (sign 1) or dm - m (any other sign):
/// sqrt((n' - m' - 1)(n' - m') / ((2n' - 1)(2n' + 1))), the coefficients of sin(inclination) e^(+-i azimuth).
void sh_recur_diag_xy(int K, int sign, int dn, int dm, double* out);

/// For each (n, m) of degrees 0..K-1 in ACN order whose shifted pair n' = n + dn, m' = m + dm satisfies
/// n' >= |m'|: appends n(n+1) + m to first and n'(n'+1) + m' to second (each K^2 long at most). Returns
/// the number of pairs.
int sh_recur_index_pairs(int K, int dn, int dm, int* first, int* second);

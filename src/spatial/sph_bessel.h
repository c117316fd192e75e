#pragma once

#include <complex>

// Spherical Bessel, modified spherical Bessel and spherical Hankel functions of real double arguments,
// for one order or for all orders 0..N over an array of arguments. Stateless and reentrant.
//
// The all-orders forms write row-major [count][N+1] arrays (row k: orders 0..N at x[k]); either output
// may be null. An argument at or below 1e-15 (negative ones included) gets the limit at 0: order 0 is
// 1 for j and i, (1, 0) for the Hankel functions and 0 for y and k; the derivative row is 0 but for
// order 1 of j and i (1/3). *nmax receives the highest order reached for every argument that went
// through a recurrence (0 when none did); orders above an argument's own reach are 0.
//
// The backward recurrences of j and i rescale themselves as they grow, so that every order up to N stays
// finite up to x = 1e7 (beyond it the j and i cores give order 0 alone). i_n itself passes the double
// range above x = 710: it reads inf there, and its derivative NaN.

/// Start order of a backward recurrence whose values have fallen below e^(-mp) in magnitude.
int bessel_start_order_mag(double x, int mp);
/// Start order of a backward recurrence that gives about mp nepers of precision up to order n.
int bessel_start_order_prec(double x, int n, int mp);
/// 0.5 ln(6.28 n) - n ln(1.36 x / n): the log-magnitude envelope of J_n behind the start orders.
double bessel_envelope(int n, double x);

// Cores: one argument, orders 0..N. They write orders 0..*nm of values and derivatives (arrays of
// N+1) and set *nm <= N; for N = 0 only order 0 is written.

/// j_n(x) and j'_n(x) by backward recurrence.
void bessel_sph_j_core(int N, double x, int* nm, double* j, double* dj);
/// i_n(x) and i'_n(x) by backward recurrence.
void bessel_sph_i_core(int N, double x, int* nm, double* i, double* di);
/// y_n(x) and y'_n(x) by forward recurrence; stops once |y_n| reaches 1e300.
void bessel_sph_y_core(int N, double x, int* nm, double* y, double* dy);
/// k_n(x) and k'_n(x) (k_0 = (pi/2) e^-x / x) by forward recurrence; stops once |k_n| passes 1e300.
void bessel_sph_k_core(int N, double x, int* nm, double* k, double* dk);

void bessel_sph_j_all(int N, const double* x, int count, int* nmax, double* values, double* derivs);
void bessel_sph_i_all(int N, const double* x, int count, int* nmax, double* values, double* derivs);
void bessel_sph_y_all(int N, const double* x, int count, int* nmax, double* values, double* derivs);
void bessel_sph_k_all(int N, const double* x, int count, int* nmax, double* values, double* derivs);
/// h1 = j + i y and its derivative j' + i y'; orders above the lower reach of j and y are 0.
void hankel_sph_h1_all(int N, const double* x, int count, int* nmax, std::complex<double>* h, std::complex<double>* dh);
/// h2 = j - i y and its derivative j' - i y'.
void hankel_sph_h2_all(int N, const double* x, int count, int* nmax, std::complex<double>* h, std::complex<double>* dh);

// Single-order forms: order n at every argument, into arrays of count. They return 1 when order n was
// reached for every argument; otherwise 0, with both outputs zeroed.

int bessel_sph_j(int n, const double* x, int count, double* values, double* derivs);
int bessel_sph_i(int n, const double* x, int count, double* values, double* derivs);
int bessel_sph_y(int n, const double* x, int count, double* values, double* derivs);
int bessel_sph_k(int n, const double* x, int count, double* values, double* derivs);
int hankel_sph_h1(int n, const double* x, int count, std::complex<double>* h, std::complex<double>* dh);
int hankel_sph_h2(int n, const double* x, int count, std::complex<double>* h, std::complex<double>* dh);

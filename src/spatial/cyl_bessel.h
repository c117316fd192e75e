#pragma once

#include <complex>

// Cylindrical Bessel and Hankel functions of integer order over arrays of real double arguments, from
// the C runtime's J_n and Y_n. The all-orders forms write row-major [count][N+1] arrays, the
// single-order forms arrays of count; either output may be null.
//
// An argument at or below 1e-15 gives the limit at 0 for J (J_0 = 1, J_1' = 1/2, all else 0) and 0 for
// every order of Y and of the Hankel functions, whose values are unbounded there.

/// J_k for k = 0..N and derivatives: -J_1 for k = 0, (J_{k-1} - J_{k+1}) / 2 above.
void bessel_j_all(int N, const double* x, int count, double* values, double* derivs);
/// Y_k for k = 0..N and derivatives, formed as for J.
void bessel_y_all(int N, const double* x, int count, double* values, double* derivs);
void bessel_j(int n, const double* x, int count, double* values, double* derivs);
void bessel_y(int n, const double* x, int count, double* values, double* derivs);

/// H1 = J + iY; dH_k = (k / max(x, 2.23e-13)) H_k - H_{k+1}.
void hankel_h1_all(int N, const double* x, int count, std::complex<double>* H, std::complex<double>* dH);
void hankel_h1(int n, const double* x, int count, std::complex<double>* H, std::complex<double>* dH);
/// H2 = J - iY; dH_k = (H_{k-1} - H_{k+1}) / 2, and dH_0 = -H_1 (H_{-1} = -H_1).
void hankel_h2_all(int N, const double* x, int count, std::complex<double>* H, std::complex<double>* dH);
void hankel_h2(int n, const double* x, int count, std::complex<double>* H, std::complex<double>* dH);

/// The runtime's J_n(x) and Y_n(x).
double bessel_jn_crt(int n, double x);
double bessel_yn_crt(int n, double x);

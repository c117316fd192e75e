/*
 * Compares Bessel, Neumann and Hankel functions, cylindrical and spherical, with the special
 * functions of the C++ standard library, and their derivatives with recurrences between
 * neighbouring orders. The multi-order functions fill one row per argument, so order n of argument
 * k is at k * (N + 1) + n. The spherical ones also report the highest order reached, which bounds
 * the comparison where a recurrence may overflow. Other tests cover arguments that are zero,
 * negative, huge or NaN, and the single-order forms.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "spatial/cyl_bessel.h"
#include "spatial/sph_bessel.h"

namespace {

using c64 = std::complex<double>;

constexpr int kOrder = 14;
// Spans arguments far below and well above the highest order. Positions matter: the cylindrical
// test takes element 4, the value 2.5, for its single-order check.
const std::vector<double> kArguments = {0.003, 0.2, 0.9, 1.0, 2.5, 7.3, 15.0, 42.0};

// Relative agreement, with an absolute floor for values that pass through zero.
void expect_close(double actual, double expected, double tolerance, const char* what, int n, double x) {
    // For an expected 0.001 and a tolerance of 1e-9 the margin is 1e-12 + 1e-14; for an expected 0
    // it is still about 1e-14.
    EXPECT_NEAR(actual, expected, tolerance * std::max(1e-12, std::abs(expected)) + 1e-14)
        << what << " order " << n << " at " << x;
}

// Spherical i_n and k_n from the cylindrical functions of half-integer order.
double sph_i(int n, double x) {
    return std::sqrt(std::numbers::pi / (2 * x)) * std::cyl_bessel_i(n + 0.5, x);
}
double sph_k(int n, double x) {
    // This factor fixes the scale of k_n: k_0(x) = (pi / 2) e^-x / x, or 0.578 at x = 1. A
    // definition without pi/2 would fail the comparison.
    return std::sqrt(std::numbers::pi / (2 * x)) * std::cyl_bessel_k(n + 0.5, x);
}

// The derivative of a spherical family from its neighbours: f'_n = (n f_{n-1} - (n+1) f_{n+1}) / (2n+1),
// with f_{-1} given by the family's reflection.
template <typename F>
double neighbour_derivative(F f, int n, double x, double minusOne) {
    // The standard functions take unsigned orders, so order -1 must not be evaluated. At n = 0
    // this value is multiplied by n anyway, and the result is -f(1, x).
    const double below = n == 0 ? minusOne : f(n - 1, x);
    return (n * below - (n + 1) * f(n + 1, x)) / (2 * n + 1);
}

}  // namespace

TEST(SphericalBessel, AgreesWithTheStandardLibraryInValueAndDerivative) {
    const int count = static_cast<int>(kArguments.size());
    const int width = kOrder + 1;
    std::vector<double> j(count * width), dj(count * width), y(count * width), dy(count * width);
    int nmaxJ = -1, nmaxY = -1;
    bessel_sph_j_all(kOrder, kArguments.data(), count, &nmaxJ, j.data(), dj.data());
    bessel_sph_y_all(kOrder, kArguments.data(), count, &nmaxY, y.data(), dy.data());
    EXPECT_EQ(nmaxJ, kOrder);
    for (int k = 0; k < count; ++k) {
        const double x = kArguments[k];
        for (int n = 0; n <= kOrder; ++n) {
            expect_close(j[k * width + n], std::sph_bessel(n, x), 1e-9, "j", n, x);
            // The lambda gives the template a single callable type; the bare name std::sph_bessel
            // is overloaded, so F could not be deduced from it.
            const double djRef =
                n == 0 ? -std::sph_bessel(1, x)
                       : neighbour_derivative([](int m, double t) { return std::sph_bessel(m, t); }, n, x, 0.0);
            // The margin is ten times wider than for the values, since the reference is itself a
            // difference that can cancel.
            expect_close(dj[k * width + n], djRef, 1e-8, "j'", n, x);
        }
        // y_n overflows for small arguments; the orders it reached must agree.
        for (int n = 0; n <= nmaxY; ++n) {
            expect_close(y[k * width + n], std::sph_neumann(n, x), 1e-9, "y", n, x);
            const double dyRef =
                n == 0 ? -std::sph_neumann(1, x)
                       : neighbour_derivative([](int m, double t) { return std::sph_neumann(m, t); }, n, x, 0.0);
            expect_close(dy[k * width + n], dyRef, 1e-8, "y'", n, x);
        }
    }
}

TEST(SphericalBessel, ModifiedFunctionsAgreeWithTheStandardLibrary) {
    const std::vector<double> x = {0.05, 0.8, 3.0, 11.0, 30.0};
    const int count = static_cast<int>(x.size());
    const int N = 10, width = N + 1;
    std::vector<double> i(count * width), di(count * width), k(count * width), dk(count * width);
    int nmaxI = -1, nmaxK = -1;
    bessel_sph_i_all(N, x.data(), count, &nmaxI, i.data(), di.data());
    bessel_sph_k_all(N, x.data(), count, &nmaxK, k.data(), dk.data());
    EXPECT_EQ(nmaxI, N);
    EXPECT_EQ(nmaxK, N);
    for (int a = 0; a < count; ++a)
        for (int n = 0; n <= N; ++n) {
            expect_close(i[a * width + n], sph_i(n, x[a]), 1e-9, "i", n, x[a]);
            expect_close(k[a * width + n], sph_k(n, x[a]), 1e-9, "k", n, x[a]);
            // The modified functions follow other signs: i'_n = i_{n-1} - (n + 1) i_n / x, while
            // for k_n the neighbour enters with a minus. Order 0 has no lower neighbour and uses
            // i_1 and -k_1.
            const double diRef = n == 0 ? sph_i(1, x[a]) : sph_i(n - 1, x[a]) - (n + 1) * sph_i(n, x[a]) / x[a];
            const double dkRef = n == 0 ? -sph_k(1, x[a]) : -sph_k(n - 1, x[a]) - (n + 1) * sph_k(n, x[a]) / x[a];
            expect_close(di[a * width + n], diRef, 1e-8, "i'", n, x[a]);
            expect_close(dk[a * width + n], dkRef, 1e-8, "k'", n, x[a]);
        }
}

TEST(SphericalBessel, ArgumentsAtZeroTakeTheLimitAndLeaveTheOtherRows) {
    // Zero sits between two ordinary arguments, so a mix-up of rows would show in row 0 or row 2.
    const double x[3] = {1.0, 0.0, 2.0};
    const int N = 3, width = N + 1;
    std::vector<double> j(3 * width), dj(3 * width);
    int nmax = -1;
    bessel_sph_j_all(N, x, 3, &nmax, j.data(), dj.data());
    EXPECT_EQ(nmax, N);
    // Near 0, j_1(x) is about x / 3, so its slope is 1/3, while the slopes of the other orders
    // vanish.
    const double zeroRow[4] = {1, 0, 0, 0}, zeroDerivs[4] = {0, 1.0 / 3.0, 0, 0};
    for (int n = 0; n <= N; ++n) {
        EXPECT_DOUBLE_EQ(j[width + n], zeroRow[n]);
        EXPECT_DOUBLE_EQ(dj[width + n], zeroDerivs[n]);
        EXPECT_NEAR(j[n], std::sph_bessel(n, 1.0), 1e-12);
        EXPECT_NEAR(j[2 * width + n], std::sph_bessel(n, 2.0), 1e-12);
    }
    // nmax still holds 3 from the call before, so reading 0 afterwards shows that it was written
    // anew.
    const double zeros[2] = {0.0, -1.0};
    bessel_sph_j_all(N, zeros, 2, &nmax, j.data(), dj.data());
    EXPECT_EQ(nmax, 0) << "no argument reached a recurrence";
}

TEST(SphericalBessel, ArgumentsBeyondTheRecurrencesGiveOrderZeroAlone) {
    // One argument is too large for a recurrence and one is not a number. Order 0 still follows
    // sin(x) / x for the first, and its order 3 must read 0.
    const double x[2] = {1e12, std::nan("")};
    std::vector<double> j(2 * 4), dj(2 * 4);
    int nmax = -1;
    bessel_sph_j_all(3, x, 2, &nmax, j.data(), dj.data());
    EXPECT_EQ(nmax, 0);
    EXPECT_NEAR(j[0], std::sin(1e12) / 1e12, 1e-24);
    EXPECT_EQ(j[3], 0.0);
    // 1e300 is far beyond the range of int, yet the order returned must be positive; for NaN it
    // must at least not be negative.
    EXPECT_GT(bessel_start_order_mag(1e300, 200), 0);
    EXPECT_GE(bessel_start_order_prec(std::nan(""), 4, 15), 0);
}

TEST(SphericalBessel, ForwardRecurrencesReportWhereTheyOverflow) {
    const double x = 1e-3;
    const int N = 200;
    std::vector<double> y(N + 1), dy(N + 1);
    int nm = -1;
    bessel_sph_y_core(N, x, &nm, y.data(), dy.data());
    // y_n grows roughly as (2n - 1)!! / x^(n + 1). At x = 0.001 that is about 6.5e41 for n = 10,
    // well within a double, but it passes the limit near 1.8e308 long before n = 200. Entries
    // above nm are not compared.
    ASSERT_LT(nm, N);
    ASSERT_GT(nm, 10);
    for (int n = 0; n <= nm; ++n) {
        ASSERT_TRUE(std::isfinite(y[n]));
        expect_close(y[n], std::sph_neumann(n, x), 1e-8, "y", n, x);
    }
}

TEST(SphericalHankel, SecondKindIsJMinusIY) {
    const double x[2] = {1.0, 6.5};
    const int N = 6, width = N + 1;
    std::vector<c64> h(2 * width), dh(2 * width), h1(2 * width);
    int nmax = -1, nmax1 = -1;
    hankel_sph_h2_all(N, x, 2, &nmax, h.data(), dh.data());
    hankel_sph_h1_all(N, x, 2, &nmax1, h1.data(), nullptr);
    EXPECT_EQ(nmax, N);
    // At x = 1 order 0 is sin(1) + i cos(1), because y_0(x) = -cos(x) / x.
    EXPECT_NEAR(h[0].real(), 0.841471, 1e-6);
    EXPECT_NEAR(h[0].imag(), 0.540302, 1e-6);
    EXPECT_NEAR(h[1].real(), 0.301169, 1e-6);
    EXPECT_NEAR(h[1].imag(), 1.381773, 1e-6);
    for (int k = 0; k < 2; ++k)
        for (int n = 0; n <= N; ++n) {
            const c64 expected{std::sph_bessel(n, x[k]), -std::sph_neumann(n, x[k])};
            EXPECT_NEAR(std::abs(h[k * width + n] - expected), 0.0, 1e-9 * std::abs(expected));
            // j and y are real for real x, so the first kind is the conjugate of the second.
            EXPECT_NEAR(std::abs(h1[k * width + n] - std::conj(expected)), 0.0, 1e-9 * std::abs(expected));
        }
}

TEST(SphericalBessel, SingleOrderFormsReportWhetherTheOrderWasReached) {
    const double x[2] = {0.0, 1.0};
    double v[2] = {9, 9}, d[2] = {9, 9};
    // Order 2 counts as reached thanks to x = 1. With a count of 1 only the zero argument is left,
    // and the call returns 0 with zeros in the outputs.
    EXPECT_EQ(bessel_sph_j(2, x, 2, v, d), 1);
    EXPECT_DOUBLE_EQ(v[0], 0.0);
    EXPECT_NEAR(v[1], std::sph_bessel(2, 1.0), 1e-12);
    EXPECT_EQ(bessel_sph_j(2, x, 1, v, d), 0);
    EXPECT_EQ(v[0], 0.0);
    EXPECT_EQ(d[0], 0.0);

    c64 h[1], dh[1];
    const double far[1] = {3.0};
    EXPECT_EQ(hankel_sph_h2(4, far, 1, h, dh), 1);
    EXPECT_NEAR(h[0].imag(), -std::sph_neumann(4, 3.0), 1e-9);
}

TEST(SphericalBessel, StartOrdersGrowWithArgumentAndPrecision) {
    // J_n(50) starts to decay only once n exceeds the argument, so a downward recurrence has to
    // begin above 50.
    EXPECT_GT(bessel_start_order_mag(50.0, 200), 50);
    EXPECT_GT(bessel_start_order_prec(5.0, 10, 15), 10);
    EXPECT_GE(bessel_start_order_prec(20.0, 10, 15), bessel_start_order_prec(5.0, 10, 15));
    // A small argument with a low order used to search from order 0, where the envelope has no value.
    EXPECT_GT(bessel_start_order_prec(0.5, 2, 15), 2);
    EXPECT_NEAR(bessel_envelope(10, 3.0), 0.5 * std::log(62.8) - 10 * std::log(0.408), 1e-12);
}

TEST(CylindricalBessel, AgreesWithTheStandardLibraryInValueAndDerivative) {
    const int N = 9, width = N + 1;
    const int count = static_cast<int>(kArguments.size());
    std::vector<double> J(count * width), dJ(count * width), Y(count * width), dY(count * width);
    bessel_j_all(N, kArguments.data(), count, J.data(), dJ.data());
    bessel_y_all(N, kArguments.data(), count, Y.data(), dY.data());
    for (int k = 0; k < count; ++k) {
        const double x = kArguments[k];
        for (int n = 0; n <= N; ++n) {
            expect_close(J[k * width + n], std::cyl_bessel_j(n, x), 1e-9, "J", n, x);
            expect_close(Y[k * width + n], std::cyl_neumann(n, x), 1e-9, "Y", n, x);
            // J'_0 is -J_1; the other orders take half the difference of their neighbours.
            const double dJRef =
                n == 0 ? -std::cyl_bessel_j(1, x) : 0.5 * (std::cyl_bessel_j(n - 1, x) - std::cyl_bessel_j(n + 1, x));
            expect_close(dJ[k * width + n], dJRef, 1e-9, "J'", n, x);
        }
    }
    double single = 0, singleD = 0;
    // Row 4 of J belongs to this same argument, so its column 3 must hold the same number.
    bessel_j(3, &kArguments[4], 1, &single, &singleD);
    EXPECT_DOUBLE_EQ(single, J[4 * width + 3]);
    EXPECT_DOUBLE_EQ(singleD, dJ[4 * width + 3]);
    EXPECT_NEAR(bessel_jn_crt(2, 1.5), std::cyl_bessel_j(2, 1.5), 1e-12);
    EXPECT_NEAR(bessel_yn_crt(2, 1.5), std::cyl_neumann(2, 1.5), 1e-12);
}

TEST(CylindricalBessel, JTakesItsLimitAtZero) {
    const double x[1] = {0.0};
    double J[3], dJ[3], Y[3], dY[3];
    bessel_j_all(2, x, 1, J, dJ);
    bessel_y_all(2, x, 1, Y, dY);
    EXPECT_EQ(J[0], 1.0);
    EXPECT_EQ(J[1], 0.0);
    EXPECT_EQ(J[2], 0.0);
    EXPECT_EQ(dJ[0], 0.0);
    // J_1(x) is about x / 2 near 0, hence the slope 1/2.
    EXPECT_EQ(dJ[1], 0.5);
    EXPECT_EQ(dJ[2], 0.0);
    for (int n = 0; n < 3; ++n) EXPECT_EQ(Y[n], 0.0) << "Y is unbounded at 0 and reads 0";
    double single = 9, singleD = 9;
    bessel_j(1, x, 1, &single, &singleD);
    EXPECT_EQ(single, 0.0);
    EXPECT_EQ(singleD, 0.5);
}

TEST(CylindricalHankel, BothKindsAndTheirDerivativesAgreeWithTheStandardLibrary) {
    const int N = 5, width = N + 1;
    const double x[2] = {0.7, 9.0};
    std::vector<c64> H1(2 * width), dH1(2 * width), H2(2 * width), dH2(2 * width);
    hankel_h1_all(N, x, 2, H1.data(), dH1.data());
    hankel_h2_all(N, x, 2, H2.data(), dH2.data());
    // A sign of 1 builds the first kind J + iY, and -1 the second kind J - iY.
    auto h = [](double sign, int n, double t) { return c64{std::cyl_bessel_j(n, t), sign * std::cyl_neumann(n, t)}; };
    for (int k = 0; k < 2; ++k)
        for (int n = 0; n <= N; ++n) {
            const double t = x[k];
            const c64 derivative1 = n == 0 ? -h(1, 1, t) : 0.5 * (h(1, n - 1, t) - h(1, n + 1, t));
            const c64 derivative2 = n == 0 ? -h(-1, 1, t) : 0.5 * (h(-1, n - 1, t) - h(-1, n + 1, t));
            // Y_5(0.7) is large, so the margin grows with the value and its derivative, while the
            // added 1 keeps it from shrinking to nothing. One scale serves both kinds, as
            // conjugates have equal magnitude.
            const double scale = 1e-9 * (1 + std::abs(h(1, n, t)) + std::abs(derivative1));
            EXPECT_NEAR(std::abs(H1[k * width + n] - h(1, n, t)), 0, scale);
            EXPECT_NEAR(std::abs(H2[k * width + n] - h(-1, n, t)), 0, scale);
            EXPECT_NEAR(std::abs(dH1[k * width + n] - derivative1), 0, scale) << "H1' order " << n;
            EXPECT_NEAR(std::abs(dH2[k * width + n] - derivative2), 0, scale) << "H2' order " << n;
        }
    c64 one, oneD;
    hankel_h2(0, &x[0], 1, &one, &oneD);
    EXPECT_NEAR(std::abs(oneD - dH2[0]), 0, 1e-15);
}

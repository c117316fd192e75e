#include "spatial/sph_bessel.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

using c64 = std::complex<double>;

constexpr double kTinyCoreArgument = 1e-80;      // below it the j core returns the limit at 0
constexpr double kTinyModifiedArgument = 1e-20;  // the same for the i, y and k cores
constexpr double kTinyArrayArgument = 1e-15;     // the array forms take the limit at 0 below it
constexpr double kOverflow = 1e300;              // the forward recurrences stop here
constexpr int kNotReached = 1000000000;
constexpr int kMagnitudeNepers = 200;
constexpr int kPrecisionNepers = 15;
constexpr int kSecantSteps = 20;
constexpr int kPrecisionMargin = 10;
// Between its start and the turning point near order x the backward recurrence grows by about
// e^(0.2 x) for large x, past the double range above x = 3400; a power of two rescales it exactly.
constexpr double kRescaleAbove = 0x1p500;
constexpr double kRescaleBy = 0x1p-500;
// Beyond this argument (or for one that is not a number) the backward recurrences would start at an
// order too high to hold; the j and i cores then give order 0 alone.
constexpr double kLargestRecurrenceArgument = 1e7;

// Secant search for the order at which the envelope reaches the target, from orders s0 and s0 + 5.
// Orders stay >= 1, where the envelope is defined.
int secant_start_order(int s0, double a, double target) {
    s0 = std::max(s0, 1);
    double g0 = bessel_envelope(s0, a) - target;
    int s1 = s0 + 5;
    double g1 = bessel_envelope(s1, a) - target;
    int s2 = s1;
    for (int step = 0; step < kSecantSteps; ++step) {
        const double shift = (s1 - s0) / (1.0 - g0 / g1);
        if (!std::isfinite(shift) || std::abs(shift) > 1e7) break;
        s2 = s1 - static_cast<int>(shift);
        if (s2 < 1) s2 = s1;  // left the orders where the envelope is defined: keep the last good one
        if (s2 == s1) break;
        s0 = s1;
        g0 = g1;
        s1 = s2;
        g1 = bessel_envelope(s2, a) - target;
    }
    return s2;
}

int floor_1_1(double a) {
    return static_cast<int>(std::floor(1.1 * a));
}

// Start order of the backward recurrences for orders up to N >= 2; lowers *nm when the values would
// fall below e^-200 before order N. The recurrence then still starts a margin above *nm: its first
// orders have not yet settled on the decaying solution (j_99(10) was 6e-6 off when started at 99).
int backward_start_order(int N, double x, int* nm) {
    const int m = bessel_start_order_mag(x, kMagnitudeNepers);
    if (m < N) {
        *nm = m;
        return m + kPrecisionMargin;
    }
    int start = bessel_start_order_prec(x, N, kPrecisionNepers);
    for (int retry = 1; start < 0 && retry < kPrecisionNepers; ++retry)
        start = bessel_start_order_prec(x, N, kPrecisionNepers - retry);
    return std::max(start, 0);
}

// f(s+2) = 0, f(s+1) = -99, then f(k) = (2k+3) f(k+1) / x + sign f(k+2) down to 0; writes f(0..keep),
// keep >= 1. Only the ratios matter to the caller, so whatever passes 2^500 is scaled down by 2^-500,
// the two running values and the orders already written alike.
void backward_recurrence(int start, double x, double sign, int keep, double* f) {
    std::fill(f, f + keep + 1, 0.0);
    if (start + 1 <= keep) f[start + 1] = -99.0;
    double above = 0.0, current = -99.0;  // f(k+2), f(k+1)
    int k = start;
    for (; k > keep; --k) {
        const double next = (2 * k + 3) * current / x + sign * above;
        above = current;
        current = next;
        if (std::abs(next) > kRescaleAbove) {
            above *= kRescaleBy;
            current *= kRescaleBy;
        }
    }
    for (; k >= 0; --k) {
        const double next = (2 * k + 3) * current / x + sign * above;
        above = current;
        current = next;
        f[k] = next;
        if (std::abs(next) > kRescaleAbove) {
            above *= kRescaleBy;
            current *= kRescaleBy;
            for (int q = k; q <= keep; ++q) f[q] *= kRescaleBy;
        }
    }
}

void fill(double* v, int count, double value) {
    if (v) std::fill(v, v + count, value);
}

// Per-argument step of the all-orders forms over one real family.
template <typename Core>
void real_all_orders(Core core, int N, const double* x, int count, int* nmax, double* values, double* derivs,
                     double value0_at_zero, double deriv1_at_zero) {
    const int width = N + 1;
    std::vector<double> v(width), d(width);
    int reached = kNotReached;
    for (int k = 0; k < count; ++k) {
        double* row = values ? values + static_cast<std::size_t>(k) * width : nullptr;
        double* drow = derivs ? derivs + static_cast<std::size_t>(k) * width : nullptr;
        fill(row, width, 0.0);
        fill(drow, width, 0.0);
        if (x[k] <= kTinyArrayArgument) {
            if (row) row[0] = value0_at_zero;
            if (drow && N > 0) drow[1] = deriv1_at_zero;
            continue;
        }
        int nm = N;
        core(N, x[k], &nm, v.data(), d.data());
        if (row) std::copy(v.begin(), v.begin() + nm + 1, row);
        if (drow) std::copy(d.begin(), d.begin() + nm + 1, drow);
        reached = std::min(reached, nm);
    }
    if (nmax) *nmax = reached == kNotReached ? 0 : reached;
}

void hankel_all_orders(double ysign, int N, const double* x, int count, int* nmax, c64* h, c64* dh) {
    const int width = N + 1;
    std::vector<double> j(width), dj(width), y(width), dy(width);
    int reached = kNotReached;
    for (int k = 0; k < count; ++k) {
        c64* row = h ? h + static_cast<std::size_t>(k) * width : nullptr;
        c64* drow = dh ? dh + static_cast<std::size_t>(k) * width : nullptr;
        if (row) std::fill(row, row + width, c64{});
        if (drow) std::fill(drow, drow + width, c64{});
        if (x[k] <= kTinyArrayArgument) {
            if (row) row[0] = c64{1.0, 0.0};
            continue;
        }
        int nmj = N, nmy = N;
        bessel_sph_j_core(N, x[k], &nmj, j.data(), dj.data());
        bessel_sph_y_core(N, x[k], &nmy, y.data(), dy.data());
        const int nm = std::min(nmj, nmy);
        for (int n = 0; n <= nm; ++n) {
            if (row) row[n] = c64{j[n], ysign * y[n]};
            if (drow) drow[n] = c64{dj[n], ysign * dy[n]};
        }
        reached = std::min(reached, nm);
    }
    if (nmax) *nmax = reached == kNotReached ? 0 : reached;
}

// Runs an all-orders form at order n and keeps column n when every argument reached it.
template <typename T, typename AllOrders>
int single_order(AllOrders all, int n, const double* x, int count, T* values, T* derivs) {
    const int width = n + 1;
    std::vector<T> v(static_cast<std::size_t>(count) * width), d(v.size());
    int reached = 0;
    all(n, x, count, &reached, v.data(), d.data());
    const bool ok = reached == n;
    for (int k = 0; k < count; ++k) {
        if (values) values[k] = ok ? v[static_cast<std::size_t>(k) * width + n] : T{};
        if (derivs) derivs[k] = ok ? d[static_cast<std::size_t>(k) * width + n] : T{};
    }
    return ok ? 1 : 0;
}

}  // namespace

double bessel_envelope(int n, double x) {
    return 0.5 * std::log(6.28 * n) - n * std::log(1.36 * x / n);
}

int bessel_start_order_mag(double x, int mp) {
    const double a = std::abs(x);
    return secant_start_order(floor_1_1(a) + 1, a, mp);
}

int bessel_start_order_prec(double x, int n, int mp) {
    const double a = std::abs(x);
    const double half = 0.5 * mp;
    const double envelope = bessel_envelope(n, a);
    // The search starts at order 1 at least: the envelope has no value at order 0.
    const bool below = half >= envelope;
    const int s0 = below ? floor_1_1(a) : n;
    const double target = below ? mp : half + envelope;
    return secant_start_order(s0, a, target) + kPrecisionMargin;
}

void bessel_sph_j_core(int N, double x, int* nm, double* j, double* dj) {
    *nm = N;
    if (std::abs(x) < kTinyCoreArgument) {
        std::fill(j, j + N + 1, 0.0);
        std::fill(dj, dj + N + 1, 0.0);
        j[0] = 1.0;
        if (N > 0) dj[1] = 1.0 / 3.0;
        return;
    }
    const double j0 = std::sin(x) / x;
    const double j1 = (j0 - std::cos(x)) / x;
    j[0] = j0;
    dj[0] = (std::cos(x) - j0) / x;
    if (N == 0) return;
    j[1] = j1;
    if (!(std::abs(x) <= kLargestRecurrenceArgument)) {
        *nm = 0;
        return;
    }
    if (N >= 2) {
        const int start = backward_start_order(N, x, nm);
        backward_recurrence(start, x, -1.0, *nm, j);
        const double scale = std::abs(j0) > std::abs(j1) ? j0 / j[0] : std::abs(j0) <= std::abs(j1) ? j1 / j[1] : 1.0;
        for (int k = 0; k <= *nm; ++k) j[k] *= scale;
    }
    for (int k = 1; k <= *nm; ++k) dj[k] = j[k - 1] - (k + 1) * j[k] / x;
}

void bessel_sph_i_core(int N, double x, int* nm, double* i, double* di) {
    *nm = N;
    if (std::abs(x) < kTinyModifiedArgument) {
        std::fill(i, i + N + 1, 0.0);
        std::fill(di, di + N + 1, 0.0);
        i[0] = 1.0;
        if (N > 0) di[1] = 1.0 / 3.0;
        return;
    }
    const double i0 = std::sinh(x) / x;
    const double i1 = (std::cosh(x) - i0) / x;
    i[0] = i0;
    di[0] = i1;
    if (N == 0) return;
    i[1] = i1;
    if (!(std::abs(x) <= kLargestRecurrenceArgument)) {
        *nm = 0;
        return;
    }
    if (N >= 2) {
        const int start = backward_start_order(N, x, nm);
        backward_recurrence(start, x, 1.0, *nm, i);
        const double scale = i0 / i[0];
        for (int k = 0; k <= *nm; ++k) i[k] *= scale;
    }
    for (int k = 1; k <= *nm; ++k) di[k] = i[k - 1] - (k + 1) * i[k] / x;
}

void bessel_sph_y_core(int N, double x, int* nm, double* y, double* dy) {
    *nm = N;
    if (x < kTinyModifiedArgument) {
        std::fill(y, y + N + 1, -kOverflow);
        std::fill(dy, dy + N + 1, kOverflow);
        return;
    }
    y[0] = -std::cos(x) / x;
    dy[0] = (std::sin(x) + std::cos(x) / x) / x;
    if (N == 0) return;
    y[1] = (y[0] - std::sin(x)) / x;
    for (int k = 2; k <= N; ++k) {
        y[k] = (2 * k - 1) * y[k - 1] / x - y[k - 2];
        if (std::abs(y[k]) >= kOverflow) {
            *nm = k - 1;
            break;
        }
    }
    for (int k = 1; k <= *nm; ++k) dy[k] = y[k - 1] - (k + 1) * y[k] / x;
}

void bessel_sph_k_core(int N, double x, int* nm, double* k, double* dk) {
    *nm = N;
    if (x < kTinyModifiedArgument) {
        std::fill(k, k + N + 1, kOverflow);
        std::fill(dk, dk + N + 1, -kOverflow);
        return;
    }
    k[0] = 0.5 * std::numbers::pi * std::exp(-x) / x;
    const double k1 = k[0] * (1.0 + 1.0 / x);
    dk[0] = -k1;
    if (N == 0) return;
    k[1] = k1;
    for (int n = 2; n <= N; ++n) {
        k[n] = (2 * n - 1) * k[n - 1] / x + k[n - 2];
        if (std::abs(k[n]) > kOverflow) {
            *nm = n - 1;
            break;
        }
    }
    for (int n = 1; n <= *nm; ++n) dk[n] = -k[n - 1] - (n + 1) * k[n] / x;
}

void bessel_sph_j_all(int N, const double* x, int count, int* nmax, double* values, double* derivs) {
    real_all_orders(bessel_sph_j_core, N, x, count, nmax, values, derivs, 1.0, 1.0 / 3.0);
}

void bessel_sph_i_all(int N, const double* x, int count, int* nmax, double* values, double* derivs) {
    real_all_orders(bessel_sph_i_core, N, x, count, nmax, values, derivs, 1.0, 1.0 / 3.0);
}

void bessel_sph_y_all(int N, const double* x, int count, int* nmax, double* values, double* derivs) {
    real_all_orders(bessel_sph_y_core, N, x, count, nmax, values, derivs, 0.0, 0.0);
}

void bessel_sph_k_all(int N, const double* x, int count, int* nmax, double* values, double* derivs) {
    real_all_orders(bessel_sph_k_core, N, x, count, nmax, values, derivs, 0.0, 0.0);
}

void hankel_sph_h1_all(int N, const double* x, int count, int* nmax, c64* h, c64* dh) {
    hankel_all_orders(1.0, N, x, count, nmax, h, dh);
}

void hankel_sph_h2_all(int N, const double* x, int count, int* nmax, c64* h, c64* dh) {
    hankel_all_orders(-1.0, N, x, count, nmax, h, dh);
}

int bessel_sph_j(int n, const double* x, int count, double* values, double* derivs) {
    return single_order(bessel_sph_j_all, n, x, count, values, derivs);
}

int bessel_sph_i(int n, const double* x, int count, double* values, double* derivs) {
    return single_order(bessel_sph_i_all, n, x, count, values, derivs);
}

int bessel_sph_y(int n, const double* x, int count, double* values, double* derivs) {
    return single_order(bessel_sph_y_all, n, x, count, values, derivs);
}

int bessel_sph_k(int n, const double* x, int count, double* values, double* derivs) {
    return single_order(bessel_sph_k_all, n, x, count, values, derivs);
}

int hankel_sph_h1(int n, const double* x, int count, c64* h, c64* dh) {
    return single_order(hankel_sph_h1_all, n, x, count, h, dh);
}

int hankel_sph_h2(int n, const double* x, int count, c64* h, c64* dh) {
    return single_order(hankel_sph_h2_all, n, x, count, h, dh);
}

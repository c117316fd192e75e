/*
 * Evaluates integer-order Bessel and Hankel functions and their derivatives by calling the
 * platform runtime once per order and argument, with no recurrence carried between orders. The
 * public functions choose a kind or a sign and go through an all-orders or single-order loop; both
 * loops end in the same per-argument helper, which handles arguments near zero before the runtime
 * is called.
 */
#include "spatial/cyl_bessel.h"

#include <algorithm>
#include <cstddef>

#include "platform/bessel_runtime.h"

namespace {

using c64 = std::complex<double>;

constexpr double kTinyArgument = 1e-15;
// Rounded to float first and then widened, so the double differs slightly from the literal
// 2.23e-13.
constexpr double kSmallestDivisor = static_cast<double>(2.23e-13f);

enum class Kind { J, Y };

double runtime(Kind kind, int n, double x) {
    return kind == Kind::J ? platform::bessel_jn(n, x) : platform::bessel_yn(n, x);
}

// Orders first..last of one kind at one argument, with their derivatives.
void real_orders(Kind kind, int first, int last, double x, double* values, double* derivs) {
    const int width = last - first + 1;
    // Negative arguments take this branch too, so x = -2 gives the values at 0.
    if (x <= kTinyArgument) {
        if (values) std::fill(values, values + width, 0.0);
        if (derivs) std::fill(derivs, derivs + width, 0.0);
        if (kind == Kind::J) {
            if (values && first == 0) values[0] = 1.0;
            // Only J_1 has a nonzero slope at 0. The offset 1 - first finds its slot in either
            // form: index 1 for orders 0..N, index 0 when order 1 is requested alone.
            if (derivs && first <= 1 && last >= 1) derivs[1 - first] = 0.5;
        }
        return;
    }
    for (int k = first; k <= last; ++k) {
        if (values) values[k - first] = runtime(kind, k, x);
        if (derivs) {
            // Order 0 uses -J_1 or -Y_1, which avoids asking the runtime for order -1. Other
            // orders read both neighbours, so a derivative at order N also evaluates order N + 1.
            derivs[k - first] =
                k == 0 ? -runtime(kind, 1, x) : 0.5 * (runtime(kind, k - 1, x) - runtime(kind, k + 1, x));
        }
    }
}

void real_all(Kind kind, int N, const double* x, int count, double* values, double* derivs) {
    const std::size_t width = static_cast<std::size_t>(N) + 1;
    for (int k = 0; k < count; ++k)
        real_orders(kind, 0, N, x[k], values ? values + k * width : nullptr, derivs ? derivs + k * width : nullptr);
}

void real_single(Kind kind, int n, const double* x, int count, double* values, double* derivs) {
    for (int k = 0; k < count; ++k)
        real_orders(kind, n, n, x[k], values ? values + k : nullptr, derivs ? derivs + k : nullptr);
}

c64 hankel_value(double sign, int n, double x) {
    return {platform::bessel_jn(n, x), sign * platform::bessel_yn(n, x)};
}

// Orders first..last of H1 (sign +1) or H2 (sign -1) at one argument.
void hankel_orders(double sign, int first, int last, double x, c64* H, c64* dH) {
    const int width = last - first + 1;
    if (x <= kTinyArgument) {
        if (H) std::fill(H, H + width, c64{});
        if (dH) std::fill(dH, dH + width, c64{});
        return;
    }
    for (int k = first; k <= last; ++k) {
        // Computed even when H is null, since the H1 derivative needs it.
        const c64 h = hankel_value(sign, k, x);
        if (H) H[k - first] = h;
        if (!dH) continue;
        const c64 next = hankel_value(sign, k + 1, x);
        // The two kinds use different but mathematically equal recurrences. For real x, H2 is the
        // conjugate of H1, yet the derivatives may differ in the last bits, so merging the
        // branches can change results. At k = 0 the first form reduces to -H_1 without a special
        // case.
        if (sign > 0)
            dH[k - first] = (k / std::max(x, kSmallestDivisor)) * h - next;
        else
            dH[k - first] = k == 0 ? -next : 0.5 * (hankel_value(sign, k - 1, x) - next);
    }
}

void hankel_all(double sign, int N, const double* x, int count, c64* H, c64* dH) {
    const std::size_t width = static_cast<std::size_t>(N) + 1;
    for (int k = 0; k < count; ++k)
        hankel_orders(sign, 0, N, x[k], H ? H + k * width : nullptr, dH ? dH + k * width : nullptr);
}

void hankel_single(double sign, int n, const double* x, int count, c64* H, c64* dH) {
    for (int k = 0; k < count; ++k) hankel_orders(sign, n, n, x[k], H ? H + k : nullptr, dH ? dH + k : nullptr);
}

}  // namespace

void bessel_j_all(int N, const double* x, int count, double* values, double* derivs) {
    real_all(Kind::J, N, x, count, values, derivs);
}

void bessel_y_all(int N, const double* x, int count, double* values, double* derivs) {
    real_all(Kind::Y, N, x, count, values, derivs);
}

void bessel_j(int n, const double* x, int count, double* values, double* derivs) {
    real_single(Kind::J, n, x, count, values, derivs);
}

void bessel_y(int n, const double* x, int count, double* values, double* derivs) {
    real_single(Kind::Y, n, x, count, values, derivs);
}

void hankel_h1_all(int N, const double* x, int count, c64* H, c64* dH) {
    hankel_all(1.0, N, x, count, H, dH);
}
void hankel_h1(int n, const double* x, int count, c64* H, c64* dH) {
    hankel_single(1.0, n, x, count, H, dH);
}
void hankel_h2_all(int N, const double* x, int count, c64* H, c64* dH) {
    hankel_all(-1.0, N, x, count, H, dH);
}
void hankel_h2(int n, const double* x, int count, c64* H, c64* dH) {
    hankel_single(-1.0, n, x, count, H, dH);
}

double bessel_jn_crt(int n, double x) {
    return platform::bessel_jn(n, x);
}
double bessel_yn_crt(int n, double x) {
    return platform::bessel_yn(n, x);
}

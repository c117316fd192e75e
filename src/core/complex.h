#pragma once

// Complex element types of the numerical layer and the operations on single complex values. Arrays of
// them are interleaved (real, imaginary) pairs, 8 bytes for c32 and 16 for c64, as BLAS and LAPACK take.

#include <complex>
#include <type_traits>

using c32 = std::complex<float>;
using c64 = std::complex<double>;

/// The real type beneath an element type: float for f32 and c32, double for f64 and c64.
template <typename T>
struct real_type {
    using type = T;
};
template <typename T>
struct real_type<std::complex<T>> {
    using type = T;
};
template <typename T>
using real_type_t = typename real_type<T>::type;

/// Whether an element type is one of the complex ones.
template <typename T>
inline constexpr bool is_complex_v = !std::is_same_v<T, real_type_t<T>>;

inline c32 cplx_make_c32(float re, float im) {
    return {re, im};
}
inline c64 cplx_make_c64(double re, double im) {
    return {re, im};
}

inline c32 cplx_add_c32(c32 a, c32 b) {
    return a + b;
}
inline c64 cplx_add_c64(c64 a, c64 b) {
    return a + b;
}

inline c32 cplx_sub_c32(c32 a, c32 b) {
    return a - b;
}
inline c64 cplx_sub_c64(c64 a, c64 b) {
    return a - b;
}

/// (a.re + x, a.im).
inline c32 cplx_add_real_c32(c32 a, float x) {
    return {a.real() + x, a.imag()};
}

inline c32 cplx_mul_c32(c32 a, c32 b) {
    return a * b;
}
inline c64 cplx_mul_c64(c64 a, c64 b) {
    return a * b;
}

inline c32 cplx_mul_real_c32(c32 a, float x) {
    return a * x;
}
inline c64 cplx_mul_real_c64(c64 a, double x) {
    return a * x;
}

/// a / b by the textbook formula, with no test for b = 0 (which gives infinities or not-a-number).
template <typename T>
std::complex<T> cplx_div(std::complex<T> a, std::complex<T> b) {
    const T denominator = b.real() * b.real() + b.imag() * b.imag();
    return {(a.real() * b.real() + a.imag() * b.imag()) / denominator,
            (a.imag() * b.real() - a.real() * b.imag()) / denominator};
}
inline c32 cplx_div_c32(c32 a, c32 b) {
    return cplx_div(a, b);
}
inline c64 cplx_div_c64(c64 a, c64 b) {
    return cplx_div(a, b);
}

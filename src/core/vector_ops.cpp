/*
 * Gives vector operations plain entry points per element type and leaves most of the arithmetic to
 * the simd kernels. Copy, scale, add, subtract, conjugate and the complex index searches go
 * through templates in the unnamed namespace; the rest call a kernel or run a short loop directly.
 * Counts are tested or clamped while still signed, because a negative int converted to std::size_t
 * would become a huge length. Complex arrays reach the kernels as interleaved reals, so it matters
 * whether a kernel counts reals or complex values.
 */
#include "core/vector_ops.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "core/simd/kernels.h"

namespace {

template <typename T>
using real_t = real_type_t<T>;

// Complex arrays as their interleaved reals, for the kernels.
template <typename T>
const real_t<T>* reals(const T* x) {
    // Relies on a complex value being stored as its real part followed by its imaginary part, with
    // no padding. For real T the pointer type does not change.
    return reinterpret_cast<const real_t<T>*>(x);
}
template <typename T>
real_t<T>* reals(T* x) {
    return reinterpret_cast<real_t<T>*>(x);
}
// Length in reals for kernels that ignore the pairing, such as add and sub: 3 complex values give
// 6. The complex_ kernels take the number of complex values instead, so passing them this count
// would run past the arrays.
template <typename T>
std::size_t real_count(int n) {
    return static_cast<std::size_t>(n) * (is_complex_v<T> ? 2 : 1);
}

template <typename T>
void copy(const T* x, int n, T* y) {
    // memmove, unlike memcpy, also allows y to be x itself.
    if (n > 0) std::memmove(y, x, static_cast<std::size_t>(n) * sizeof(T));
}

template <typename T>
void scale(T* x, const T* alpha, int n, T* y) {
    if (n <= 0) return;
    // A null y selects the in-place form. alpha is read only after the count check, so an empty
    // call never touches it.
    T* out = y != nullptr ? y : x;
    if constexpr (is_complex_v<T>)
        simd::complex_scale(reals(x), alpha->real(), alpha->imag(), reals(out), static_cast<std::size_t>(n));
    else
        simd::scale(x, *alpha, out, static_cast<std::size_t>(n));
}

template <typename T>
void add(const T* x, const T* y, int n, T* z) {
    if (n > 0) simd::add(reals(x), reals(y), reals(z), real_count<T>(n));
}

template <typename T>
void sub(const T* x, const T* y, int n, T* z) {
    if (n > 0) simd::sub(reals(x), reals(y), reals(z), real_count<T>(n));
}

template <typename T>
void conj(const T* x, int n, T* y) {
    if (n > 0) simd::complex_conj(reals(x), reals(y), static_cast<std::size_t>(n));
}

// Size of a value as the index searches measure it: |x| for reals, |re| + |im| for complex.
template <typename T>
real_t<T> index_size(T value) {
    // 3 + 4i measures 7 although its modulus is 5, so it beats 5.5 + 0i, which has the larger
    // modulus.
    if constexpr (is_complex_v<T>)
        return std::abs(value.real()) + std::abs(value.imag());
    else
        return std::abs(value);
}

// First index of the largest (or smallest) size; NaN sizes never win a comparison.
template <bool kLargest, typename T>
void abs_index(const T* x, int n, int* idx) {
    // Stays 0 when there is nothing to search, so *idx is written in every case.
    int best = 0;
    if (n > 0) {
        real_t<T> best_size = index_size(x[0]);
        for (int i = 1; i < n; ++i) {
            const real_t<T> size = index_size(x[i]);
            // The strict comparison keeps the first of equal sizes: 2, 7, 7 gives index 1. If the
            // size of x[0] is NaN, no later value compares as larger or smaller and the result
            // stays 0.
            if (kLargest ? size > best_size : size < best_size) {
                best = i;
                best_size = size;
            }
        }
    }
    *idx = best;
}

}  // namespace

void vec_copy_f32(const float* x, int n, float* y) {
    copy(x, n, y);
}
void vec_copy_f64(const double* x, int n, double* y) {
    copy(x, n, y);
}
void vec_copy_c32(const c32* x, int n, c32* y) {
    copy(x, n, y);
}
void vec_copy_c64(const c64* x, int n, c64* y) {
    copy(x, n, y);
}

void vec_scale_f32(float* x, const float* alpha, int n, float* y) {
    scale(x, alpha, n, y);
}
void vec_scale_f64(double* x, const double* alpha, int n, double* y) {
    scale(x, alpha, n, y);
}
void vec_scale_c32(c32* x, const c32* alpha, int n, c32* y) {
    scale(x, alpha, n, y);
}
void vec_scale_c64(c64* x, const c64* alpha, int n, c64* y) {
    scale(x, alpha, n, y);
}

void vec_add_f32(const float* x, const float* y, int n, float* z) {
    add(x, y, n, z);
}
void vec_add_f64(const double* x, const double* y, int n, double* z) {
    add(x, y, n, z);
}
void vec_add_c32(const c32* x, const c32* y, int n, c32* z) {
    add(x, y, n, z);
}
void vec_add_c64(const c64* x, const c64* y, int n, c64* z) {
    add(x, y, n, z);
}

void vec_sub_f32(const float* x, const float* y, int n, float* z) {
    sub(x, y, n, z);
}
void vec_sub_f64(const double* x, const double* y, int n, double* z) {
    sub(x, y, n, z);
}
void vec_sub_c32(const c32* x, const c32* y, int n, c32* z) {
    sub(x, y, n, z);
}
void vec_sub_c64(const c64* x, const c64* y, int n, c64* z) {
    sub(x, y, n, z);
}

void vec_mul_f32(const float* x, const float* y, int n, float* z) {
    if (n > 0) simd::mul(x, y, z, static_cast<std::size_t>(n));
}
void vec_mul_c32(const c32* x, const c32* y, int n, c32* z) {
    // The count is in complex values, since the kernel has to pair real and imaginary parts to
    // form a product.
    if (n > 0) simd::complex_mul(reals(x), reals(y), reals(z), static_cast<std::size_t>(n));
}

void vec_row_dots_c32(int nRows, int n, int nOut, const float* const* xRe, const float* const* xIm, const float* w,
                      int ldw, float* const* yRe, float* const* yIm) {
    // An n of zero or less does not return here: outputs still exist for an empty row, so the
    // kernel is called with length 0.
    if (nRows <= 0 || nOut <= 0) return;
    // Clamps before converting, so that a negative count or stride becomes 0 and not a huge
    // unsigned value.
    const auto size = [](int value) { return static_cast<std::size_t>(std::max(value, 0)); };
    simd::row_dots_c32({size(nRows), size(n), size(nOut), xRe, xIm, w, size(ldw), yRe, yIm});
}

// An empty sum is 0, so *out is written even when n <= 0.
void vec_dot_f32(const float* x, const float* y, int n, float* out) {
    *out = n > 0 ? simd::dot(x, y, static_cast<std::size_t>(n)) : 0.0f;
}

void vec_dot_c32(const c32* x, const c32* y, int n, int flag, c32* out) {
    constexpr int kConjugateFirst = 2;
    // The kernel writes to this local pair and *out is set only afterwards; for n <= 0 the zeros
    // are the result.
    float result[2] = {0.0f, 0.0f};
    if (n > 0) simd::complex_dot(reals(x), reals(y), static_cast<std::size_t>(n), flag == kConjugateFirst, result);
    *out = {result[0], result[1]};
}

int vec_add_squares_f32(const float* x, int n, float* y) {
    if (n > 0) simd::add_squares(x, y, static_cast<std::size_t>(n));
    return 0;
}

void vec_abs_f32(const float* x, int n, float* y) {
    if (n > 0) simd::abs(x, y, static_cast<std::size_t>(n));
}
void vec_magnitude_c32(const c32* x, int n, float* y) {
    if (n > 0) simd::complex_magnitude(reals(x), y, static_cast<std::size_t>(n));
}
void vec_conj_c32(const c32* x, int n, c32* y) {
    conj(x, n, y);
}
void vec_conj_c64(const c64* x, int n, c64* y) {
    conj(x, n, y);
}

void vec_exp_f32(const float* x, int n, float* y) {
    if (n > 0) simd::exp(x, y, static_cast<std::size_t>(n));
}
void vec_reciprocal_f32(const float* x, int n, float* y) {
    if (n > 0) simd::reciprocal(x, y, static_cast<std::size_t>(n));
}
void vec_add_scalar_f32(const float* x, const float* c, int n, float* y) {
    if (n > 0) simd::add_scalar(x, *c, y, static_cast<std::size_t>(n));
}
void vec_sub_scalar_f32(const float* x, const float* c, int n, float* y) {
    if (n > 0) simd::add_scalar(x, -*c, y, static_cast<std::size_t>(n));  // x + (−c) is x − c exactly
}
void vec_div_scalar_f32(const float* x, const float* c, int n, float* y) {
    if (n <= 0) return;
    // The test also holds for -0.0f. In that case x is not read at all, so even infinities and
    // NaNs in it give zeros. A NaN divisor fails the test and goes to the kernel.
    if (*c == 0.0f)
        std::memset(y, 0, static_cast<std::size_t>(n) * sizeof(float));
    else
        simd::div_scalar(x, *c, y, static_cast<std::size_t>(n));
}

void vec_fmod_f32(const float* a, const float* b, int n, float* r) {
    // The result takes the sign of a: fmod(-5, 3) is -2. A zero b gives NaN.
    for (int i = 0; i < n; ++i) r[i] = std::fmod(a[i], b[i]);
}

void vec_gather_f32(const float* src, const int* idx, int n, float* dst) {
    // Indices are not checked against the size of src. They may repeat: {2, 2, 0} on {5, 6, 7}
    // gives {7, 7, 5}.
    for (int i = 0; i < n; ++i) dst[i] = src[idx[i]];
}

// The kernel's index is below n, so it fits back into an int.
void vec_max_abs_index_f32(const float* x, int n, int* idx) {
    *idx = n > 0 ? static_cast<int>(simd::max_abs_index(x, static_cast<std::size_t>(n))) : 0;
}
void vec_max_abs_index_f64(const double* x, int n, int* idx) {
    *idx = n > 0 ? static_cast<int>(simd::max_abs_index(x, static_cast<std::size_t>(n))) : 0;
}
void vec_min_abs_index_f32(const float* x, int n, int* idx) {
    *idx = n > 0 ? static_cast<int>(simd::min_abs_index(x, static_cast<std::size_t>(n))) : 0;
}
void vec_min_abs_index_f64(const double* x, int n, int* idx) {
    *idx = n > 0 ? static_cast<int>(simd::min_abs_index(x, static_cast<std::size_t>(n))) : 0;
}
// Complex searches use the scalar template above, which measures by |re| + |im|.
void vec_max_abs_index_c32(const c32* x, int n, int* idx) {
    abs_index<true>(x, n, idx);
}
void vec_max_abs_index_c64(const c64* x, int n, int* idx) {
    abs_index<true>(x, n, idx);
}
void vec_min_abs_index_c32(const c32* x, int n, int* idx) {
    abs_index<false>(x, n, idx);
}
void vec_min_abs_index_c64(const c64* x, int n, int* idx) {
    abs_index<false>(x, n, idx);
}

float vec_sum_f32(const float* x, int n) {
    return n > 0 ? simd::sum(x, static_cast<std::size_t>(n)) : 0.0f;
}

// Stops at the first hit. Equal values do not count, and neither does a NaN on either side, since
// comparisons with NaN are false.
int vec_any_less_f32(const float* values, int n, float x) {
    for (int i = 0; i < n; ++i)
        if (values[i] < x) return 1;
    return 0;
}

#pragma once

#include "core/complex.h"

/// Sorting with index tracking. Indices are input positions; the order of equal values is unspecified.
/// A null value output writes only the indices, a null index output only the values; in and out may be one
/// array. A non-zero descending flag sorts from the largest down.

struct sort_record_f64 {
    double value;
    int index;
};
struct sort_record_f32 {
    float value;
    int index;
};
struct sort_record_i32 {
    int value;
    int index;
};

/// Comparators of two records: -1 when a comes first, 1 when b does, 0 for equal values.
int sort_cmp_f64_asc(const sort_record_f64& a, const sort_record_f64& b);
int sort_cmp_f32_asc(const sort_record_f32& a, const sort_record_f32& b);
int sort_cmp_i32_asc(const sort_record_i32& a, const sort_record_i32& b);
int sort_cmp_f64_desc(const sort_record_f64& a, const sort_record_f64& b);
int sort_cmp_f32_desc(const sort_record_f32& a, const sort_record_f32& b);
int sort_cmp_i32_desc(const sort_record_i32& a, const sort_record_i32& b);

void sort_f64_with_index(const double* in, double* out, int* indices, int n, int descending);
void sort_f32_with_index(const float* in, float* out, int* indices, int n, int descending);
void sort_i32_with_index(const int* in, int* out, int* indices, int n, int descending);

/// Orders by real part; inside each run of neighbours whose real parts differ by less than 1e-5 (c64) or
/// 1e-4 (c32) from the next, by imaginary part, in the same direction.
void sort_c64_real_imag(const c64* in, c64* out, int n, int descending);
void sort_c32_real_imag(const c32* in, c32* out, int n, int descending);
/// Ascending sort_c64_real_imag, then every value with |imaginary part| < 1e-5 moved behind the others,
/// which keep their order: complex poles first, real ones last.
void sort_c64_reals_last(const c64* in, c64* out, int n);

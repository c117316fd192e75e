// The small pieces of the hull builds: planes, determinants and index sorts.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/linalg_solve.h"
#include "spatial/hull.h"

namespace {

constexpr int kMaxDimensions = 5;

// Determinant by cofactor expansion along the first row; m is row-major k x k with k <= 5.
double expand(const double* m, int k) {
    if (k == 1) return m[0];
    if (k == 2) return m[0] * m[3] - m[1] * m[2];
    // Holds the matrix left after removing one row and one column. Its 25 entries are enough for k
    // = 6, the largest size hull_det passes in.
    double minor[kMaxDimensions * kMaxDimensions];
    double sum = 0.0;
    for (int col = 0; col < k; ++col) {
        int at = 0;
        for (int r = 1; r < k; ++r)
            for (int c = 0; c < k; ++c)
                if (c != col) minor[at++] = m[r * k + c];
        const double term = m[col] * expand(minor, k - 1);
        // Cofactor signs alternate along the first row, starting with plus at column 0.
        sum += col % 2 == 0 ? term : -term;
    }
    return sum;
}

// Total order for doubles: a not-a-number below every number.
int compare_f64(double a, double b) {
    // Plain < and > are both false for a not-a-number, which would make it equal to every number
    // and leave qsort without a consistent order.
    const bool aNan = std::isnan(a), bNan = std::isnan(b);
    if (aNan || bNan) return aNan == bNan ? 0 : (aNan ? -1 : 1);
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Breaks ties by input position. std::qsort does not promise to keep equal elements in order, so
// this is what makes the sorts stable.
template <typename Record>
int by_index(const Record& a, const Record& b) {
    return a.index < b.index ? -1 : (a.index > b.index ? 1 : 0);
}

const hull_indexed_f64& f64_record(const void* p) {
    return *static_cast<const hull_indexed_f64*>(p);
}
const hull_indexed_int& int_record(const void* p) {
    return *static_cast<const hull_indexed_int*>(p);
}

template <typename Record, typename T>
void sort_with_index(T* values, T* sorted, int* positions, int n, int descending,
                     int (*ascending)(const void*, const void*), int (*descendingCmp)(const void*, const void*)) {
    if (n <= 0) return;
    std::vector<Record> records(n);
    // The values are copied into records first, which lets the output overwrite the input when
    // sorted is null. Descending, the values 3, 1, 3 come out as 3, 3, 1 with positions 0, 2, 1.
    for (int i = 0; i < n; ++i) records[i] = {values[i], i};
    std::qsort(records.data(), records.size(), sizeof(Record), descending ? descendingCmp : ascending);
    T* out = sorted ? sorted : values;
    for (int i = 0; i < n; ++i) {
        out[i] = records[i].value;
        if (positions) positions[i] = records[i].index;
    }
}

}  // namespace

void hull_cross3(const double a[3], const double b[3], double out[3]) {
    // All three components are computed before any is stored, so out may be the same array as a or
    // b.
    const double x = a[1] * b[2] - a[2] * b[1];
    const double y = a[2] * b[0] - a[0] * b[2];
    const double z = a[0] * b[1] - a[1] * b[0];
    out[0] = x, out[1] = y, out[2] = z;
}

// The order of the points sets the direction: exchanging p1 and p2 negates both the normal and the
// offset.
void hull_plane3(const double p0[3], const double p1[3], const double p2[3], double normal[3], double* offset) {
    const double a[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    const double b[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    hull_cross3(a, b, normal);
    const double length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    for (int i = 0; i < 3; ++i) normal[i] /= length;
    *offset = -(normal[0] * p0[0] + normal[1] * p0[1] + normal[2] * p0[2]);
}

void hull_hyperplane(const double* points, int d, double* normal, double* offset) {
    double diff[(kMaxDimensions - 1) * kMaxDimensions];
    for (int k = 1; k < d; ++k)
        for (int c = 0; c < d; ++c) diff[(k - 1) * d + c] = points[k * d + c] - points[c];
    double minor[(kMaxDimensions - 1) * (kMaxDimensions - 1)];
    double length = 0.0;
    for (int col = 0; col < d; ++col) {
        int at = 0;
        for (int r = 0; r < d - 1; ++r)
            for (int c = 0; c < d; ++c)
                if (c != col) minor[at++] = diff[r * d + c];
        const double cofactor = expand(minor, d - 1);
        // The signed cofactors are perpendicular to every difference, because their dot product
        // with one is a determinant with a repeated row. In the plane, the points (0, 0) and (4,
        // 0) give the difference (4, 0), the cofactors (0, -4) and the unit normal (0, -1). For d
        // = 3 the result is the cross product that hull_plane3 takes.
        normal[col] = col % 2 == 0 ? cofactor : -cofactor;
        length += normal[col] * normal[col];
    }
    length = std::sqrt(length);
    double dot = 0.0;
    for (int c = 0; c < d; ++c) {
        normal[c] /= length;
        dot += normal[c] * points[c];
    }
    *offset = -dot;
}

double hull_det4(const double* m) {
    return expand(m, 4);
}

// The hulls ask for at most 6 x 6, where the expansion is exact to rounding and needs no factorisation.
double hull_det(const double* m, int d) {
    // A size above 6 also gives 0, the same value as a singular matrix, because the buffer in
    // expand holds no larger minor.
    return d >= 1 && d <= kMaxDimensions + 1 ? expand(m, d) : 0.0;
}

void hull_flag_members(const int* list, int n, const int* other, int m, int* flags) {
    for (int i = 0; i < n; ++i) flags[i] = std::find(other, other + m, list[i]) != other + m ? 1 : 0;
}

int hull_cmp_f64_asc(const void* a, const void* b) {
    const int byValue = compare_f64(f64_record(a).value, f64_record(b).value);
    return byValue != 0 ? byValue : by_index(f64_record(a), f64_record(b));
}

int hull_cmp_f64_desc(const void* a, const void* b) {
    // Only the values trade places; the index comparison keeps its order, so equal values still
    // come out in input order. Negating the ascending result would reverse them.
    const int byValue = compare_f64(f64_record(b).value, f64_record(a).value);
    return byValue != 0 ? byValue : by_index(f64_record(a), f64_record(b));
}

int hull_cmp_int_asc(const void* a, const void* b) {
    const int x = int_record(a).value, y = int_record(b).value;
    // Compares instead of subtracting, since the difference of two ints of opposite sign can
    // overflow.
    return x != y ? (x < y ? -1 : 1) : by_index(int_record(a), int_record(b));
}

int hull_cmp_int_desc(const void* a, const void* b) {
    const int x = int_record(a).value, y = int_record(b).value;
    return x != y ? (x > y ? -1 : 1) : by_index(int_record(a), int_record(b));
}

void hull_sort_f64_with_index(double* values, double* sorted, int* positions, int n, int descending) {
    sort_with_index<hull_indexed_f64>(values, sorted, positions, n, descending, hull_cmp_f64_asc, hull_cmp_f64_desc);
}

void hull_sort_int_with_index(int* values, int* sorted, int* positions, int n, int descending) {
    sort_with_index<hull_indexed_int>(values, sorted, positions, n, descending, hull_cmp_int_asc, hull_cmp_int_desc);
}

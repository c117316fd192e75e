#pragma once

// Convex hulls by incremental construction, and the Delaunay triangulation that lifting gives.
//
// Before a build every coordinate is moved by r 1e-7 / 32767, r drawn from platform::random15() (point
// by point, coordinate by coordinate), which separates coincident, coplanar and co-circular points;
// builds of the same points therefore differ with the thread's earlier draws, in the last digits of
// the normals and, for co-circular points, in which of the equivalent triangulations is chosen.
//
// Results: faces int[nF][d], the 0-based indices of the points that span each face, ordered so that
// the face's normal points out of the hull (for d = 3: (p1 - p0) x (p2 - p0) points outward); on
// request the outward unit normals double[nF][d] and the plane offsets double[nF] (-normal . p0, so a
// point x lies outside a face exactly when normal . x + offset > 0). Every output array is allocated
// with malloc and freed by the caller with free. A set that gives no hull (too few points, no point
// array, a coordinate that is not finite, or more than 50000 faces) gives null arrays and nF = 0.
// Reentrant; only the jitter draws are shared with the calling thread.

/// The largest face count of a hull.
inline constexpr int kHullMaxFaces = 50000;

/// The 3-D hull of points double[n][3]; normals and offsets may be null when not wanted.
void hull_3d(const double* points, int n, int** faces, double** normals, double** offsets, int* nF);
/// hull_3d of float points, without normals and offsets.
void hull_3d_float(const float* points, int n, int** faces, int* nF);
/// The hull of points double[n][d] for 2 <= d <= 5 and n > d; faces int[nF][d], normals double[nF][d].
void hull_nd(const double* points, int n, int d, int** faces, double** normals, double** offsets, int* nF);
/// hull_nd of float points, without normals and offsets.
void hull_nd_float(const float* points, int n, int d, int** faces, int* nF);
/// Delaunay simplices int[nT][d+1] of points float[n][d], d <= 4, through the hull of the points lifted
/// onto the paraboloid (a further jitter of the same size comes first).
void hull_delaunay_nd(const float* points, int n, int d, int** simplices, int* nT);

// Pieces of the builds.

/// Unit normal of (p1 - p0) x (p2 - p0), normalised without a guard, and its offset -normal . p0.
void hull_plane3(const double p0[3], const double p1[3], const double p2[3], double normal[3], double* offset);
/// The same for d points double[d][d] in d dimensions (d <= 5): the signed cofactors of the differences
/// p_k - p_0, normalised.
void hull_hyperplane(const double* points, int d, double* normal, double* offset);
/// Determinant of a row-major 4 x 4 matrix by full expansion.
double hull_det4(const double* m);
/// Determinant of a row-major d x d matrix (d < 1 gives 0).
double hull_det(const double* m, int d);
/// out = a x b.
void hull_cross3(const double a[3], const double b[3], double out[3]);
/// flags[i] = 1 when list[i] occurs in other[0..m), else 0.
void hull_flag_members(const int* list, int n, const int* other, int m, int* flags);

/// A value beside its position in the array it came from.
struct hull_indexed_f64 {
    double value;
    int index;
};
struct hull_indexed_int {
    int value;
    int index;
};

/// Sorts values[0..n) ascending (descending when the flag is set) into sorted, or in place when sorted
/// is null, and writes each sorted value's input position to positions (may be null). Equal values keep
/// their input order; a not-a-number sorts below every number.
void hull_sort_f64_with_index(double* values, double* sorted, int* positions, int n, int descending);
void hull_sort_int_with_index(int* values, int* sorted, int* positions, int n, int descending);

/// Comparisons of hull_indexed_f64 / hull_indexed_int records for std::qsort: by value, then by index.
int hull_cmp_f64_asc(const void* a, const void* b);
int hull_cmp_f64_desc(const void* a, const void* b);
int hull_cmp_int_asc(const void* a, const void* b);
int hull_cmp_int_desc(const void* a, const void* b);

/*
 * Small numeric building blocks: convolution, combinations, random fills, distinct values,
 * frequency grouping, interpolation weights and direction searches. The functions are independent
 * apart from a few local helpers for convolution, memory, random draws and unit vectors. Arrays
 * handed to the caller come from malloc or realloc, so they are released with free, and a failed
 * allocation is thrown as std::bad_alloc. Functions that hold more than one block therefore free
 * the first by hand before they throw.
 */
#include "core/numeric.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numbers>

#include "platform/random.h"

namespace {

// out is zeroed before the inputs are read, so it must not overlap x or h. Lengths 3 and 2 give 4
// values; if either length is below 1, out is left untouched.
template <typename T>
void convolve(const T* x, const T* h, int lenX, int lenH, T* out) {
    if (lenX <= 0 || lenH <= 0) return;
    std::fill_n(out, lenX + lenH - 1, T(0));
    for (int k = 0; k < lenX; ++k)
        for (int j = 0; j < lenH; ++j) out[k + j] += x[k] * h[j];
}

/// realloc that keeps the old block on failure and reports it as std::bad_alloc.
template <typename T>
T* grow(T* block, std::size_t count) {
    // Asking for at least one element avoids a realloc of size 0, which may free the block and
    // return null, and would then look like a failure.
    void* p = std::realloc(block, std::max<std::size_t>(count, 1) * sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
}

float draw_pm1() {
    return static_cast<float>(platform::random15()) * 2.0f / platform::kRandomMax - 1.0f;
}

// dir holds azimuth then elevation, and scale turns them into radians. Azimuth 0 and elevation 0
// give (1, 0, 0).
void unit_vector(const float* dir, float scale, float* v) {
    const float az = dir[0] * scale;
    const float el = dir[1] * scale;
    v[0] = std::cos(el) * std::cos(az);
    v[1] = std::cos(el) * std::sin(az);
    v[2] = std::sin(el);
}

}  // namespace

void math_convolve_f64(const double* x, const double* h, int lenX, int lenH, double* out) {
    convolve(x, h, lenX, lenH, out);
}

void math_convolve_c64(const c64* x, const c64* h, int lenX, int lenH, c64* out) {
    convolve(x, h, lenX, lenH, out);
}

void math_combinations(const int* items, int n, int k, int** out, int* count) {
    *count = 0;
    // With no combination to form, the count is 0 and *out keeps whatever block it had on entry.
    if (k <= 0 || k > n) return;
    int* current = grow<int>(nullptr, k);
    try {
        // The recursion can throw while growing *out, so the scratch array is freed on both ways
        // out.
        math_combinations_step(items, current, 0, n - 1, 0, k, out, count);
    } catch (...) {
        std::free(current);
        throw;
    }
    std::free(current);
}

void math_combinations_step(const int* items, int* current, int first, int last, int depth, int k, int** out,
                            int* count) {
    if (depth == k) {
        // The block grows by one combination at a time. If grow throws, *out and *count still
        // describe the combinations finished so far, because neither has been changed yet.
        const std::size_t at = static_cast<std::size_t>(*count) * k;
        *out = grow(*out, at + k);
        std::copy_n(current, k, *out + at);
        ++*count;
        return;
    }
    // The loop stops once too few positions remain to fill the open places. For n = 3 and k = 2
    // the first place takes positions 0 and 1 but not 2, giving (0,1), (0,2), (1,2).
    for (int p = first; last - p + 1 >= k - depth; ++p) {
        current[depth] = items[p];
        math_combinations_step(items, current, p + 1, last, depth + 1, k, out, count);
    }
}

void math_rand_permutation(int n, int* out) {
    for (int i = 0; i < n; ++i) out[i] = i;
    // Each step swaps in one of the entries from i onward, so places already drawn stay fixed. n -
    // i is at least 1, which keeps the remainder defined.
    for (int i = 0; i < n; ++i) std::swap(out[i], out[i + platform::random15() % (n - i)]);
}

void math_rand_01(float* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = static_cast<float>(platform::random15()) / platform::kRandomMax;
}

void math_rand_pm1(float* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = draw_pm1();
}

void math_rand_pm1_c32(c32* out, int n) {
    for (int i = 0; i < n; ++i) {
        // Two statements fix the order of the draws; as arguments of one call they could be
        // evaluated in either order, and the same generator state could give different values.
        const float im = draw_pm1();
        const float re = draw_pm1();
        out[i] = c32(re, im);
    }
}

void math_unique_i32(const int* values, int n, int** unique, int** indices, int* count) {
    *count = 0;
    if (unique != nullptr) *unique = nullptr;
    if (indices != nullptr) *indices = nullptr;
    if (n <= 0) return;
    // A value is kept where no equal one follows: {3, 5, 3} gives values {5, 3} at indices {1, 2}.
    // Each test scans the rest of the array, so the time grows with the square of n.
    const auto kept = [&](int j) { return std::find(values + j + 1, values + n, values[j]) == values + n; };
    int found = 0;
    // Counting first gives the exact block size. found is at least 1, as the last element is
    // always kept.
    for (int j = 0; j < n; ++j) found += kept(j) ? 1 : 0;
    int* u = unique != nullptr ? grow<int>(nullptr, found) : nullptr;
    int* idx = nullptr;
    if (indices != nullptr) {
        idx = static_cast<int*>(std::malloc(static_cast<std::size_t>(found) * sizeof(int)));
        if (idx == nullptr) {
            std::free(u);
            throw std::bad_alloc();
        }
    }
    int at = 0;
    for (int j = 0; j < n; ++j) {
        if (!kept(j)) continue;
        if (u != nullptr) u[at] = values[j];
        if (idx != nullptr) idx[at] = j;
        ++at;
    }
    if (unique != nullptr) *unique = u;
    if (indices != nullptr) *indices = idx;
    *count = found;
}

void math_erb_partition(const float* freqs, int n, float maxFreq, int** indices, float** centres, int* count) {
    // Both pointers must be null or hold malloc'd blocks on entry, as they are freed even when n
    // is 0.
    std::free(*indices);
    std::free(*centres);
    *indices = nullptr;
    *centres = nullptr;
    *count = 0;
    if (n <= 0) return;
    // At most one entry per grid point.
    int* idx = grow<int>(nullptr, n);
    float* ctr = static_cast<float*>(std::malloc(static_cast<std::size_t>(n) * sizeof(float)));
    if (ctr == nullptr) {
        std::free(idx);
        throw std::bad_alloc();
    }
    const float erb_factor = (std::pow(2.0f, 0.33333334f) + 1.0f) * 0.5f;
    int m = 0;
    idx[m] = 0;
    ctr[m++] = freqs[0];
    // The index test leaves at least one grid point ahead, so the forced step to the next index
    // below stays inside the grid.
    while (maxFreq > ctr[m - 1] && idx[m - 1] < n - 1) {
        const float c = ctr[m - 1];
        // The step widens with frequency: from a centre of 1000 the target is about 1000 + 122.0 +
        // 24.7 = 1146.7.
        const float target = ((c * 0.108f) * erb_factor + 24.7f) + c;
        int j = 0;
        for (int i = 1; i < n; ++i)
            if (std::abs(target - freqs[i]) < std::abs(target - freqs[j])) j = i;
        // On a grid that is flat, unordered or not a number the nearest point may lie behind the walk.
        j = std::max(j, idx[m - 1] + 1);
        idx[m] = j;
        ctr[m++] = freqs[j];
    }
    // The walk may stop at maxFreq before the end of the grid; the last point is then added. The
    // indices rise strictly, so there is still room for it among the n entries.
    if (idx[m - 1] != n - 1) {
        idx[m] = n - 1;
        ctr[m++] = freqs[n - 1];
    }
    *indices = idx;
    *centres = ctr;
    *count = m;
}

void filt_lagrange_weights(int order, const float* x, int n, float* out) {
    std::fill_n(out, static_cast<std::size_t>(order + 1) * n, 1.0f);
    for (int k = 0; k <= order; ++k)
        for (int l = 0; l <= order; ++l) {
            if (l == k) continue;
            // Each pass multiplies one factor into row l. For order 1 and x = 0.5 both weights are
            // 0.5; at a whole x from 0 to order, the row of that number is 1 and the others 0.
            for (int i = 0; i < n; ++i) out[l * n + i] *= (x[i] - static_cast<float>(k)) / static_cast<float>(l - k);
        }
}

float math_fmod_positive(float a, float b) {
    // fmod takes the sign of a, so for a = -1 and b = 3 it gives -1, which becomes 2.
    const float r = std::fmod(a, b);
    return r < 0.0f ? r + b : r;
}

int math_ceil_pow2_min2(int n) {
    int p = 2;
    while (p < n) p *= 2;
    return p;
}

void math_wrap_azimuth180(float* dirs, int n) {
    // 270 becomes -90 while 180 itself stays. One turn at most is subtracted, and angles below
    // -180 are not changed.
    for (int i = 0; i < n; ++i)
        if (dirs[2 * i] > 180.0f) dirs[2 * i] -= 360.0f;
}

void math_cross3_f32(const float* a, const float* b, float* out) {
    // The results are held in locals until all inputs are read, so out may be a or b.
    const float x = a[1] * b[2] - a[2] * b[1];
    const float y = a[2] * b[0] - a[0] * b[2];
    const float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

void math_closest_grid_dirs(const float* grid, int nGrid, const float* targets, int n, int degrees, int* out,
                            float* chosen, float* angles) {
    const float scale = degrees != 0 ? std::numbers::pi_v<float> / 180.0f : 1.0f;
    for (int t = 0; t < n; ++t) {
        float v[3];
        unit_vector(targets + 2 * t, scale, v);
        int best = 0;
        // The start value lies below any dot product of unit vectors, so the first grid direction
        // always replaces it when its dot product is a number.
        float best_dot = -2.23e10f;
        for (int g = 0; g < nGrid; ++g) {
            float u[3];
            unit_vector(grid + 2 * g, scale, u);
            const float dot = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
            if (dot > best_dot) {
                best_dot = dot;
                best = g;
            }
        }
        out[t] = best;
        if (chosen != nullptr) {
            chosen[2 * t] = grid[2 * best];
            chosen[2 * t + 1] = grid[2 * best + 1];
        }
        // Rounding can carry the dot product of two equal directions slightly past 1, where acos
        // would return NaN.
        if (angles != nullptr) angles[t] = std::acos(std::clamp(best_dot, -1.0f, 1.0f));
    }
}

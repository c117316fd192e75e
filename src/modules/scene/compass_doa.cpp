/*
 * Finds source directions on a grid from a band's eigenvectors, joins directions that lie close
 * together and maps directions back to grid indices. The search record holds transposed copies of
 * the grid so that the products run along contiguous rows; it is read-only during a search, and
 * all scratch data lives in the caller's work buffer. The search and the merge are both greedy:
 * each takes the strongest peak or pair, updates its scores and looks again. The merge keeps its
 * cosines only below the diagonal, which the small matrix helpers rely on.
 */
#include "modules/scene/compass_doa.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

#include "core/matmul.h"
#include "core/vector_ops.h"

namespace {

// Added before the reciprocal, so a grid point with no noise projection scores about 4.5e9 instead
// of infinity.
constexpr float kSpectrumFloor = 2.23e-10f;
constexpr float kNotchKappa = 50.0f;
constexpr float kNotchDepth = 1e-5f;

std::size_t align32(std::size_t bytes) {
    // Rounds up to a multiple of 32: 33 becomes 64, while 32 stays 32.
    return (bytes + 31u) & ~std::size_t{31};
}

// The offset is in bytes and must be a multiple of sizeof(float); the sizes from align32 are.
float* at(float* base, std::size_t bytes) {
    return base + bytes / sizeof(float);
}

float& sym(float* M, int stride, int a, int b) {  // the stored (lower) entry of a symmetric pair
    // With stride 4, the pairs (1, 3) and (3, 1) both give element 13.
    return a > b ? M[a * stride + b] : M[b * stride + a];
}

// indices[i] := the grid point of largest cosine with direction i. The grid is [gridSize][3] when
// `layout` is transpose and [3][gridSize] (axis by axis, which the product reads without packing) when none.
void snap(float* work, int* indices, const float* grid, mat_op layout, int gridSize, const float* xyz, int n) {
    if (n <= 0) return;
    if (gridSize < 2) {
        std::fill_n(indices, n, 0);
        return;
    }
    // The row stride follows the layout: a row holds one axis of all points, or the three
    // coordinates of one point.
    const int ldb = layout == mat_op::none ? gridSize : 3;
    mat_mul_f32(mat_op::none, layout, n, gridSize, 3, 1.0f, xyz, 3, grid, ldb, 0.0f, work, gridSize);
    for (int i = 0; i < n; ++i)
        indices[i] = compass_mat_argmax(work + static_cast<std::size_t>(i) * gridSize, gridSize);
}

}  // namespace

std::size_t ambi_compass_analysis_doa_search_create(compass_doa_search** s, int order, const float* gridXYZ,
                                                    const float* gridSH, int gridSize, int gridRowLength) {
    // A record that already exists is left untouched when the row length is refused.
    const int nSH = (order + 1) * (order + 1);
    if (gridRowLength < nSH) return 0;
    auto record = std::make_unique<compass_doa_search>();
    record->order = order;
    record->nSH = nSH;
    record->gridSize = gridSize;
    record->gridRowLength = gridRowLength;
    // Both grid pointers are borrowed, and the search still reads gridXYZ, so the arrays must
    // outlive the record.
    record->gridSH = gridSH;
    record->gridXYZ = gridXYZ;
    const auto m = static_cast<std::size_t>(nSH), g = static_cast<std::size_t>(gridSize);
    record->gridSHByChannel.resize(m * g);
    mat_transpose_f32(gridSize, nSH, gridSH, gridRowLength, record->gridSHByChannel.data(), gridSize);
    record->gridXYZByAxis.resize(3 * g);
    mat_transpose_f32(gridSize, 3, gridXYZ, 3, record->gridXYZByAxis.data(), gridSize);
    record->noiseBytes = align32(2 * m * m * sizeof(float));
    record->projectionBytes = align32(2 * m * g * sizeof(float));
    record->spectrumBytes = align32(g * sizeof(float));
    record->notchBytes = align32(g * sizeof(float));
    record->productBytes = align32(g * sizeof(float));
    // Noise and notch data are never needed at the same time, so they share the room behind the
    // spectrum and the larger layout decides. Order 1 with 1026 points needs 4128 + max(32832 +
    // 128, 4128 + 4128) = 37088 bytes.
    const std::size_t bytes = record->spectrumBytes + std::max(record->projectionBytes + record->noiseBytes,
                                                               record->productBytes + record->notchBytes);
    // The old record goes only once the new one is complete, so an allocation that throws leaves
    // the old one usable.
    ambi_compass_analysis_doa_search_destroy(s);
    *s = record.release();
    return bytes;
}

void ambi_compass_analysis_doa_search_destroy(compass_doa_search** s) {
    if (!s) return;
    delete *s;
    *s = nullptr;
}

void ambi_compass_analysis_doa_search(const compass_doa_search* s, float* work, const c32* V, int nSrc, float* spectrum,
                                      int* indices) {
    const int m = s->nSH, G = s->gridSize;
    // With nSrc at or above nSH no noise column is left, and the spectrum is flat at the
    // reciprocal of the floor.
    const int nNoise = std::clamp(m - nSrc, 0, m);
    float* P = work;
    // The projections are squared as they are formed, so the room laid out for them stays unused.
    float* noise = at(work, s->spectrumBytes + s->projectionBytes);  // [2 nNoise][m]: real parts, then imaginary

    for (int i = 0; i < nNoise; ++i)
        for (int r = 0; r < m; ++r) {
            // Column i of V becomes row i of the real part and row nNoise + i of the imaginary
            // part.
            const c32 v = V[static_cast<std::size_t>(i) * m + r];
            noise[i * m + r] = v.real();
            noise[(nNoise + i) * m + r] = v.imag();
        }
    // The harmonics are real, so |Y v|^2 = |Y Re v|^2 + |Y Im v|^2: one pass over the grid for both parts.
    std::fill_n(P, G, kSpectrumFloor);
    mat_add_squared_products_f32(2 * nNoise, G, m, noise, m, s->gridSHByChannel.data(), G, P);
    vec_reciprocal_f32(P, G, P);
    // Copied before the peak loop, which damps P in place, so the caller gets the spectrum without
    // notches.
    if (spectrum) std::copy_n(P, G, spectrum);
    if (!indices) return;

    float* notch = at(work, s->spectrumBytes + s->productBytes);
    // This scales exp(kappa cos) to a von Mises-Fisher density, which peaks at about kappa / 2 pi
    // = 7.96 for kappa 50.
    const float density = kNotchKappa / (4.0f * std::numbers::pi_v<float> * std::sinh(kNotchKappa));
    const float* x = s->gridXYZByAxis.data();
    const float* y = x + G;
    const float* z = y + G;
    for (int i = 0; i < nSrc; ++i) {
        int peak = 0;
        vec_max_abs_index_f32(P, G, &peak);
        indices[i] = peak;
        // No further peak is sought after the last one, so its notch would be wasted work.
        if (i + 1 == nSrc) break;
        const float* u = s->gridXYZ + 3 * peak;
        for (int g = 0; g < G; ++g) notch[g] = kNotchKappa * (x[g] * u[0] + y[g] * u[1] + z[g] * u[2]);
        vec_exp_f32(notch, G, notch);
        // At the peak the factor is 1e-5 / 7.96, about 1.3e-6; it reaches one half near 43 degrees
        // and is practically 1 at 90. The factors multiply up, so earlier peaks stay damped for
        // all later picks.
        for (int g = 0; g < G; ++g) P[g] *= kNotchDepth / (density * notch[g] + kNotchDepth);
    }
}

int ambi_compass_analysis_merge_doas(float* work, float* out, const float* in, int n, float threshold) {
    if (n <= 0) return 0;
    std::copy_n(in, 3 * n, out);
    if (n < 2) return n;
    float* W = work;
    // The pairwise cosines, kept below the diagonal.
    mat_mul_f32(mat_op::none, mat_op::transpose, n, n, 3, 1.0f, out, 3, out, 3, 0.0f, W, n);
    // The zero at (0, 0) is where compass_mat_argmax_lower starts; a diagonal of ones would beat
    // every real pair. If no cosine is positive, the zero comes back and a threshold of 0 or more
    // ends the loop.
    compass_mat_zero_diag(W, n, n);
    int count = n;
    while (count > 1) {
        const int p = compass_mat_argmax_lower(W, count, n);
        int r = 0, c = 0;
        compass_mat_index_to_rc(n, p, &r, &c);
        if (!(W[p] > threshold)) break;
        // c is below r, so the sum goes to the lower slot and r is the one freed. A merged
        // direction weighs the same as a single one in later merges.
        float* merged = out + 3 * c;
        for (int k = 0; k < 3; ++k) merged[k] += out[3 * r + k];
        compass_mat_normalise3(merged);
        --count;
        // The last direction fills the gap to keep the list dense. With four directions and r = 1,
        // direction 3 moves to slot 1, and its cosines with 0 and 2 move to (1, 0) and (2, 1). The
        // stride stays n while count shrinks.
        if (r != count) {
            std::copy_n(out + 3 * count, 3, out + 3 * r);
            compass_mat_move_sym_row(W, count + 1, n, count, r);
            W[r * n + r] = 0.0f;
        }
        float* row = W + static_cast<std::size_t>(c) * n;
        // Runs after the move, so the cosines match the compacted list. They fill the whole of row
        // c; the part right of the diagonal is then copied down column c, where the next search
        // looks.
        mat_mul_f32(mat_op::none, mat_op::none, count, 1, 3, 1.0f, out, 3, merged, 1, 0.0f, row, 1);
        row[c] = 0.0f;
        compass_mat_copy_row_to_col(W, count, n, c);
    }
    return count;
}

std::size_t ambi_compass_analysis_merge_work_bytes(int n) {
    return static_cast<std::size_t>(n) * static_cast<std::size_t>(n) * sizeof(float);
}

void ambi_compass_analysis_nearest_grid(float* work, int* indices, const float* gridXYZ, int gridSize, const float* xyz,
                                        int n) {
    snap(work, indices, gridXYZ, mat_op::transpose, gridSize, xyz, n);
}

std::size_t ambi_compass_analysis_nearest_grid_work_bytes(int a, int b) {
    return static_cast<std::size_t>(a) * static_cast<std::size_t>(b) * sizeof(float);
}

int ambi_compass_analysis_nearest_grid_batched(float* work, int batch, int* indices, const float* gridXYZ, int gridSize,
                                               const float* xyz, int n) {
    // A batch of 0 or less writes no indices. The work buffer is reused by each group.
    for (int first = 0; first < n && batch > 0; first += batch) {
        const int count = std::min(batch, n - first);
        snap(work, indices + first, gridXYZ, mat_op::transpose, gridSize, xyz + 3 * first, count);
    }
    return batch;
}

int compass_doa_nearest_grid_batched(const compass_doa_search* s, float* work, int batch, int* indices,
                                     const float* xyz, int n) {
    for (int first = 0; first < n && batch > 0; first += batch) {
        const int count = std::min(batch, n - first);
        snap(work, indices + first, s->gridXYZByAxis.data(), mat_op::none, s->gridSize, xyz + 3 * first, count);
    }
    return batch;
}

std::size_t ambi_compass_analysis_nearest_grid_batched_work_bytes(int batch, int gridSize, int n) {
    // The last or only group may be smaller: batch 8 with 3 directions on 1026 points needs 1026 x
    // 3 x 4 = 12312 bytes.
    return static_cast<std::size_t>(gridSize) * static_cast<std::size_t>(std::min(batch, n)) * sizeof(float);
}

void compass_mat_swap_bytes(void* a, void* b, std::size_t nBytes) {
    auto* x = static_cast<unsigned char*>(a);
    auto* y = static_cast<unsigned char*>(b);
    for (std::size_t i = 0; i < nBytes; ++i) std::swap(x[i], y[i]);
}

void compass_mat_reverse(void* base, std::size_t elementBytes, int n) {
    auto* bytes = static_cast<unsigned char*>(base);
    // The indices meet in the middle, so the centre element of an odd count stays put.
    for (int i = 0, j = n - 1; i < j; ++i, --j)
        compass_mat_swap_bytes(bytes + static_cast<std::size_t>(i) * elementBytes,
                               bytes + static_cast<std::size_t>(j) * elementBytes, elementBytes);
}

int compass_mat_argmax(const float* x, int n) {
    if (n <= 0) return -1;
    int best = 0;
    // The strict comparison keeps the first of equal values; a NaN wins only from index 0, where
    // nothing compares greater.
    for (int i = 1; i < n; ++i)
        if (x[i] > x[best]) best = i;
    return best;
}

int compass_mat_argmax_lower(const float* M, int n, int stride) {
    int best = 0;
    for (int r = 1; r < n; ++r)
        for (int c = 0; c < r; ++c)
            if (M[r * stride + c] > M[best]) best = r * stride + c;
    return best;
}

void compass_mat_index_to_rc(int stride, int index, int* row, int* column) {
    *row = index / stride;
    *column = index % stride;
}

void compass_mat_store_sym_row(float* M, int n, int stride, const float* v, int k) {
    // For k = 1 and n = 3 this writes (1, 0), then (1, 1) and (2, 1), so v needs n values, the
    // diagonal one included.
    for (int j = 0; j < k; ++j) M[k * stride + j] = v[j];
    for (int i = k; i < n; ++i) M[i * stride + k] = v[i];
}

void compass_mat_move_sym_row(float* M, int n, int stride, int from, int to) {
    if (from == to) return;
    // Skipping both indices leaves their diagonal entries and their mutual entry unchanged.
    for (int k = 0; k < n; ++k)
        if (k != from && k != to) sym(M, stride, to, k) = sym(M, stride, from, k);
}

void compass_mat_copy_row_to_col(float* M, int n, int stride, int k) {
    for (int i = k + 1; i < n; ++i) M[i * stride + k] = M[k * stride + i];
}

void compass_mat_zero_diag(float* M, int n, int stride) {
    for (int i = 0; i < n; ++i) M[i * stride + i] = 0.0f;
}

float compass_mat_normalise3(float v[3]) {
    const float squared = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    // Written as a negation so that a NaN is also left alone, as is a vector so short that its
    // square underflows to 0.
    if (!(squared > 0.0f)) return 0.0f;
    const float length = std::sqrt(squared);
    for (int k = 0; k < 3; ++k) v[k] /= length;
    return length;
}

void compass_mat_add_squares(float* acc, const float* X, int width, int rows, int stride) {
    // Adds to what acc already holds, so the caller must clear it before the first block.
    for (int r = 0; r < rows; ++r) vec_add_squares_f32(X + static_cast<std::size_t>(r) * stride, width, acc);
}

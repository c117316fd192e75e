#pragma once

#include <cstddef>
#include <vector>

#include "core/complex.h"

// The direction-finding steps of the parametric analysis. The search scores every point of a direction grid
// with a MUSIC pseudo-spectrum built from a band's noise subspace and picks its peaks one after another,
// damping the neighbourhood of each peak with a von Mises-Fisher notch. The merge joins found directions that
// lie closer than the band's order resolves, and the grid snap returns directions to grid indices.
// Matrices are row-major floats unless said otherwise; every routine works in the caller's work buffer and
// allocates nothing, except the search record's creation.

/// What the search borrows from its owner and the sizes of its work buffer.
struct compass_doa_search {
    int order;
    int nSH;  ///< (order + 1)^2
    int gridSize;
    int gridRowLength;     ///< row stride of gridSH, at least nSH
    const float* gridSH;   ///< [gridSize][gridRowLength] orthonormal harmonics, ACN; the first nSH are read
    const float* gridXYZ;  ///< [gridSize][3] unit vectors
    /// [nSH][gridSize]: the first nSH harmonics channel by channel, so that the projection runs along the grid.
    std::vector<float> gridSHByChannel;
    std::vector<float> gridXYZByAxis;  ///< [3][gridSize]: the unit vectors' x, then y, then z
    std::size_t spectrumBytes, projectionBytes, noiseBytes, notchBytes, productBytes;
};

/// Makes the record and returns the bytes of the work buffer a search needs; 0 (no record) when the row
/// length is below (order + 1)^2. [set-up] Allocates; throws std::bad_alloc.
std::size_t ambi_compass_analysis_doa_search_create(compass_doa_search** s, int order, const float* gridXYZ,
                                                    const float* gridSH, int gridSize, int gridRowLength);
void ambi_compass_analysis_doa_search_destroy(compass_doa_search** s);

/// MUSIC search. V: column-major nSH x nSH complex eigenvectors, ascending eigenvalues, so the first
/// nSH - nSrc columns span the noise. Writes the spectrum 1 / (2.23e-10 + |noise projection|^2) when asked,
/// and the nSrc peak indices when asked. work: 32-byte aligned, the bytes the creation returned.
void ambi_compass_analysis_doa_search(const compass_doa_search* s, float* work, const c32* V, int nSrc, float* spectrum,
                                      int* indices);

/// Copies in[n][3] to out and merges pairs whose cosine is above the threshold, most similar first, into
/// their normalised sum. work: n x n floats. Returns the directions left, out[0 .. count - 1].
int ambi_compass_analysis_merge_doas(float* work, float* out, const float* in, int n, float threshold);
std::size_t ambi_compass_analysis_merge_work_bytes(int n);  ///< n x n x 4

/// indices[i] := the grid point of largest cosine with direction i, the first on ties (0 for grids of fewer
/// than two points). work: n x gridSize floats.
void ambi_compass_analysis_nearest_grid(float* work, int* indices, const float* gridXYZ, int gridSize, const float* xyz,
                                        int n);
std::size_t ambi_compass_analysis_nearest_grid_work_bytes(int a, int b);  ///< a x b x 4
/// The same in groups of at most `batch` directions, so that work holds batch x gridSize floats. Returns batch.
int ambi_compass_analysis_nearest_grid_batched(float* work, int batch, int* indices, const float* gridXYZ, int gridSize,
                                               const float* xyz, int n);
std::size_t ambi_compass_analysis_nearest_grid_batched_work_bytes(int batch, int gridSize, int n);
/// The same over the search record's grid, which it keeps axis by axis so that the cosines need no
/// transposing copy of the grid: the same indices, faster.
int compass_doa_nearest_grid_batched(const compass_doa_search* s, float* work, int batch, int* indices,
                                     const float* xyz, int n);

// Small matrix helpers of the merge.
void compass_mat_swap_bytes(void* a, void* b, std::size_t nBytes);
void compass_mat_reverse(void* base, std::size_t elementBytes, int n);
/// Index of the first maximum; -1 for n <= 0.
int compass_mat_argmax(const float* x, int n);
/// Flat index row x stride + column of the largest element strictly below the diagonal of the leading n x n
/// block, rows then columns in order; starts from element (0, 0) and moves only to a strictly greater one.
int compass_mat_argmax_lower(const float* M, int n, int stride);
void compass_mat_index_to_rc(int stride, int index, int* row, int* column);
/// M[k][j] := v[j] for j < k, M[i][k] := v[i] for i = k .. n - 1.
void compass_mat_store_sym_row(float* M, int n, int stride, const float* v, int k);
/// In a symmetric matrix kept below the diagonal, index `to` takes over the entries of index `from` with every
/// other index below n.
void compass_mat_move_sym_row(float* M, int n, int stride, int from, int to);
/// M[i][k] := M[k][i] for i = k + 1 .. n - 1.
void compass_mat_copy_row_to_col(float* M, int n, int stride, int k);
void compass_mat_zero_diag(float* M, int n, int stride);
/// Length of v; v is divided by it when its squared length is above 0, else left and 0 returned.
float compass_mat_normalise3(float v[3]);
/// acc[i] += X[r][i]^2 for every row r < rows.
void compass_mat_add_squares(float* acc, const float* X, int width, int rows, int stride);

#pragma once

#include <cstdint>

// Vector-base amplitude panning: gain tables float[nDirs][nLS] (row = direction, column = loudspeaker
// in layout order) over a layout of (azimuth, elevation) pairs in degrees. Each row has unit 2-norm and
// no negative entry; a direction that no loudspeaker pair or triangle encloses has an all-zero row.
//
// Every array that a routine hands back through a pointer-to-pointer is allocated with malloc and freed
// by the caller with free; on a refusal (no loudspeakers, no triangles, a step of 0 or less) the
// pointer is null and the counts 0. Set-up code: the routines allocate and are not for the audio path.
// Stateless and reentrant, but the triangulation draws the hull jitter from the calling thread's
// generator.

/// 3-D gains of directions float[nDirs][2] (degrees). With the pole flag set a virtual loudspeaker is
/// added at (0, -90) when none lies at elevation -60 or below, and one at (0, 90) when none lies at 60
/// or above; their columns are dropped from the result without renormalising the rows. omit: drop
/// triangles that span opposite loudspeakers. A spread above 0.1 degrees pans each direction as nine
/// directions around it. *nTri receives the triangle count.
void vbap_3d_gain_table(const float* dirs, int nDirs, const float* layout, int nLS, int omit, int pole, float spread,
                        float** table, int* nDirsOut, int* nTri);

/// vbap_3d_gain_table over the grid of (int)(360/azStep + 1.5) azimuths from -180 and
/// (int)(180/elStep + 1.5) elevations from -90 (degrees), elevation by elevation, azimuth fastest.
void vbap_3d_gain_table_grid(const float* layout, int nLS, int azStep, int elStep, int omit, int pole, float spread,
                             float** table, int* nDirs, int* nTri);

/// 2-D gains of the azimuths of directions float[nDirs][2] over the azimuths of the layout.
void vbap_2d_gain_table(const float* dirs, int nDirs, const float* layout, int nLS, float** table, int* nDirsOut,
                        int* nPairs);

/// vbap_2d_gain_table over (int)(360/azStep + 1.5) azimuths from -180 degrees.
void vbap_2d_gain_table_grid(const float* layout, int nLS, int azStep, float** table, int* nDirs, int* nPairs);

/// The loudspeaker triangles int[nTri][3] of the layout: the hull of its unit vectors float[nLS][3]
/// (also handed back) without the faces that turn away from the listener, and with omit set without
/// those that span opposite loudspeakers. They keep the hull's face and vertex order.
void vbap_3d_triplets(const float* layout, int nLS, int omit, float** units, int* nLSOut, int** triangles, int* nTri);

/// The pairs int[nLS][2] of neighbours in ascending azimuth (not wrapped), the last closing the ring.
void vbap_2d_pairs(const float* layout, int nLS, int** pairs, int* nPairs);

/// Row-major inverses float[nTri][9] of the matrices whose columns are each triangle's unit vectors;
/// a singular matrix gives zeros.
void vbap_3d_invert_triplets(const float* units, const int* triangles, int nTri, float** inverses);

/// Row-major inverses float[nPairs][4] of the matrices whose columns are each pair's unit 2-vectors
/// taken from units float[nLS][2]; a singular matrix gives zeros.
void vbap_2d_invert_pairs(const float* units, const int* pairs, int nPairs, float** inverses);

/// Table rows float[nDirs][nLS] of directions (degrees) over triangles with their inverse bases. Without
/// spread the first triangle (in order) whose three gains all exceed -0.001 takes the direction; a
/// triangle with a singular basis takes none.
void vbap_3d_gains(const float* dirs, int nDirs, int nLS, const int* triangles, int nTri, float spread,
                   const float* inverses, float** table);

/// The rows of vbap_3d_gains without spread, compressed as vbap_table_to_triplets compresses them, made
/// without the dense table: loudspeaker indices int[nDirs][3] and weights float[nDirs][3] that sum to 1,
/// unused slots index 0 and weight 0. For thousands of directions over a dense layout.
void vbap_3d_gain_triplets(const float* dirs, int nDirs, const int* triangles, int nTri, const float* inverses,
                           float* weights, int* indices);

/// The rows of vbap_3d_gains without spread over the directions of a rectangular grid, compressed as
/// vbap_table_to_triplets compresses them (to float rounding), for the hundreds of thousands of points of a
/// picture. Point j * nAz + i is (azimuths[i], elevations[j]), degrees, azimuths within [-180, 180] and
/// elevations within [-90, 90]. Each point gets the three loudspeakers of the triangle that holds it, ascending,
/// as indices uint16[point][3], and their weights float[point][3], which sum to 1; a gain that compression drops
/// keeps its loudspeaker with weight 0, and a point that no triangle holds gets indices 0 and weights 0.
/// At most 65536 loudspeakers.
void vbap_3d_grid_gain_triplets(const float* azimuths, int nAz, const float* elevations, int nEl, const int* triangles,
                                int nTri, const float* inverses, float* weights, std::uint16_t* indices);

/// Table rows of azimuths over pairs; of several pairs that enclose a direction the last one counts.
void vbap_2d_gains(const float* dirs, int nDirs, int nLS, const int* pairs, int nPairs, const float* inverses,
                   float** table);

/// The directions out[points * rings + 1][3] that spread a source at (azimuth, elevation) in radians by
/// spread degrees: rings of points around it, the first ring at the angle spread / 2 (with one ring,
/// all unit vectors), then the direction itself.
void vbap_spread_dirs(float azimuth, float elevation, float spread, int points, int rings, float* out);

/// Compresses each row of a table to its gains above 1e-7 (the three largest when there are more),
/// as loudspeaker indices int[nDirs][3] in layout order and weights float[nDirs][3] that sum to 1;
/// unused slots hold index 0 and weight 0.
void vbap_table_to_triplets(const float* table, int nDirs, int nLS, float* weights, int* indices);

/// Divides each row of table[rows][cols] by its sum; a row that sums to 0 is left as it is.
void vbap_normalise_rows(float* table, int rows, int cols);

/// Frequency-dependent panning exponents: p0 = 1.5 - 0.5 cos(4.7 tanh(4.5e-4 f)) max(0, 1 - 8.5e-5 f),
/// out = (p0 - 2) sqrt(x) + 2 for each frequency f in Hz.
void vbap_pvalues(float x, const float* freqs, int n, float* out);

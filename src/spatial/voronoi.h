#pragma once

#include <vector>

// Spherical Voronoi cells of a direction set and their solid angles, the quadrature weights of an
// irregular direction grid. The diagram routines need distinct directions spread in three dimensions (at
// least four), so that each is a vertex of their convex hull; sphvor_weights takes any set. Set-up code:
// allocates.

/// The diagram: one vertex per hull face (the face's circumcentre on the sphere), and per direction the
/// vertices of its cell in order around it.
struct sphvor_diagram {
    int nVert = 0;
    int nFaces = 0;
    std::vector<float> vert;                    // [nVert][3]
    std::vector<std::vector<int>> faceVertIdx;  // per cell, duplicates of one circumcentre merged
    std::vector<int> nVertPerFace;
};

/// The cell areas of dirs float[n][2] (azimuth, elevation, degrees): out float[n], or with the diagonal
/// flag set an n x n matrix with the areas on its diagonal and zeros elsewhere. The areas sum to 4 pi.
/// Directions whose unit vectors agree within 1e-5 in every component are one direction, and its copies
/// share its cell evenly. Distinct directions on one circle of the sphere (a ring at one elevation, any
/// two or three) get the lunes between the bisectors of their neighbours: the sum of the angles about the
/// circle's axis to their two neighbours, 4 pi / n each on an even ring; a single direction gets 4 pi.
/// A non-finite direction, or a set whose hull cannot be made, leaves out zero.
void sphvor_weights(const float* dirs, int n, int diagonal, float* out);

/// Unit vectors of the directions (also to units when it is not null) and their hull faces, malloc'd
/// int[nF][3] for the caller to free.
void sphvor_unit_hull(const float* dirs, int n, int** faces, int* nF, float* units);

/// The diagram of the hull faces int[nF][3] over unit vectors float[n][3].
void sphvor_build(const int* faces, int nF, const float* units, int n, sphvor_diagram* diagram);

/// The area of each cell, out float[nFaces].
void sphvor_cell_areas(const sphvor_diagram& diagram, float* out);

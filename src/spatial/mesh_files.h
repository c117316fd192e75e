#pragma once

// Text export and import of triangle meshes. The file name is the prefix with the extension appended;
// a name longer than 255 characters is refused. Numbers are written with "%f".

/// Writes prefix + ".m": a "vertices = [...]" block of "x, y, z;" rows and a "faces = [...]" block of
/// 1-based index rows. Returns false when nothing could be written.
bool hull_write_m(const double* vertices, int n, const int* faces, int nF, const char* prefix);

/// Writes prefix + ".obj" with one normal per face. With perFaceVertices clear the n vertices are
/// shared by the faces; with it set every face gets three vertices of its own. Returns false when
/// nothing could be written.
bool hull_write_obj(const double* vertices, int n, const int* faces, int nF, int perFaceVertices, const char* prefix);

/// Reads the vertex lines ("v x y z", at most five numbers) of prefix + ".obj" into a malloc'd
/// double[n][3] that the caller frees. A missing or empty file, a vertex line with fewer than three or
/// more than five numbers, a number that does not parse whole or is not finite, a vertex line without
/// its newline (a file cut off) or a line longer than 255 characters gives *vertices = null and *n = 0.
void hull_read_obj(const char* prefix, double** vertices, int* n);

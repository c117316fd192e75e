#include "spatial/voronoi.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numeric>

#include "spatial/hull.h"

namespace {

constexpr float kRadiansPerDegree = 3.1415927f / 180.0f;
constexpr float kPi = 3.1415927f;
constexpr float kMergeTolerance = 1e-5f;  // circumcentres this close in every component are one vertex

struct Vec3 {
    float x, y, z;
};

Vec3 load(const float* p) {
    return {p[0], p[1], p[2]};
}
Vec3 sub(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3 normalised(Vec3 a) {
    const float scale = 1.0f / std::sqrt(dot(a, a));
    return {a.x * scale, a.y * scale, a.z * scale};
}

// Maps every circumcentre to the first of those that agree with it within the tolerance. Candidates
// are found in a window of the vertices sorted by x.
std::vector<int> merge_duplicates(const std::vector<float>& vert, int nVert) {
    std::vector<int> byX(nVert);
    std::iota(byX.begin(), byX.end(), 0);
    std::sort(byX.begin(), byX.end(), [&](int a, int b) { return vert[3 * a] < vert[3 * b]; });
    std::vector<int> rank(nVert);
    for (int r = 0; r < nVert; ++r) rank[byX[r]] = r;
    std::vector<int> representative(nVert, -1);
    auto close = [&](int i, int j) {
        for (int c = 0; c < 3; ++c)
            if (!(std::abs(vert[3 * i + c] - vert[3 * j + c]) < kMergeTolerance)) return false;
        return true;
    };
    for (int i = 0; i < nVert; ++i) {
        if (representative[i] >= 0) continue;
        representative[i] = i;
        for (int dir : {-1, 1})
            for (int r = rank[i] + dir; r >= 0 && r < nVert; r += dir) {
                const int j = byX[r];
                if (!(std::abs(vert[3 * j] - vert[3 * i]) < kMergeTolerance)) break;
                if (representative[j] < 0 && close(i, j)) representative[j] = i;
            }
    }
    return representative;
}

// The faces around direction i, each sharing an edge with the one before.
std::vector<int> faces_around(int i, const std::vector<int>& incident, const int* faces) {
    std::vector<int> ring;
    if (incident.empty()) return ring;
    int current = incident[0];
    const int* first = faces + 3 * current;
    int edge = first[0] != i ? first[0] : first[1];
    ring.push_back(current);
    while (ring.size() < incident.size()) {
        int next = -1;
        for (int f : incident) {
            if (f == current) continue;
            const int* v = faces + 3 * f;
            if (v[0] == edge || v[1] == edge || v[2] == edge) {
                next = f;
                break;
            }
        }
        if (next < 0) break;  // not a closed hull
        ring.push_back(next);
        const int* v = faces + 3 * next;
        const int previous = edge;
        for (int k = 2; k >= 0; --k)
            if (v[k] != i && v[k] != previous) {
                edge = v[k];
                break;
            }
        current = next;
    }
    return ring;
}

// Keeps each value at the position of its last occurrence.
std::vector<int> unique_keep_last(const std::vector<int>& values) {
    std::vector<int> out;
    for (auto it = values.begin(); it != values.end(); ++it)
        if (std::find(it + 1, values.end(), *it) == values.end()) out.push_back(*it);
    return out;
}

}  // namespace

void sphvor_unit_hull(const float* dirs, int n, int** faces, int* nF, float* units) {
    std::vector<float> u(3 * static_cast<std::size_t>(std::max(n, 0)));
    for (int i = 0; i < n; ++i) {
        const float az = dirs[2 * i] * kRadiansPerDegree, el = dirs[2 * i + 1] * kRadiansPerDegree;
        u[3 * i] = std::cos(el) * std::cos(az);
        u[3 * i + 1] = std::cos(el) * std::sin(az);
        u[3 * i + 2] = std::sin(el);
    }
    if (units) std::copy(u.begin(), u.end(), units);
    hull_3d_float(u.data(), n, faces, nF);
}

void sphvor_build(const int* faces, int nF, const float* units, int n, sphvor_diagram* diagram) {
    diagram->nVert = nF;
    diagram->nFaces = n;
    diagram->vert.assign(3 * static_cast<std::size_t>(nF), 0.0f);
    for (int f = 0; f < nF; ++f) {
        const Vec3 a = load(units + 3 * faces[3 * f]);
        const Vec3 b = load(units + 3 * faces[3 * f + 1]);
        const Vec3 c = load(units + 3 * faces[3 * f + 2]);
        const Vec3 v = normalised(cross(sub(b, a), sub(c, a)));
        diagram->vert[3 * f] = v.x, diagram->vert[3 * f + 1] = v.y, diagram->vert[3 * f + 2] = v.z;
    }
    const std::vector<int> representative = merge_duplicates(diagram->vert, nF);

    std::vector<std::vector<int>> incident(n);
    for (int f = 0; f < nF; ++f)
        for (int k = 0; k < 3; ++k)
            if (faces[3 * f + k] >= 0 && faces[3 * f + k] < n) incident[faces[3 * f + k]].push_back(f);

    diagram->faceVertIdx.assign(n, {});
    diagram->nVertPerFace.assign(n, 0);
    for (int i = 0; i < n; ++i) {
        std::vector<int> ring = faces_around(i, incident[i], faces);
        for (int& f : ring) f = representative[f];
        diagram->faceVertIdx[i] = unique_keep_last(ring);
        diagram->nVertPerFace[i] = static_cast<int>(diagram->faceVertIdx[i].size());
    }
}

void sphvor_cell_areas(const sphvor_diagram& diagram, float* out) {
    for (int i = 0; i < diagram.nFaces; ++i) {
        const std::vector<int>& cell = diagram.faceVertIdx[i];
        const int k = static_cast<int>(cell.size());
        if (k < 3) {
            out[i] = 0.0f;
            continue;
        }
        float angles = 0.0f;
        for (int j = 0; j < k; ++j) {
            const Vec3 A = load(&diagram.vert[3 * cell[(j + k - 1) % k]]);
            const Vec3 B = load(&diagram.vert[3 * cell[j]]);
            const Vec3 C = load(&diagram.vert[3 * cell[(j + 1) % k]]);
            // The tangents at B towards A and towards C: B x (A x B) and B x (C x B).
            const Vec3 toA = normalised(cross(B, cross(A, B)));
            const Vec3 toC = normalised(cross(B, cross(C, B)));
            angles += std::acos(std::clamp(dot(toA, toC), -1.0f, 1.0f));
        }
        out[i] = angles - (k - 2) * kPi;
    }
}

void sphvor_weights(const float* dirs, int n, int diagonal, float* out) {
    const std::size_t size = diagonal ? static_cast<std::size_t>(n) * n : static_cast<std::size_t>(n);
    std::fill(out, out + size, 0.0f);
    int* faces = nullptr;
    int nF = 0;
    std::vector<float> units(3 * static_cast<std::size_t>(std::max(n, 0)));
    sphvor_unit_hull(dirs, n, &faces, &nF, units.data());
    const std::unique_ptr<int, decltype(&std::free)> ownFaces(faces, &std::free);
    if (nF == 0) return;
    sphvor_diagram diagram;
    sphvor_build(faces, nF, units.data(), n, &diagram);
    std::vector<float> areas(n);
    sphvor_cell_areas(diagram, areas.data());
    for (int i = 0; i < n; ++i) out[diagonal ? static_cast<std::size_t>(i) * n + i : i] = areas[i];
}

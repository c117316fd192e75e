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

std::vector<float> unit_vectors(const float* dirs, int n) {
    std::vector<float> u(3 * static_cast<std::size_t>(std::max(n, 0)));
    for (int i = 0; i < n; ++i) {
        const float az = dirs[2 * i] * kRadiansPerDegree, el = dirs[2 * i + 1] * kRadiansPerDegree;
        u[3 * i] = std::cos(el) * std::cos(az);
        u[3 * i + 1] = std::cos(el) * std::sin(az);
        u[3 * i + 2] = std::sin(el);
    }
    return u;
}

/// The distinct directions among n unit vectors: the first index of each, and for every direction the
/// distinct one that it repeats (or is) within the merge tolerance in every component.
struct Distinct {
    std::vector<int> first;
    std::vector<int> of;
};

Distinct distinct_directions(const std::vector<float>& units, int n) {
    Distinct d;
    d.of.assign(n, -1);
    for (int i = 0; i < n; ++i) {
        for (std::size_t k = 0; k < d.first.size() && d.of[i] < 0; ++k) {
            const int j = d.first[k];
            bool same = true;
            for (int c = 0; c < 3; ++c) same = same && std::abs(units[3 * i + c] - units[3 * j + c]) < kMergeTolerance;
            if (same) d.of[i] = static_cast<int>(k);
        }
        if (d.of[i] < 0) {
            d.of[i] = static_cast<int>(d.first.size());
            d.first.push_back(i);
        }
    }
    return d;
}

/// Distinct directions that lie on one circle of the sphere (fewer than four always do) have no hull with
/// volume. The bisectors of their neighbours are then great half-circles through the circle's axis, so each
/// cell is a lune of area 2 x its dihedral angle: the sum of the angles about the axis to its two neighbours.
/// False, writing nothing, when the directions do not lie on one circle.
bool lune_areas(const std::vector<float>& units, std::vector<float>& areas) {
    const int n = static_cast<int>(areas.size());
    if (n == 1) {
        areas[0] = 4.0f * kPi;
        return true;
    }
    if (n == 2) {
        areas[0] = areas[1] = 2.0f * kPi;
        return true;
    }
    // The axis: the normal of the plane through the first two directions and the one that spans it best.
    const Vec3 a = load(&units[0]);
    Vec3 axis{0, 0, 0};
    for (int k = 2; k < n; ++k) {
        const Vec3 normal = cross(sub(load(&units[3]), a), sub(load(&units[3 * k]), a));
        if (dot(normal, normal) > dot(axis, axis)) axis = normal;
    }
    axis = normalised(axis);
    for (int k = 1; k < n; ++k)
        if (!(std::abs(dot(sub(load(&units[3 * k]), a), axis)) < kMergeTolerance)) return false;

    // Angles about the axis, in the plane of two orthonormal vectors across it.
    const Vec3 e1 = normalised(cross(axis, a));
    const Vec3 e2 = cross(axis, e1);
    std::vector<float> angle(n);
    for (int k = 0; k < n; ++k) {
        const Vec3 u = load(&units[3 * k]);
        angle[k] = std::atan2(dot(u, e2), dot(u, e1));
    }
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int i, int j) { return angle[i] < angle[j]; });
    for (int r = 0; r < n; ++r) {
        const int previous = order[(r + n - 1) % n], here = order[r], next = order[(r + 1) % n];
        const float before = r == 0 ? angle[here] - angle[previous] + 2.0f * kPi : angle[here] - angle[previous];
        const float after = r == n - 1 ? angle[next] - angle[here] + 2.0f * kPi : angle[next] - angle[here];
        areas[here] = before + after;
    }
    return true;
}

}  // namespace

void sphvor_unit_hull(const float* dirs, int n, int** faces, int* nF, float* units) {
    const std::vector<float> u = unit_vectors(dirs, n);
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
    if (n < 1 || !std::all_of(dirs, dirs + 2 * static_cast<std::size_t>(n), [](float v) { return std::isfinite(v); }))
        return;
    const std::vector<float> units = unit_vectors(dirs, n);
    const Distinct distinct = distinct_directions(units, n);
    const int nd = static_cast<int>(distinct.first.size());
    std::vector<float> distinctUnits(3 * static_cast<std::size_t>(nd));
    for (int d = 0; d < nd; ++d) std::copy_n(&units[3 * distinct.first[d]], 3, &distinctUnits[3 * d]);

    std::vector<float> areas(nd, 0.0f);
    if (!lune_areas(distinctUnits, areas)) {
        int* faces = nullptr;
        int nF = 0;
        hull_3d_float(distinctUnits.data(), nd, &faces, &nF);
        const std::unique_ptr<int, decltype(&std::free)> ownFaces(faces, &std::free);
        if (nF == 0) return;
        sphvor_diagram diagram;
        sphvor_build(faces, nF, distinctUnits.data(), nd, &diagram);
        sphvor_cell_areas(diagram, areas.data());
    }
    std::vector<int> copies(nd, 0);
    for (int d : distinct.of) ++copies[d];
    for (int i = 0; i < n; ++i) {
        const int d = distinct.of[i];
        out[diagonal ? static_cast<std::size_t>(i) * n + i : i] = areas[d] / static_cast<float>(copies[d]);
    }
}

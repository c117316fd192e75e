// Geodesic grids built from their rule on first use: the faces of an icosahedron or octahedron cut into k^2
// triangles, every lattice point pushed out to the unit sphere.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "data/direction_grids.h"

namespace {

// Points stay in double until the very end, so that the float tables are rounded only once.
struct Vec3 {
    double x, y, z;
};

Vec3 operator+(Vec3 a, Vec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 operator*(double s, Vec3 a) {
    return {s * a.x, s * a.y, s * a.z};
}
double distance(Vec3 a, Vec3 b) {
    return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
}
// The vector must not be zero, or the division yields infinities and NaNs.
Vec3 normalised(Vec3 a) {
    return (1.0 / std::hypot(a.x, a.y, a.z)) * a;
}

// Edges and faces hold indices into vertices in ascending order, which is what lists each of them
// once.
struct Solid {
    std::vector<Vec3> vertices;  // on the unit sphere, in the order the grids list them
    std::vector<std::array<int, 2>> edges;
    std::vector<std::array<int, 3>> faces;
};

// Edges join the vertices at the smallest distance; with every vertex's neighbours forming one ring, each triangle
// of edges is a face.
Solid make_solid(std::vector<Vec3> vertices) {
    Solid solid{std::move(vertices), {}, {}};
    const auto& v = solid.vertices;
    const int n = static_cast<int>(v.size());
    // 2 is the diameter of the unit sphere, so no pair of vertices can be further apart.
    double edge = 2.0;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) edge = std::min(edge, distance(v[i], v[j]));
    // The small tolerance absorbs rounding between equal edges. The next larger distance is far
    // off: 2 against about 1.414 for the octahedron, about 1.70 against 1.05 for the icosahedron.
    auto adjacent = [&](int i, int j) { return distance(v[i], v[j]) < edge * (1 + 1e-9); };
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            if (!adjacent(i, j)) continue;
            solid.edges.push_back({i, j});
            // Looking only at k above j finds each triangle once, from its edge (i, j). This gives
            // 20 faces for the icosahedron and 8 for the octahedron.
            for (int k = j + 1; k < n; ++k)
                if (adjacent(i, k) && adjacent(j, k)) solid.faces.push_back({i, j, k});
        }
    return solid;
}

// The vertices are the corners of three golden rectangles. Their order fixes the first 12
// directions of each grid, so reordering them changes the published tables.
Solid icosahedron() {
    const double g = std::numbers::phi;
    return make_solid({normalised({g, 1, 0}), normalised({-g, 1, 0}), normalised({-g, -1, 0}), normalised({g, -1, 0}),
                       normalised({1, 0, g}), normalised({1, 0, -g}), normalised({-1, 0, -g}), normalised({-1, 0, g}),
                       normalised({0, g, 1}), normalised({0, -g, 1}), normalised({0, -g, -1}), normalised({0, g, -1})});
}

// These are unit vectors already and need no scaling; their order likewise fixes the first six
// directions.
Solid octahedron() {
    return make_solid({{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}});
}

// Vertices, then the k - 1 inner points of every edge, then the inner points of every face.
std::vector<Vec3> subdivide(const Solid& solid, int k) {
    std::vector<Vec3> points = solid.vertices;
    const double step = 1.0 / k;
    for (auto [a, b] : solid.edges)
        for (int s = 1; s < k; ++s)
            points.push_back(normalised((k - s) * step * solid.vertices[a] + s * step * solid.vertices[b]));
    // The three weights i, j and k - i - j are each at least 1, which keeps the points off the
    // edges. For k = 4 they are (1, 1, 2), (1, 2, 1) and (2, 1, 1).
    for (auto [a, b, c] : solid.faces)
        for (int i = 1; i < k; ++i)
            for (int j = 1; i + j < k; ++j)
                points.push_back(normalised(i * step * solid.vertices[a] + j * step * solid.vertices[b] +
                                            (k - i - j) * step * solid.vertices[c]));
    return points;
}

// The sum is not divided by 3 because normalising removes the length anyway.
std::vector<Vec3> with_face_centres(const Solid& solid) {
    std::vector<Vec3> points = solid.vertices;
    for (auto [a, b, c] : solid.faces)
        points.push_back(normalised(solid.vertices[a] + solid.vertices[b] + solid.vertices[c]));
    return points;
}

std::array<double, 2> to_dirs_deg(Vec3 p) {
    constexpr double kDegPerRad = 180.0 / std::numbers::pi;
    // Rounding can leave z slightly beyond 1, where asin would return NaN, hence the clamp. At a
    // pole with x = y = 0, atan2 gives azimuth 0.
    return {std::atan2(p.y, p.x) * kDegPerRad, std::asin(std::clamp(p.z, -1.0, 1.0)) * kDegPerRad};
}

// Both arrays share the entry index and the point order. The double points are kept for the
// Cartesian and double-precision views.
struct GridFamily {
    std::array<std::vector<Vec3>, kGeodesicGridCount> points;
    std::array<std::vector<float>, kGeodesicGridCount> dirs_deg;
};

GridFamily make_family(const Solid& solid) {
    GridFamily family;
    for (int entry = 0; entry < kGeodesicGridCount; ++entry) {
        // Entry 0 is raised to k = 1, which returns the bare solid; entry 1 takes the face centres
        // in place of a second k = 1.
        family.points[entry] = entry == 1 ? with_face_centres(solid) : subdivide(solid, std::max(entry, 1));
        for (Vec3 p : family.points[entry])
            for (double angle : to_dirs_deg(p)) family.dirs_deg[entry].push_back(static_cast<float>(angle));
    }
    return family;
}

// The first call builds and allocates all 17 grids, even if one small entry is wanted; later calls
// just return the reference. The static object owns the storage that the spans point to.
const GridFamily& ico_family() {
    static const GridFamily family = make_family(icosahedron());
    return family;
}

const GridFamily& oct_family() {
    static const GridFamily family = make_family(octahedron());
    return family;
}

bool valid_entry(int entry) {
    return entry >= 0 && entry < kGeodesicGridCount;
}

}  // namespace

std::span<const float> geodesic_ico_dirs(int entry) {
    // Checked before the family is touched, so a bad entry neither indexes out of range nor
    // triggers the build.
    if (!valid_entry(entry)) return {};
    return ico_family().dirs_deg[entry];
}

std::span<const float> geodesic_oct_dirs(int entry) {
    if (!valid_entry(entry)) return {};
    return oct_family().dirs_deg[entry];
}

std::span<const float> grid1026_dirs_deg() {
    return geodesic_oct_dirs(kGeodesicGridCount - 1);
}

// Converted from the same points, in the same order, as the last octahedral grid, so triple i
// belongs to direction i.
std::span<const float> grid1026_xyz() {
    static const std::vector<float> xyz = [] {
        std::vector<float> out;
        for (Vec3 p : oct_family().points.back())
            out.insert(out.end(), {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
        return out;
    }();
    return xyz;
}

// Computed from the double points again, since widening the float table would keep its rounding.
std::span<const double> grid2562_dirs_deg() {
    static const std::vector<double> dirs = [] {
        std::vector<double> out;
        for (Vec3 p : ico_family().points.back())
            for (double angle : to_dirs_deg(p)) out.push_back(angle);
        return out;
    }();
    return dirs;
}

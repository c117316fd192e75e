/*
 * Offers one assertion that hull tests share: it builds a hull and verifies it from the geometry
 * alone, without a stored reference result. Checks run from the face count through each face to
 * the edges and vertices, and the first failure is returned with a message naming the place.
 */
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "spatial/hull.h"

// Builds the 3-D hull of points and checks that it is a closed, outward, consistently oriented
// triangulation with every point a vertex: 2n - 4 faces, each edge used once in each direction, every
// point on the inner side of every face plane, and unit normals that agree with the vertex order.
inline ::testing::AssertionResult is_closed_outward_hull(const std::vector<double>& xyz) {
    const int n = static_cast<int>(xyz.size() / 3);
    int* faces = nullptr;
    double* normals = nullptr;
    double* offsets = nullptr;
    int nF = 0;
    hull_3d(xyz.data(), n, &faces, &normals, &offsets, &nF);
    // The hull returns malloc memory that the caller must free. Taking ownership before the first
    // check covers every early return.
    const std::unique_ptr<int, decltype(&std::free)> f(faces, &std::free);
    const std::unique_ptr<double, decltype(&std::free)> nr(normals, &std::free);
    const std::unique_ptr<double, decltype(&std::free)> of(offsets, &std::free);
    // Follows from Euler's formula for a closed triangulation, where 3F = 2E: 8 points give 12
    // faces. It also ends the check before faces is read when the hull came back empty.
    if (nF != 2 * n - 4) return ::testing::AssertionFailure() << nF << " faces for " << n << " points";
    std::map<std::pair<int, int>, int> edges;
    std::vector<int> used(n, 0);
    for (int t = 0; t < nF; ++t) {
        const int* v = faces + 3 * t;
        for (int k = 0; k < 3; ++k) {
            // The key is the directed edge, so 3-5 and 5-3 are counted apart.
            ++edges[{v[k], v[(k + 1) % 3]}];
            used[v[k]] = 1;
        }
        const double* p0 = &xyz[3 * v[0]];
        const double* p1 = &xyz[3 * v[1]];
        const double* p2 = &xyz[3 * v[2]];
        const double a[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        const double b[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        const double* nrm = normals + 3 * t;
        if (std::abs(nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2] - 1.0) > 1e-9)
            return ::testing::AssertionFailure() << "normal of face " << t << " is not of unit length";
        // Zero fails too, which rejects a triangle without area.
        if (c[0] * nrm[0] + c[1] * nrm[1] + c[2] * nrm[2] <= 0.0)
            return ::testing::AssertionFailure() << "normal of face " << t << " disagrees with its vertex order";
        for (int i = 0; i < n; ++i) {
            const double s = nrm[0] * xyz[3 * i] + nrm[1] * xyz[3 * i + 1] + nrm[2] * xyz[3 * i + 2] + offsets[t];
            // The slack admits the face's own corners, other points in the same plane, and
            // rounding.
            if (s > 1e-6) return ::testing::AssertionFailure() << "point " << i << " lies outside face " << t;
        }
    }
    for (const auto& [edge, count] : edges)
        if (count != 1 || edges.count({edge.second, edge.first}) != 1)
            return ::testing::AssertionFailure() << "edge " << edge.first << "-" << edge.second << " is not closed";
    for (int i = 0; i < n; ++i)
        if (!used[i]) return ::testing::AssertionFailure() << "point " << i << " is not a vertex";
    return ::testing::AssertionSuccess();
}

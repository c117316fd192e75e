/*
 * Tests the hull builder on sphere sets, solids with coplanar sides, degenerate and invalid input,
 * and dimensions other than three, then the Delaunay triangulation and the small routines behind
 * them. Results are judged by geometric properties, not by a fixed face list, because the order of
 * faces and the way a flat side is split may depend on the jitter. The tests for repeated builds
 * advance the shared random generator between them, so that each build sees other jitter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "hull_checks.h"
#include "platform/random.h"
#include "spatial/hull.h"
#include "sphere_sets.h"

namespace {

// Owns the three arrays of one hull, which come from malloc and therefore need free as the
// deleter. nF starts at -1 to tell a count that was never set from an empty hull.
struct Hull {
    std::unique_ptr<int, decltype(&std::free)> faces{nullptr, &std::free};
    std::unique_ptr<double, decltype(&std::free)> normals{nullptr, &std::free};
    std::unique_ptr<double, decltype(&std::free)> offsets{nullptr, &std::free};
    int nF = -1;
};

// Runs the general builder on points stored one after another, d coordinates each. An empty vector
// is passed as a null pointer with zero points.
Hull build(const std::vector<double>& xyz, int d = 3) {
    Hull h;
    int* f = nullptr;
    double* n = nullptr;
    double* o = nullptr;
    hull_nd(xyz.empty() ? nullptr : xyz.data(), static_cast<int>(xyz.size()) / d, d, &f, &n, &o, &h.nF);
    h.faces.reset(f);
    h.normals.reset(n);
    h.offsets.reset(o);
    return h;
}

void skip_draws(int count) {
    for (int i = 0; i < count; ++i) platform::random15();
}

// Scaling a vector of independent normal draws to unit length gives a uniformly distributed
// direction in any dimension. The seed fixes the points for one standard library; another may turn
// the same engine output into different normal values.
std::vector<double> random_sphere_points(int n, int d, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss;
    std::vector<double> xyz;
    for (int i = 0; i < n; ++i) {
        std::vector<double> p(d);
        double length = 0.0;
        for (double& c : p) {
            c = gauss(rng);
            length += c * c;
        }
        for (double& c : p) xyz.push_back(c / std::sqrt(length));
    }
    return xyz;
}

}  // namespace

TEST(Hull3d, SphereSetsGiveClosedOutwardHullsForEveryJitterSequence) {
    const std::vector<std::vector<float>> sets = {
        sphere_sets::spiral(12),
        sphere_sets::spiral(300),
        sphere_sets::rings({-30, 0, 30, 60}, 8, true),      // co-circular rings with the poles
        sphere_sets::rings({-60, -20, 20, 60}, 12, false),  // flat caps above and below
        sphere_sets::rings({-80, -40, 0, 40, 80}, 72, true),
    };
    for (std::size_t s = 0; s < sets.size(); ++s)
        for (int sequence = 0; sequence < 25; ++sequence) {
            // Discards 1, 38, 75 and so on up to 889 draws before the builds of each set.
            skip_draws(sequence * 37 + 1);
            ASSERT_TRUE(is_closed_outward_hull(sphere_sets::unit_vectors(sets[s])))
                << "set " << s << " sequence " << sequence;
        }
}

TEST(Hull3d, CubeGivesTwelveTrianglesThroughItsCorners) {
    std::vector<double> cube;
    // The three bits of i choose the signs of x, y and z: i = 5 is binary 101 and gives (1, -1,
    // 1).
    for (int i = 0; i < 8; ++i) cube.insert(cube.end(), {i & 1 ? 1.0 : -1.0, i & 2 ? 1.0 : -1.0, i & 4 ? 1.0 : -1.0});
    EXPECT_TRUE(is_closed_outward_hull(cube));
    const Hull h = build(cube);
    // Two triangles for each of the six square sides, although the four corners of a side are
    // coplanar.
    ASSERT_EQ(h.nF, 12);
    for (int t = 0; t < 12; ++t)
        for (int k = 0; k < 3; ++k) {
            const double* p = &cube[3 * h.faces.get()[3 * t + k]];
            const double* n = h.normals.get() + 3 * t;
            // The shared check only asks that no point lies outside a face; this one also requires
            // the plane to pass through the face's own corners.
            EXPECT_NEAR(n[0] * p[0] + n[1] * p[1] + n[2] * p[2] + h.offsets.get()[t], 0.0, 1e-6);
        }
}

TEST(Hull3d, SquareWithApexGivesSixFaces) {
    const std::vector<double> pyramid = {1, 1, 0, -1, 1, 0, -1, -1, 0, 1, -1, 0, 0, 0, 1};
    // 2 * 5 - 4 = 6: the square base splits into two triangles and the apex adds four.
    EXPECT_TRUE(is_closed_outward_hull(pyramid));
}

TEST(Hull3d, TooFewPointsGiveNoFaces) {
    const std::vector<double> three = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(build(three).nF, 0);
    EXPECT_EQ(build(three).faces.get(), nullptr);
    EXPECT_EQ(build({}).nF, 0);
    // A pointer that is neither null nor valid shows that the call itself resets it. It is never
    // dereferenced.
    int* faces = reinterpret_cast<int*>(1);
    int nF = -1;
    // A null array must give an empty result even though the count claims ten points.
    hull_3d_float(nullptr, 10, &faces, &nF);
    EXPECT_EQ(nF, 0);
    EXPECT_EQ(faces, nullptr);
}

TEST(Hull3d, DegenerateSetsEndAtOnceWithValidIndices) {
    std::vector<double> duplicates, collinear, coplanar;
    for (int i = 0; i < 40; ++i) {
        // Forty copies of one point, forty points on a line and forty in the plane z = 2: none of
        // these sets encloses a volume.
        duplicates.insert(duplicates.end(), {0.3, -0.2, 0.9});
        collinear.insert(collinear.end(), {0.1 * i, 0.2 * i, -0.05 * i});
        coplanar.insert(coplanar.end(), {std::cos(0.3 * i) * (1 + i % 3), std::sin(0.3 * i) * (1 + i % 3), 2.0});
    }
    for (const auto* set : {&duplicates, &collinear, &coplanar}) {
        const Hull h = build(*set);
        // No exact count is required, since jitter may give such a set faces. The count must stay
        // within the limit and each index must name one of the 40 points.
        ASSERT_GE(h.nF, 0);
        ASSERT_LE(h.nF, kHullMaxFaces);
        for (int i = 0; i < 3 * h.nF; ++i) {
            ASSERT_GE(h.faces.get()[i], 0);
            ASSERT_LT(h.faces.get()[i], 40);
        }
    }
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        std::vector<double> points = sphere_sets::unit_vectors(sphere_sets::spiral(20));
        // Index 17 = 3 * 5 + 2 is the z of the sixth point. A single value that is not finite must
        // leave the whole result empty, without any array.
        points[17] = bad;
        const Hull h = build(points);
        EXPECT_EQ(h.nF, 0);
        EXPECT_EQ(h.faces.get(), nullptr);
        EXPECT_EQ(h.normals.get(), nullptr);
    }
}

TEST(HullNd, CircleAndHypersphereHullsAreClosedAndOutward) {
    for (int d : {2, 4, 5}) {
        const int n = d == 5 ? 40 : 60;
        const std::vector<double> points = random_sphere_points(n, d, 5 + d);
        const Hull h = build(points, d);
        ASSERT_GT(h.nF, 0) << d;
        std::map<std::vector<int>, int> ridges;
        for (int f = 0; f < h.nF; ++f) {
            const int* v = h.faces.get() + f * d;
            const double* nrm = h.normals.get() + f * d;
            for (int i = 0; i < n; ++i) {
                double s = h.offsets.get()[f];
                for (int c = 0; c < d; ++c) s += nrm[c] * points[i * d + c];
                ASSERT_LE(s, 1e-6) << "dimension " << d << " point " << i << " outside facet " << f;
            }
            // Leaving out one vertex of a facet gives a ridge, the general form of an edge: a
            // single point in 2-D, a triangle in 4-D.
            for (int skip = 0; skip < d; ++skip) {
                std::vector<int> ridge;
                for (int k = 0; k < d; ++k)
                    if (k != skip) ridge.push_back(v[k]);
                // Sorting gives a ridge the same key from both of its facets, whatever order they
                // list the vertices in.
                std::sort(ridge.begin(), ridge.end());
                ++ridges[ridge];
            }
        }
        // A hull is closed exactly when two facets meet at each ridge; a count of 1 would mean a
        // hole.
        for (const auto& [ridge, count] : ridges) ASSERT_EQ(count, 2) << "dimension " << d;
        if (d == 2) {
            EXPECT_EQ(h.nF, n) << "every point of a circle is a vertex";
        }
    }
    int* faces = nullptr;
    int nF = -1;
    const std::vector<float> six(6 * 6, 1.0f);
    hull_nd_float(six.data(), 6, 6, &faces, &nF);
    EXPECT_EQ(nF, 0) << "more than five dimensions is refused";
}

TEST(HullDelaunay, TrianglesHaveEmptyCircumcircles) {
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f);
    const int n = 80;
    std::vector<float> points(2 * n);
    for (float& c : points) c = coordinate(rng);
    int* simplices = nullptr;
    int nT = 0;
    hull_delaunay_nd(points.data(), n, 2, &simplices, &nT);
    const std::unique_ptr<int, decltype(&std::free)> own(simplices, &std::free);
    // A triangulation of n points with h of them on the outline has 2n - 2 - h triangles, here 158
    // - h, which exceeds 80 unless nearly all points lie on the outline.
    ASSERT_GT(nT, n);
    for (int t = 0; t < nT; ++t) {
        const int* v = simplices + 3 * t;
        const double ax = points[2 * v[0]], ay = points[2 * v[0] + 1], bx = points[2 * v[1]], by = points[2 * v[1] + 1];
        const double cx = points[2 * v[2]], cy = points[2 * v[2] + 1];
        // Four times the signed area of the triangle. It divides both centre coordinates below, so
        // a triangle with its corners in line would have no finite centre.
        const double d = 2 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by));
        const double ux =
            ((ax * ax + ay * ay) * (by - cy) + (bx * bx + by * by) * (cy - ay) + (cx * cx + cy * cy) * (ay - by)) / d;
        const double uy =
            ((ax * ax + ay * ay) * (cx - bx) + (bx * bx + by * by) * (ax - cx) + (cx * cx + cy * cy) * (bx - ax)) / d;
        const double r2 = (ax - ux) * (ax - ux) + (ay - uy) * (ay - uy);
        for (int i = 0; i < n; ++i) {
            const double dx = points[2 * i] - ux, dy = points[2 * i + 1] - uy;
            // The slack is needed because the triangle's own corners lie exactly on the circle and
            // rounding may put them just inside.
            ASSERT_GE(dx * dx + dy * dy, r2 - 1e-5) << "point " << i << " inside the circumcircle of " << t;
        }
    }
}

TEST(HullPieces, PlanesDeterminantsAndSorts) {
    // The points lie in the plane z = 1, counterclockwise seen from above, so the normal is +z.
    // The plane equation is normal * x + offset = 0, hence the offset -1.
    const double p0[3] = {0, 0, 1}, p1[3] = {1, 0, 1}, p2[3] = {0, 1, 1};
    double n3[3], offset3;
    hull_plane3(p0, p1, p2, n3, &offset3);
    EXPECT_DOUBLE_EQ(n3[2], 1.0);
    EXPECT_DOUBLE_EQ(offset3, -1.0);
    const double corners[9] = {0, 0, 1, 1, 0, 1, 0, 1, 1};
    double nd[3], offsetNd;
    hull_hyperplane(corners, 3, nd, &offsetNd);
    // The general routine must agree with the 3-D one in sign as well as size, or facets would
    // face inward in one of them.
    EXPECT_DOUBLE_EQ(nd[2], n3[2]);
    EXPECT_DOUBLE_EQ(offsetNd, offset3);

    // The matrix splits into the diagonal 2, 3 and the block {1, 5; 1, 1}, whose determinant is 1
    // - 5 = -4; the product is -24.
    const double m4[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 5, 0, 0, 1, 1};
    EXPECT_DOUBLE_EQ(hull_det4(m4), 2 * 3 * (1 - 5));
    double m5[25] = {};
    // The diagonal is all zeros, so an elimination that never exchanged rows would divide by zero.
    for (int i = 0; i < 5; ++i) m5[i * 5 + (i + 1) % 5] = i + 1.0;  // a cyclic permutation: even, sign +1
    EXPECT_DOUBLE_EQ(hull_det(m5, 5), 120.0);

    double values[5] = {3, 1, 2, 1, 5};
    double sorted[5];
    int positions[5];
    // The last argument 1 sorts downward. The two equal ones keep their input order, so position 1
    // comes before 3.
    hull_sort_f64_with_index(values, sorted, positions, 5, 1);
    EXPECT_EQ(std::vector<double>(sorted, sorted + 5), (std::vector<double>{5, 3, 2, 1, 1}));
    EXPECT_EQ(std::vector<int>(positions, positions + 5), (std::vector<int>{4, 0, 2, 1, 3}));
    int ints[4] = {4, -1, 7, 0};
    // Without an output array the input itself is sorted, here upward.
    hull_sort_int_with_index(ints, nullptr, positions, 4, 0);
    EXPECT_EQ(std::vector<int>(ints, ints + 4), (std::vector<int>{-1, 0, 4, 7}));

    const int list[4] = {3, 8, 1, 9}, other[3] = {9, 3, 4};
    int flags[4];
    // One flag per entry of the first list: 3 and 9 occur in the second, 8 and 1 do not.
    hull_flag_members(list, 4, other, 3, flags);
    EXPECT_EQ(std::vector<int>(flags, flags + 4), (std::vector<int>{1, 0, 0, 1}));
    const double a[3] = {1, 0, 0}, b[3] = {0, 1, 0};
    double c[3];
    hull_cross3(a, b, c);
    EXPECT_EQ(c[2], 1.0);
}

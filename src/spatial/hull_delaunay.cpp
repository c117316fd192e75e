// The Delaunay triangulation of a point set as the lower faces of its lift onto a paraboloid.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/random.h"
#include "spatial/hull.h"

namespace {

constexpr int kMaxLiftedDimensions = 5;
constexpr double kJitterScale = 1e-7 / platform::kRandomMax;
constexpr double kBelowParaboloid = 1000.0;

int* copy_to_heap(const std::vector<int>& values) {
    if (values.empty()) return nullptr;
    int* block = static_cast<int*>(std::malloc(values.size() * sizeof(int)));
    if (!block) throw std::bad_alloc();
    std::memcpy(block, values.data(), values.size() * sizeof(int));
    return block;
}

}  // namespace

void hull_delaunay_nd(const float* points, int n, int d, int** simplices, int* nT) {
    *simplices = nullptr;
    *nT = 0;
    // The lift adds a dimension, so a hull needs d + 2 points: in the plane, three points give no
    // triangle and four are the fewest accepted.
    if (!points || d < 1 || d + 1 > kMaxLiftedDimensions || n <= d + 1) return;
    const int lifted = d + 1;
    std::vector<double> up(static_cast<std::size_t>(n) * lifted);
    for (int i = 0; i < n; ++i) {
        double squares = 0.0;
        for (int c = 0; c < d; ++c) {
            // The jitter comes before the squaring, so the last coordinate matches the moved point
            // and the lift stays on the paraboloid.
            const double v = points[i * d + c] + platform::random15() * kJitterScale;
            up[i * lifted + c] = v;
            squares += v * v;
        }
        up[i * lifted + d] = squares;
    }
    int* faces = nullptr;
    double* normals = nullptr;
    double* offsets = nullptr;
    int nF = 0;
    hull_nd(up.data(), n, lifted, &faces, &normals, &offsets, &nF);
    // Ownership is taken before the early return and before the copy below, which can throw, so
    // the hull's malloc blocks are freed on every path.
    const std::unique_ptr<int, decltype(&std::free)> ownFaces(faces, &std::free);
    const std::unique_ptr<double, decltype(&std::free)> ownNormals(normals, &std::free);
    const std::unique_ptr<double, decltype(&std::free)> ownOffsets(offsets, &std::free);
    if (nF == 0) return;

    // A point far below the paraboloid sees exactly the lower faces: the Delaunay simplices.
    int highest = 0;
    for (int i = 1; i < n; ++i)
        if (std::abs(up[i * lifted + d]) > std::abs(up[highest * lifted + d])) highest = i;
    const double e = up[highest * lifted + d];
    double q = 0.0;
    for (int c = 0; c < d; ++c) q += up[highest * lifted + c] * up[highest * lifted + c];
    q *= 2.0;
    // The height where the tangent plane at the farthest point meets the last axis, pushed down a
    // further thousandfold. For a farthest point (3, 4), e = 25 and q = 50, so e - q = -25 and
    // below = -25 - 25000 = -25025.
    const double below = e - q - kBelowParaboloid * std::abs(e - q);
    std::vector<int> kept;
    // The viewpoint is zero in every coordinate but the last, so the plane test reduces to one
    // product plus the offset.
    for (int f = 0; f < nF; ++f)
        if (normals[f * lifted + d] * below + offsets[f] > 0.0)
            kept.insert(kept.end(), faces + f * lifted, faces + (f + 1) * lifted);
    *nT = static_cast<int>(kept.size()) / lifted;
    *simplices = copy_to_heap(kept);
}

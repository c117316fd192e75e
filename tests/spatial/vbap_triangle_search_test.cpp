#include "spatial/vbap_triangle_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "spatial/vbap.h"
#include "sphere_sets.h"
#include "vbap_triangulation.h"

namespace {

bool holds(const float* inverse, const float* p) {
    for (int i = 0; i < 3; ++i)
        if (inverse[3 * i] * p[0] + inverse[3 * i + 1] * p[1] + inverse[3 * i + 2] * p[2] <= -0.001f) return false;
    return true;
}

}  // namespace

// Wherever two triangles both hold a direction, the earlier one is among the later one's rivals: a dense layout,
// and a half-sphere one whose lower triangles are missing and whose caps are wide. Directions near the
// triangles' edges and corners are where two hold at once, so most are drawn there.
TEST(VbapTriangleSearch, RivalsHoldEveryEarlierTriangleThatSharesADirection) {
    const std::vector<float> upper = {0, 0, 72, 0, 144, 0, -144, 0, -72, 0, 36, 45, 108, 45, -36, 45, 0, 90};
    for (const std::vector<float>& layout : {sphere_sets::spiral(812), upper}) {
        const Triangulation tri(layout);
        const int nLS = tri.loudspeakers, nTri = tri.nTri;
        const float* units = tri.units.get();
        const int* triangles = tri.triangles.get();
        const float* inverses = tri.inverses.get();
        VbapTriangleSearch search(inverses, nTri);

        std::mt19937 rng(5);
        std::uniform_int_distribution<int> pick(0, nTri - 1);
        std::uniform_real_distribution<float> nudge(-2e-4f, 2e-4f), az(-180, 180), z(-1, 1);
        int shared = 0;
        for (int d = 0; d < 3000; ++d) {
            // A loudspeaker, a point on an edge (both nudged by about the gains' threshold), or anywhere.
            float p[3];
            const int* v = triangles + 3 * pick(rng);
            if (d % 3 == 2) {
                const float a = az(rng) * std::numbers::pi_v<float> / 180, e = std::asin(z(rng));
                p[0] = std::cos(e) * std::cos(a), p[1] = std::cos(e) * std::sin(a), p[2] = std::sin(e);
            } else {
                for (int k = 0; k < 3; ++k)
                    p[k] = units[3 * v[0] + k] + (d % 3 == 1 ? units[3 * v[1] + k] : 0.0f) + nudge(rng);
                const float length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
                for (float& x : p) x /= length;
            }
            std::vector<int> holding;
            for (int t = 0; t < nTri; ++t)
                if (holds(inverses + 9 * t, p)) holding.push_back(t);
            for (std::size_t later = 1; later < holding.size(); ++later) {
                const int h = holding[later];
                const auto& rivals = search.rivals(h).list;
                for (std::size_t earlier = 0; earlier < later; ++earlier) {
                    const auto r = std::find_if(rivals.begin(), rivals.end(),
                                                [&](const auto& x) { return x.triangle == holding[earlier]; });
                    ASSERT_NE(r, rivals.end())
                        << nLS << " loudspeakers, triangles " << holding[earlier] << " and " << h;
                    // Its bound holds at p: there h's gain stays at most r->below.
                    const float* row = inverses + 9 * h + 3 * r->row;
                    EXPECT_LE(row[0] * p[0] + row[1] * p[1] + row[2] * p[2], r->below);
                    ++shared;
                }
            }
        }
        EXPECT_GT(shared, 100) << nLS << " loudspeakers: directions held twice";
        // The rivals are the few neighbours, not every earlier triangle, ascending; most of them are ruled out
        // a little inside the triangle (an edge neighbour's bound is about the gains' threshold).
        std::size_t longest = 0, tight = 0, all = 0;
        for (int t = 0; t < nTri; ++t) {
            const auto& rivals = search.rivals(t).list;
            longest = std::max(longest, rivals.size());
            for (std::size_t k = 0; k < rivals.size(); ++k) {
                ASSERT_LT(rivals[k].triangle, t);
                if (k > 0) {
                    ASSERT_LT(rivals[k - 1].triangle, rivals[k].triangle);
                }
                tight += rivals[k].below < 0.05f;
                ++all;
            }
        }
        if (nLS == 812) {
            EXPECT_LT(longest, 40u);
            EXPECT_GT(tight, all / 4);
        }
    }
}

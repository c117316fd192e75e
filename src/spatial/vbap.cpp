#include "spatial/vbap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <numbers>
#include <utility>
#include <vector>

#include "spatial/hull.h"
#include "spatial/vbap_triangle_search.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kRadiansPerDegree = kPi / 180.0f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kGainFloor = -0.001f;   // a triangle or pair holds a direction when every gain is above it
constexpr float kTripletFloor = 1e-7f;  // vbap_table_to_triplets keeps the gains above it
constexpr float kMinGainStart = 2.23e13f;
constexpr float kSpreadThresholdDeg = 0.1f;
// Points per triangle from which a grid follows each row's triangle from point to point. Measured on the power
// map's 1620 triangles: at 28 points per triangle the scan took 7.5 ms and following 9 ms, at 62 points 13 ms
// and 11 ms; following has the fixed cost of the rivals.
constexpr double kFollowPointsPerTriangle = 48.0;
constexpr int kSpreadPoints = 8;
constexpr int kSpreadRings = 1;
constexpr float kPoleElevationDeg = 90.0f;
constexpr float kPoleCoverDeg = 60.0f;  // a loudspeaker this far up (or down) makes a virtual one needless

struct Freer {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Heap = std::unique_ptr<T[], Freer>;

template <typename T>
T* heap_array(std::size_t count) {
    T* block = static_cast<T*>(std::calloc(count > 0 ? count : 1, sizeof(T)));
    if (!block) throw std::bad_alloc();
    return block;
}

template <typename T>
T* heap_copy(const std::vector<T>& values) {
    T* block = heap_array<T>(values.size());
    std::copy(values.begin(), values.end(), block);
    return block;
}

void unit_vector_deg(float azimuth, float elevation, float* p) {
    const float az = azimuth * kRadiansPerDegree, el = elevation * kRadiansPerDegree;
    p[0] = std::cos(el) * std::cos(az);
    p[1] = std::cos(el) * std::sin(az);
    p[2] = std::sin(el);
}

// g = inverse p, and the smallest of the three gains.
float gains3(const float* inverse, const float* p, float* g) {
    float smallest = kMinGainStart;
    for (int i = 0; i < 3; ++i) {
        g[i] = inverse[3 * i] * p[0] + inverse[3 * i + 1] * p[1] + inverse[3 * i + 2] * p[2];
        smallest = std::min(smallest, g[i]);
    }
    return smallest;
}

float norm(const float* g, int n) {
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) sum += g[i] * g[i];
    return std::sqrt(sum);
}

// Unit 2-norm, negatives cleared; an all-zero row stays zero.
void finish_row(float* row, int nLS) {
    const float length = norm(row, nLS);
    for (int i = 0; i < nLS; ++i) {
        const float v = length > 0.0f ? row[i] / length : 0.0f;
        row[i] = v > 0.0f ? v : 0.0f;
    }
}

// finish_row over a row whose other entries are 0: the touched loudspeakers, ascending and distinct,
// keep the order of the sums, so the result is the same while the rest of the row is never read.
void finish_sparse_row(float* row, int* touched, int count) {
    std::sort(touched, touched + count);
    count = static_cast<int>(std::unique(touched, touched + count) - touched);
    float sum = 0.0f;
    for (int k = 0; k < count; ++k) sum += row[touched[k]] * row[touched[k]];
    const float length = std::sqrt(sum);
    for (int k = 0; k < count; ++k) {
        const float v = length > 0.0f ? row[touched[k]] / length : 0.0f;
        row[touched[k]] = v > 0.0f ? v : 0.0f;
    }
}

// Adds (or with overwrite, writes) g / |g| to the triangle's loudspeakers; a zero g gives nothing.
void add_normalised(float* row, const int* speakers, const float* g, int count, bool overwrite) {
    const float length = norm(g, count);
    if (length == 0.0f) return;
    for (int k = 0; k < count; ++k) row[speakers[k]] = (overwrite ? 0.0f : row[speakers[k]]) + g[k] / length;
}

void clear(float** table, int* nDirs, int* count) {
    *table = nullptr;
    if (nDirs) *nDirs = 0;
    if (count) *count = 0;
}

// The layout with virtual loudspeakers at the poles where it lacks loudspeakers near them.
std::vector<float> with_pole_speakers(const float* layout, int nLS) {
    std::vector<float> extended(layout, layout + 2 * static_cast<std::size_t>(nLS));
    bool low = false, high = false;
    for (int i = 0; i < nLS; ++i) {
        low = low || layout[2 * i + 1] <= -kPoleCoverDeg;
        high = high || layout[2 * i + 1] >= kPoleCoverDeg;
    }
    if (!low) extended.insert(extended.end(), {0.0f, -kPoleElevationDeg});
    if (!high) extended.insert(extended.end(), {0.0f, kPoleElevationDeg});
    return extended;
}

std::vector<float> regular_grid(int azStep, int elStep) {
    const int nAz = static_cast<int>(360.0f / azStep + 1.5f);
    const int nEl = static_cast<int>(180.0f / elStep + 1.5f);
    std::vector<float> dirs;
    dirs.reserve(2 * static_cast<std::size_t>(nAz) * nEl);
    for (int e = 0; e < nEl; ++e)
        for (int a = 0; a < nAz; ++a) dirs.insert(dirs.end(), {-180.0f + a * azStep, -90.0f + e * elStep});
    return dirs;
}

}  // namespace

void vbap_3d_triplets(const float* layout, int nLS, int omit, float** units, int* nLSOut, int** triangles, int* nTri) {
    *units = nullptr;
    *nLSOut = 0;
    *triangles = nullptr;
    *nTri = 0;
    if (!layout || nLS < 1) return;
    // The unit vectors in double precision, stored as float; the hull takes the stored values.
    Heap<float> u(heap_array<float>(3 * static_cast<std::size_t>(nLS)));
    for (int i = 0; i < nLS; ++i) {
        const double az = layout[2 * i] * std::numbers::pi / 180.0, el = layout[2 * i + 1] * std::numbers::pi / 180.0;
        u[3 * i] = static_cast<float>(std::cos(el) * std::cos(az));
        u[3 * i + 1] = static_cast<float>(std::cos(el) * std::sin(az));
        u[3 * i + 2] = static_cast<float>(std::sin(el));
    }
    int* faces = nullptr;
    int nF = 0;
    hull_3d_float(u.get(), nLS, &faces, &nF);
    const Heap<int> ownFaces(faces);

    std::vector<int> kept;
    for (int f = 0; f < nF; ++f) {
        const float* p0 = &u[3 * faces[3 * f]];
        const float* p1 = &u[3 * faces[3 * f + 1]];
        const float* p2 = &u[3 * faces[3 * f + 2]];
        // Keep the faces that turn towards the listener: the centre against (p1 - p0) x (p2 - p1).
        float centre[3], a[3], b[3];
        for (int k = 0; k < 3; ++k) {
            centre[k] = (p0[k] + p1[k] + p2[k]) / 3.0f;
            a[k] = p1[k] - p0[k];
            b[k] = p2[k] - p1[k];
        }
        const float n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        const float facing = std::clamp(centre[0] * n[0] + centre[1] * n[1] + centre[2] * n[2], -1.0f, 1.0f);
        if (!(std::acos(facing) < kHalfPi)) continue;
        if (omit) {
            auto apart = [](const float* x, const float* y) {
                return std::acos(x[0] * y[0] + x[1] * y[1] + x[2] * y[2]) < kPi;
            };
            if (!(apart(p0, p1) && apart(p1, p2) && apart(p0, p2))) continue;
        }
        kept.insert(kept.end(), faces + 3 * f, faces + 3 * f + 3);
    }
    if (kept.empty()) return;
    *nTri = static_cast<int>(kept.size() / 3);
    *triangles = heap_copy(kept);
    *units = u.release();
    *nLSOut = nLS;
}

void vbap_2d_pairs(const float* layout, int nLS, int** pairs, int* nPairs) {
    *pairs = nullptr;
    *nPairs = 0;
    if (!layout || nLS < 1) return;
    std::vector<int> order(nLS);
    for (int i = 0; i < nLS; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return layout[2 * a] < layout[2 * b]; });
    int* out = heap_array<int>(2 * static_cast<std::size_t>(nLS));
    for (int k = 0; k < nLS; ++k) {
        out[2 * k] = order[k];
        out[2 * k + 1] = order[(k + 1) % nLS];
    }
    *pairs = out;
    *nPairs = nLS;
}

void vbap_3d_invert_triplets(const float* units, const int* triangles, int nTri, float** inverses) {
    float* out = heap_array<float>(9 * static_cast<std::size_t>(std::max(nTri, 0)));
    for (int t = 0; t < nTri; ++t) {
        // L has the triangle's unit vectors as columns: L[r][c] = v_c[r].
        double L[3][3];
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r) L[r][c] = units[3 * triangles[3 * t + c] + r];
        const double cof[3][3] = {
            {L[1][1] * L[2][2] - L[1][2] * L[2][1], L[1][2] * L[2][0] - L[1][0] * L[2][2],
             L[1][0] * L[2][1] - L[1][1] * L[2][0]},
            {L[0][2] * L[2][1] - L[0][1] * L[2][2], L[0][0] * L[2][2] - L[0][2] * L[2][0],
             L[0][1] * L[2][0] - L[0][0] * L[2][1]},
            {L[0][1] * L[1][2] - L[0][2] * L[1][1], L[0][2] * L[1][0] - L[0][0] * L[1][2],
             L[0][0] * L[1][1] - L[0][1] * L[1][0]},
        };
        const double det = L[0][0] * cof[0][0] + L[0][1] * cof[0][1] + L[0][2] * cof[0][2];
        if (det == 0.0 || !std::isfinite(det)) continue;  // singular: zeros
        // The inverse is the transposed cofactor matrix over the determinant.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) out[9 * t + 3 * r + c] = static_cast<float>(cof[c][r] / det);
    }
    *inverses = out;
}

void vbap_2d_invert_pairs(const float* units, const int* pairs, int nPairs, float** inverses) {
    float* out = heap_array<float>(4 * static_cast<std::size_t>(std::max(nPairs, 0)));
    for (int k = 0; k < nPairs; ++k) {
        const float* a = units + 2 * pairs[2 * k];
        const float* b = units + 2 * pairs[2 * k + 1];
        // Columns a and b: [a0 b0; a1 b1].
        const double det = double(a[0]) * b[1] - double(b[0]) * a[1];
        if (det == 0.0 || !std::isfinite(det)) continue;
        out[4 * k] = static_cast<float>(b[1] / det);
        out[4 * k + 1] = static_cast<float>(-b[0] / det);
        out[4 * k + 2] = static_cast<float>(-a[1] / det);
        out[4 * k + 3] = static_cast<float>(a[0] / det);
    }
    *inverses = out;
}

void vbap_3d_gains(const float* dirs, int nDirs, int nLS, const int* triangles, int nTri, float spread,
                   const float* inverses, float** table) {
    Heap<float> out(heap_array<float>(static_cast<std::size_t>(std::max(nDirs, 0)) * std::max(nLS, 0)));
    VbapTriangleSearch search(inverses, nTri);
    const bool spreading = spread > kSpreadThresholdDeg;
    constexpr int kSpreadDirs = kSpreadPoints * kSpreadRings + 1;
    float around[kSpreadDirs * 3];
    std::vector<int> touched;  // the loudspeakers that a row's gains went to
    for (int d = 0; d < nDirs; ++d) {
        float* row = out.get() + static_cast<std::size_t>(d) * nLS;
        touched.clear();
        auto pan = [&](int t, const float* g) {
            add_normalised(row, triangles + 3 * t, g, 3, false);
            touched.insert(touched.end(), triangles + 3 * t, triangles + 3 * t + 3);
        };
        if (!spreading) {
            float p[3], g[3];
            unit_vector_deg(dirs[2 * d], dirs[2 * d + 1], p);
            for (int t : search.candidates(p)) {
                if (gains3(inverses + 9 * t, p, g) > kGainFloor) {
                    pan(t, g);
                    break;
                }
            }
        } else {
            vbap_spread_dirs(dirs[2 * d] * kRadiansPerDegree, dirs[2 * d + 1] * kRadiansPerDegree, spread,
                             kSpreadPoints, kSpreadRings, around);
            for (int s = 0; s < kSpreadDirs; ++s) {
                const float* p = around + 3 * s;
                float g[3];
                for (int t : search.candidates(p))
                    if (gains3(inverses + 9 * t, p, g) > kGainFloor) pan(t, g);
            }
        }
        finish_sparse_row(row, touched.data(), static_cast<int>(touched.size()));
    }
    *table = out.release();
}

namespace {

/// Whether the triangle's three gains for p, as gains3 forms them, all exceed the floor: the test stops at the
/// first that does not (a gain that is not a number fails nothing, as in gains3's smallest).
bool holds(const float* inverse, const float* p) {
    for (int i = 0; i < 3; ++i)
        if (inverse[3 * i] * p[0] + inverse[3 * i + 1] * p[1] + inverse[3 * i + 2] * p[2] <= kGainFloor) return false;
    return true;
}

/// The three gains of gains3, without their smallest.
const float* gains3_of(const float* inverse, const float* p, float* g) {
    for (int i = 0; i < 3; ++i) g[i] = inverse[3 * i] * p[0] + inverse[3 * i + 1] * p[1] + inverse[3 * i + 2] * p[2];
    return g;
}

/// holds() on gains already formed.
bool all_above_floor(const float* g) {
    return !(g[0] <= kGainFloor || g[1] <= kGainFloor || g[2] <= kGainFloor);
}

/// The first of the candidates (ascending) whose three gains for p all exceed the floor, or -1.
int first_holder(const float* p, const std::vector<int>& candidates, const float* inverses) {
    for (int t : candidates)
        if (holds(inverses + 9 * t, p)) return t;
    return -1;
}

/// The row of vbap_3d_gains without spread for the unit vector p, panned on `holder` (-1: none), compressed as
/// vbap_table_to_triplets compresses it: three weights and indices.
void write_triplet(const float* p, int holder, const int* triangles, const float* inverses, float* w, int* idx) {
    // The row that vbap_3d_gains makes, held as its (at most three) touched loudspeakers.
    int speakers[3] = {0, 0, 0};
    float row[3] = {0.0f, 0.0f, 0.0f};
    int count = 0;
    if (holder >= 0) {
        float g[3];
        gains3(inverses + 9 * holder, p, g);
        const float length = norm(g, 3);
        if (length > 0.0f) {
            std::copy(triangles + 3 * holder, triangles + 3 * holder + 3, speakers);
            for (int k = 0; k < 3; ++k) row[k] = g[k] / length;
            count = 3;
        }
    }
    // finish_sparse_row's order: ascending loudspeakers, a loudspeaker named twice summed in turn.
    // (An insertion sort: std::stable_sort would take a heap buffer, and quietly do without one.)
    int order[3] = {0, 1, 2};
    for (int k = 1; k < count; ++k)
        for (int m = k; m > 0 && speakers[order[m]] < speakers[order[m - 1]]; --m) std::swap(order[m], order[m - 1]);
    int distinct[3] = {0, 0, 0};
    float values[3] = {0.0f, 0.0f, 0.0f};
    int n = 0;
    for (int k = 0; k < count; ++k) {
        if (n > 0 && distinct[n - 1] == speakers[order[k]]) {
            values[n - 1] += row[order[k]];
            continue;
        }
        distinct[n] = speakers[order[k]];
        values[n++] = 0.0f + row[order[k]];
    }
    finish_row(values, n);
    // vbap_table_to_triplets on the dense row, which it reads in loudspeaker order: its gains above the
    // floor, at most three here, over their sum. The row's other entries are 0 and never kept.
    int kept = 0;
    float sum = 0.0f;
    for (int k = 0; k < n; ++k) {
        if (!(values[k] > kTripletFloor)) continue;
        distinct[kept] = distinct[k];
        values[kept++] = values[k];
        sum += values[k];
    }
    for (int k = 0; k < 3; ++k) {
        idx[k] = k < kept ? distinct[k] : 0;
        w[k] = k < kept ? values[k] / sum : 0.0f;
    }
}

}  // namespace

void vbap_3d_gain_triplets(const float* dirs, int nDirs, const int* triangles, int nTri, const float* inverses,
                           float* weights, int* indices) {
    VbapTriangleSearch search(inverses, nTri);
    for (int d = 0; d < nDirs; ++d) {
        float p[3];
        unit_vector_deg(dirs[2 * d], dirs[2 * d + 1], p);
        write_triplet(p, first_holder(p, search.candidates(p), inverses), triangles, inverses,
                      weights + 3 * static_cast<std::size_t>(d), indices + 3 * static_cast<std::size_t>(d));
    }
}

namespace {

/// A triangle with its loudspeakers in ascending order, the order in which a compressed row lists them, and its
/// inverse basis's rows in the same order, so that the gains come out in that order too.
struct SortedTriangle {
    std::uint16_t speakers[3];
    float rows[9];
};

std::vector<SortedTriangle> sorted_triangles(const int* triangles, int nTri, const float* inverses) {
    std::vector<SortedTriangle> sorted(std::max(nTri, 0));
    for (int t = 0; t < nTri; ++t) {
        const int* v = triangles + 3 * t;
        int order[3] = {0, 1, 2};
        std::sort(order, order + 3, [v](int a, int b) { return v[a] < v[b]; });
        for (int k = 0; k < 3; ++k) {
            sorted[t].speakers[k] = static_cast<std::uint16_t>(v[order[k]]);
            std::copy_n(inverses + 9 * t + 3 * order[k], 3, sorted[t].rows + 3 * k);
        }
    }
    return sorted;
}

/// The compressed row of the gains g of a holding triangle: the gains that pass the compression's floor relative
/// to |g| (the row's scale drops out of the weights), each over their sum. One division for the three.
void compressed_weights(const float* g, float* w) {
    const float floorSquared = kTripletFloor * kTripletFloor * (g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
    float kept[3], sum = 0.0f;
    for (int k = 0; k < 3; ++k) {
        kept[k] = g[k] > 0.0f && g[k] * g[k] > floorSquared ? g[k] : 0.0f;
        sum += kept[k];
    }
    const float scale = sum > 0.0f ? 1.0f / sum : 0.0f;
    for (int k = 0; k < 3; ++k) w[k] = kept[k] * scale;
}

/// The first triangle that holds p, given that `holder`, whose gains for p are `own`, holds it: the first of its
/// rivals that may hold p where it lies and does, or else `holder`.
int first_rival_or(int holder, const float* own, const float* p, VbapTriangleSearch& search, const float* inverses) {
    const VbapTriangleSearch::Rivals& rivals = search.rivals(holder);
    if (own[0] > rivals.reach[0] && own[1] > rivals.reach[1] && own[2] > rivals.reach[2]) return holder;
    for (const VbapTriangleSearch::Rival& r : rivals.list)
        if (own[r.row] <= r.below && holds(inverses + 9 * r.triangle, p)) return r.triangle;
    return holder;
}

}  // namespace

void vbap_3d_grid_gain_triplets(const float* azimuths, int nAz, const float* elevations, int nEl, const int* triangles,
                                int nTri, const float* inverses, float* weights, std::uint16_t* indices) {
    VbapTriangleSearch search(inverses, nTri);
    const std::vector<SortedTriangle> sorted = sorted_triangles(triangles, nTri, inverses);
    // unit_vector_deg's factors, once per column and once per row.
    std::vector<float> cosAz(std::max(nAz, 0)), sinAz(cosAz.size());
    for (int i = 0; i < nAz; ++i) {
        const float az = azimuths[i] * kRadiansPerDegree;
        cosAz[i] = std::cos(az);
        sinAz[i] = std::sin(az);
    }
    // Following neighbours pays for the triangles' rivals once a triangle holds many points, as in a wide picture;
    // a sparse grid scans its cells.
    const bool follow = static_cast<double>(nAz) * nEl >= kFollowPointsPerTriangle * static_cast<double>(nTri);
    for (int j = 0; j < nEl; ++j) {
        const float el = elevations[j] * kRadiansPerDegree;
        const float cosEl = std::cos(el), sinEl = std::sin(el);
        int holder = -1;  // the previous point's
        for (int i = 0; i < nAz; ++i) {
            const float p[3] = {cosEl * cosAz[i], cosEl * sinAz[i], sinEl};
            const std::size_t d = static_cast<std::size_t>(j) * nAz + i;
            float own[3];
            if (follow && holder >= 0 && all_above_floor(gains3_of(inverses + 9 * holder, p, own)))
                holder = first_rival_or(holder, own, p, search, inverses);
            else
                holder = first_holder(p, search.candidates_at(azimuths[i], elevations[j]), inverses);
            float* w = weights + 3 * d;
            std::uint16_t* idx = indices + 3 * d;
            if (holder < 0) {
                std::fill_n(idx, 3, std::uint16_t{0});
                std::fill_n(w, 3, 0.0f);
                continue;
            }
            float g[3];
            gains3(sorted[holder].rows, p, g);
            compressed_weights(g, w);
            std::copy_n(sorted[holder].speakers, 3, idx);
        }
    }
}

void vbap_2d_gains(const float* dirs, int nDirs, int nLS, const int* pairs, int nPairs, const float* inverses,
                   float** table) {
    float* out = heap_array<float>(static_cast<std::size_t>(std::max(nDirs, 0)) * std::max(nLS, 0));
    for (int d = 0; d < nDirs; ++d) {
        float* row = out + static_cast<std::size_t>(d) * nLS;
        const float az = dirs[2 * d] * kRadiansPerDegree;
        const float p[2] = {std::cos(az), std::sin(az)};
        for (int k = 0; k < nPairs; ++k) {
            const float* inverse = inverses + 4 * k;
            const float g[2] = {inverse[0] * p[0] + inverse[1] * p[1], inverse[2] * p[0] + inverse[3] * p[1]};
            if (std::min(g[0], g[1]) > kGainFloor) add_normalised(row, pairs + 2 * k, g, 2, true);
        }
        finish_row(row, nLS);
    }
    *table = out;
}

void vbap_3d_gain_table(const float* dirs, int nDirs, const float* layout, int nLS, int omit, int pole, float spread,
                        float** table, int* nDirsOut, int* nTri) {
    clear(table, nDirsOut, nTri);
    if (!dirs || !layout || nDirs < 1 || nLS < 1) return;
    const std::vector<float> extended =
        pole ? with_pole_speakers(layout, nLS) : std::vector<float>(layout, layout + 2 * nLS);
    const int nAll = static_cast<int>(extended.size() / 2);

    float* units = nullptr;
    int* triangles = nullptr;
    int nUnits = 0, count = 0;
    vbap_3d_triplets(extended.data(), nAll, omit, &units, &nUnits, &triangles, &count);
    const Heap<float> ownUnits(units);
    const Heap<int> ownTriangles(triangles);
    if (count == 0) return;
    float* inverses = nullptr;
    vbap_3d_invert_triplets(units, triangles, count, &inverses);
    const Heap<float> ownInverses(inverses);

    float* gains = nullptr;
    vbap_3d_gains(dirs, nDirs, nAll, triangles, count, spread, inverses, &gains);
    if (nAll > nLS) {
        // Drop the virtual loudspeakers' columns in place; the block keeps its size.
        for (int d = 0; d < nDirs; ++d)
            std::memmove(gains + static_cast<std::size_t>(d) * nLS, gains + static_cast<std::size_t>(d) * nAll,
                         nLS * sizeof(float));
    }
    *table = gains;
    *nDirsOut = nDirs;
    *nTri = count;
}

void vbap_3d_gain_table_grid(const float* layout, int nLS, int azStep, int elStep, int omit, int pole, float spread,
                             float** table, int* nDirs, int* nTri) {
    clear(table, nDirs, nTri);
    if (azStep <= 0 || elStep <= 0) return;
    const std::vector<float> grid = regular_grid(azStep, elStep);
    vbap_3d_gain_table(grid.data(), static_cast<int>(grid.size() / 2), layout, nLS, omit, pole, spread, table, nDirs,
                       nTri);
}

void vbap_2d_gain_table(const float* dirs, int nDirs, const float* layout, int nLS, float** table, int* nDirsOut,
                        int* nPairs) {
    clear(table, nDirsOut, nPairs);
    if (!dirs || !layout || nDirs < 1 || nLS < 1) return;
    int* pairs = nullptr;
    int count = 0;
    vbap_2d_pairs(layout, nLS, &pairs, &count);
    const Heap<int> ownPairs(pairs);
    std::vector<float> units(2 * static_cast<std::size_t>(nLS));
    for (int i = 0; i < nLS; ++i) {
        const float az = layout[2 * i] * kRadiansPerDegree;
        units[2 * i] = std::cos(az);
        units[2 * i + 1] = std::sin(az);
    }
    float* inverses = nullptr;
    vbap_2d_invert_pairs(units.data(), pairs, count, &inverses);
    const Heap<float> ownInverses(inverses);
    vbap_2d_gains(dirs, nDirs, nLS, pairs, count, inverses, table);
    *nDirsOut = nDirs;
    *nPairs = count;
}

void vbap_2d_gain_table_grid(const float* layout, int nLS, int azStep, float** table, int* nDirs, int* nPairs) {
    clear(table, nDirs, nPairs);
    if (azStep <= 0) return;
    const int count = static_cast<int>(360.0f / azStep + 1.5f);
    std::vector<float> dirs(2 * static_cast<std::size_t>(count), 0.0f);
    for (int a = 0; a < count; ++a) dirs[2 * a] = -180.0f + a * azStep;
    vbap_2d_gain_table(dirs.data(), count, layout, nLS, table, nDirs, nPairs);
}

#include "spatial/vbap_triangle_search.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr int kCoarseAz = 12, kCoarseEl = 6;  // 30-degree cells
constexpr int kFineAz = 36, kFineEl = 18;     // 10-degree cells
constexpr int kFinePerCoarse = 3;
constexpr double kCapSlackRad = 0.5 * std::numbers::pi / 180.0;
// The gains' threshold of -0.001, widened for float rounding and for input vectors not quite of unit
// length.
constexpr double kGainFloor = -0.0011;
// Per unit of a gain row's length: the float gains of a unit vector given in float differ from the exact ones
// by less than a millionth of it.
constexpr double kGainRounding = 1e-5;

constexpr double kPi = std::numbers::pi;
// Allowance for the float rounding of the inverse bases from which the vertices are recovered.
constexpr double kVertexLengthTolerance = 1e-3;

void unit(double azimuth, double elevation, double* v) {
    v[0] = std::cos(elevation) * std::cos(azimuth);
    v[1] = std::cos(elevation) * std::sin(azimuth);
    v[2] = std::sin(elevation);
}

// The cell of a position in [0, 1]; a position that is not a number (a direction that is not finite)
// takes cell 0, where no triangle holds it.
int clamp_index(double position, int count) {
    if (!(position > 0.0)) return 0;
    if (!(position < 1.0)) return count - 1;
    return std::min(static_cast<int>(position * count), count - 1);
}

}  // namespace

VbapTriangleSearch::VbapTriangleSearch(const float* inverses, int nTri)
    : coarse_(kCoarseAz * kCoarseEl), fine_(kFineAz * kFineEl), fineBuilt_(kFineAz * kFineEl, 0) {
    caps_.reserve(nTri);
    rows_.reserve(3 * static_cast<std::size_t>(std::max(nTri, 0)));
    vertices_.resize(9 * static_cast<std::size_t>(std::max(nTri, 0)));
    for (int t = 0; t < nTri; ++t) {
        caps_.push_back(triangle_cap(inverses + 9 * t, vertices_.data() + 9 * static_cast<std::size_t>(t)));
        for (int k = 0; k < 3; ++k) {
            const float* r = inverses + 9 * t + 3 * k;
            GainRow row{{0.0, 0.0, 0.0}, std::sqrt(double(r[0]) * r[0] + double(r[1]) * r[1] + double(r[2]) * r[2])};
            for (int i = 0; i < 3; ++i) row.direction[i] = row.length > 0.0 ? r[i] / row.length : 0.0;
            rows_.push_back(row);
        }
    }
    for (int e = 0; e < kCoarseEl; ++e)
        for (int a = 0; a < kCoarseAz; ++a) {
            const Cap c = cell(a, e, kCoarseAz, kCoarseEl);
            std::vector<int>& list = coarse_[e * kCoarseAz + a];
            for (int t = 0; t < nTri; ++t)
                if (may_hold(t, c)) list.push_back(t);
        }
}

// A cap around the cell's centre that reaches past its farthest corner. On a meridian or a parallel
// the distance from the centre is largest at an end, so the corners bound the whole cell.
VbapTriangleSearch::Cap VbapTriangleSearch::cell(int azIndex, int elIndex, int azCells, int elCells) const {
    const double azWidth = 2.0 * kPi / azCells, elWidth = kPi / elCells;
    const double az0 = -kPi + azIndex * azWidth, el0 = -0.5 * kPi + elIndex * elWidth;
    Cap c{};
    unit(az0 + 0.5 * azWidth, el0 + 0.5 * elWidth, c.centre);
    double radius = 0.0;
    for (double az : {az0, az0 + azWidth})
        for (double el : {el0, el0 + elWidth}) {
            double corner[3];
            unit(az, el, corner);
            const double dot = corner[0] * c.centre[0] + corner[1] * c.centre[1] + corner[2] * c.centre[2];
            radius = std::max(radius, std::acos(std::clamp(dot, -1.0, 1.0)));
        }
    radius += kCapSlackRad;
    c.cosRadius = std::cos(radius);
    c.sinRadius = std::sin(radius);
    return c;
}

// The triangle's vertices v_i are the columns of the inverse of its inverse basis, and any unit p is
// sum g_i v_i with g = inverse p. With every g_i > -e (at most two of them negative), |p| = 1 gives
// sum of the positive g_i >= 1 - 2e, so p . c >= m (1 - 2e) - 2e for the centre c of the vertices and
// m their smallest dot product with it: a cap around c.
VbapTriangleSearch::Cap VbapTriangleSearch::triangle_cap(const float* inverse, double* vertexOut) {
    Cap cap{};
    double M[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) M[r][c] = inverse[3 * r + c];
    const double cof[3][3] = {
        {M[1][1] * M[2][2] - M[1][2] * M[2][1], M[1][2] * M[2][0] - M[1][0] * M[2][2],
         M[1][0] * M[2][1] - M[1][1] * M[2][0]},
        {M[0][2] * M[2][1] - M[0][1] * M[2][2], M[0][0] * M[2][2] - M[0][2] * M[2][0],
         M[0][1] * M[2][0] - M[0][0] * M[2][1]},
        {M[0][1] * M[1][2] - M[0][2] * M[1][1], M[0][2] * M[1][0] - M[0][0] * M[1][2],
         M[0][0] * M[1][1] - M[0][1] * M[1][0]},
    };
    if (std::all_of(inverse, inverse + 9, [](float v) { return v == 0.0f; })) {
        cap.never = true;
        return cap;
    }
    const double det = M[0][0] * cof[0][0] + M[0][1] * cof[0][1] + M[0][2] * cof[0][2];
    if (det == 0.0 || !std::isfinite(det)) {
        cap.whole = true;
        return cap;
    }
    // Vertex i is column i of the inverse: (cof[i][0], cof[i][1], cof[i][2]) / det.
    double vertices[3][3], centre[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        double length = 0.0;
        for (int k = 0; k < 3; ++k) {
            vertices[i][k] = cof[i][k] / det;
            length += vertices[i][k] * vertices[i][k];
            centre[k] += vertices[i][k];
        }
        // An ill-conditioned basis gives its vertices back poorly: test such a triangle everywhere.
        if (!(std::abs(std::sqrt(length) - 1.0) < kVertexLengthTolerance)) {
            cap.whole = true;
            return cap;
        }
    }
    std::copy(&vertices[0][0], &vertices[0][0] + 9, vertexOut);
    const double length = std::sqrt(centre[0] * centre[0] + centre[1] * centre[1] + centre[2] * centre[2]);
    double nearest = 1.0;
    for (int i = 0; i < 3; ++i) {
        cap.centre[i] = centre[i] / length;
        nearest = std::min(
            nearest, (vertices[i][0] * centre[0] + vertices[i][1] * centre[1] + vertices[i][2] * centre[2]) / length);
    }
    const double e = -kGainFloor;
    const double cosRadius = nearest * (1.0 - 2.0 * e) - 2.0 * e - kVertexLengthTolerance;
    if (!(cosRadius > -1.0)) {
        cap.whole = true;
        return cap;
    }
    cap.cosRadius = cosRadius;
    cap.sinRadius = std::sqrt(1.0 - cosRadius * cosRadius);
    return cap;
}

// Two caps meet when the angle between their centres is at most the sum of their radii.
bool VbapTriangleSearch::caps_meet(const Cap& t, const Cap& c) {
    const double cosSum = t.cosRadius * c.cosRadius - t.sinRadius * c.sinRadius;
    const bool sumBelowPi = t.sinRadius * c.cosRadius + t.cosRadius * c.sinRadius > 0.0 || cosSum > 0.0;
    if (!sumBelowPi) return true;
    const double dot = t.centre[0] * c.centre[0] + t.centre[1] * c.centre[1] + t.centre[2] * c.centre[2];
    return dot >= cosSum;
}

bool VbapTriangleSearch::may_hold(int triangle, const Cap& c) const {
    const Cap& t = caps_[triangle];
    if (t.never) return false;
    return t.whole || caps_meet(t, c);
}

// Over the directions p of a cap of angular radius rho around c, the largest gain r·p is |r| where the cap
// holds r's direction, and otherwise |r| cos(theta - rho), theta the angle between r and c. Where one of the
// three stays below the threshold (widened by far more than the gains' float rounding), the triangle holds
// none of the cap.
bool VbapTriangleSearch::gains_may_pass(int triangle, const Cap& c) const {
    const Cap& t = caps_[triangle];
    if (t.never) return false;
    if (t.whole) return true;
    for (int k = 0; k < 3; ++k) {
        const GainRow& r = rows_[3 * static_cast<std::size_t>(triangle) + k];
        const double cosTheta =
            r.direction[0] * c.centre[0] + r.direction[1] * c.centre[1] + r.direction[2] * c.centre[2];
        if (cosTheta >= c.cosRadius) continue;  // the cap holds r's direction
        const double sinTheta = std::sqrt(std::max(0.0, 1.0 - cosTheta * cosTheta));
        const double largest = r.length * (cosTheta * c.cosRadius + sinTheta * c.sinRadius);
        if (!(largest > kGainFloor - kGainRounding * r.length)) return false;
    }
    return true;
}

const std::vector<int>& VbapTriangleSearch::candidates(const float p[3]) {
    const double azimuth = std::atan2(double(p[1]), double(p[0]));
    const double elevation = std::asin(std::clamp(double(p[2]), -1.0, 1.0));
    return fine_list((azimuth + kPi) / (2.0 * kPi), (elevation + 0.5 * kPi) / kPi);
}

const std::vector<int>& VbapTriangleSearch::candidates_at(double azimuthDeg, double elevationDeg) {
    return fine_list((azimuthDeg + 180.0) / 360.0, (elevationDeg + 90.0) / 180.0);
}

const std::vector<int>& VbapTriangleSearch::fine_list(double azimuthPosition, double elevationPosition) {
    return fine_list_at(clamp_index(azimuthPosition, kFineAz), clamp_index(elevationPosition, kFineEl));
}

const std::vector<int>& VbapTriangleSearch::fine_list_at(int a, int e) {
    const int index = e * kFineAz + a;
    if (!fineBuilt_[index]) {
        const Cap c = cell(a, e, kFineAz, kFineEl);
        for (int t : coarse_[(e / kFinePerCoarse) * kCoarseAz + a / kFinePerCoarse])
            if (may_hold(t, c) && gains_may_pass(t, c)) fine_[index].push_back(t);
        fineBuilt_[index] = 1;
    }
    return fine_[index];
}

// Where the earlier triangle t holds p, p = sum g_i v_i over its vertices v_i with every g_i above -e (widened
// by the gains' rounding) and at most |r_i|, its gain rows' lengths. So the later triangle's gain row r gives
// r.p = sum g_i (r.v_i) <= sum of |r_i| (r.v_i) over the positive products and e |r.v_i| over the others. The row
// for a vertex that the two do not share bounds best: for triangles with a common edge, the other's third
// vertex lies beyond that edge, and the bound is about e.
VbapTriangleSearch::Rival VbapTriangleSearch::rival(int earlier, int triangle) const {
    Rival best{earlier, 0, std::numeric_limits<float>::infinity()};
    if (caps_[earlier].whole || caps_[triangle].whole) return best;  // vertices not known well enough
    const double* v = vertices_.data() + 9 * static_cast<std::size_t>(earlier);
    for (int k = 0; k < 3; ++k) {
        const GainRow& r = rows_[3 * static_cast<std::size_t>(triangle) + k];
        double bound = kGainRounding * r.length;
        for (int i = 0; i < 3; ++i) {
            const GainRow& own = rows_[3 * static_cast<std::size_t>(earlier) + i];
            const double q =
                r.length * (r.direction[0] * v[3 * i] + r.direction[1] * v[3 * i + 1] + r.direction[2] * v[3 * i + 2]);
            bound += q > 0.0 ? q * own.length * (1.0 + kGainRounding) : -q * (-kGainFloor + kGainRounding * own.length);
        }
        const float below = std::nextafter(static_cast<float>(bound), std::numeric_limits<float>::infinity());
        if (below < best.below) best = Rival{earlier, k, below};
    }
    return best;
}

const VbapTriangleSearch::Rivals& VbapTriangleSearch::rivals(int triangle) {
    if (!rivalsBuilt_) build_rivals();
    return rivals_[triangle];
}

// A direction that two triangles hold lies in a fine cell whose list holds both, and in both caps: the rivals of
// a triangle are the earlier ones beside it in some list whose caps meet its cap.
void VbapTriangleSearch::build_rivals() {
    const int nTri = static_cast<int>(caps_.size());
    std::vector<std::vector<int>> earlier(nTri);
    for (int e = 0; e < kFineEl; ++e)
        for (int a = 0; a < kFineAz; ++a) {
            const std::vector<int>& list = fine_list_at(a, e);
            for (std::size_t later = 1; later < list.size(); ++later) {
                const int h = list[later];
                const Cap& own = caps_[h];
                for (std::size_t k = 0; k < later; ++k)
                    if (own.whole || may_hold(list[k], own)) earlier[h].push_back(list[k]);
            }
        }
    std::vector<Rivals> all(nTri);
    for (int h = 0; h < nTri; ++h) {
        std::vector<int>& ts = earlier[h];
        std::sort(ts.begin(), ts.end());
        ts.erase(std::unique(ts.begin(), ts.end()), ts.end());
        Rivals& rivals = all[h];
        std::fill_n(rivals.reach, 3, -std::numeric_limits<float>::infinity());
        rivals.list.reserve(ts.size());
        for (int t : ts) {
            const Rival& r = rivals.list.emplace_back(rival(t, h));
            rivals.reach[r.row] = std::max(rivals.reach[r.row], r.below);
        }
    }
    rivals_ = std::move(all);
    rivalsBuilt_ = true;
}

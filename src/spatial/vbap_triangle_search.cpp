#include "spatial/vbap_triangle_search.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr int kCoarseAz = 12, kCoarseEl = 6;  // 30-degree cells
constexpr int kFineAz = 36, kFineEl = 18;     // 10-degree cells
constexpr int kFinePerCoarse = 3;
constexpr double kCapSlackRad = 0.5 * std::numbers::pi / 180.0;
// The gains' threshold of -0.001, widened for float rounding and for input vectors not quite of unit
// length.
constexpr double kGainFloor = -0.0011;

constexpr double kPi = std::numbers::pi;

void unit(double azimuth, double elevation, double* v) {
    v[0] = std::cos(elevation) * std::cos(azimuth);
    v[1] = std::cos(elevation) * std::sin(azimuth);
    v[2] = std::sin(elevation);
}

int clamp_index(double position, int count) {
    return std::clamp(static_cast<int>(std::floor(position * count)), 0, count - 1);
}

}  // namespace

VbapTriangleSearch::VbapTriangleSearch(const float* inverses, int nTri)
    : inverses_(inverses),
      nTri_(nTri),
      coarse_(kCoarseAz * kCoarseEl),
      fine_(kFineAz * kFineEl),
      fineBuilt_(kFineAz * kFineEl, 0) {
    for (int e = 0; e < kCoarseEl; ++e)
        for (int a = 0; a < kCoarseAz; ++a) {
            const Cell c = cell(a, e, kCoarseAz, kCoarseEl);
            std::vector<int>& list = coarse_[e * kCoarseAz + a];
            for (int t = 0; t < nTri_; ++t)
                if (may_hold(t, c)) list.push_back(t);
        }
}

// A cap around the cell's centre that reaches past its farthest corner. On a meridian or a parallel
// the distance from the centre is largest at an end, so the corners bound the whole cell.
VbapTriangleSearch::Cell VbapTriangleSearch::cell(int azIndex, int elIndex, int azCells, int elCells) const {
    const double azWidth = 2.0 * kPi / azCells, elWidth = kPi / elCells;
    const double az0 = -kPi + azIndex * azWidth, el0 = -0.5 * kPi + elIndex * elWidth;
    Cell c{};
    unit(az0 + 0.5 * azWidth, el0 + 0.5 * elWidth, c.centre);
    double radius = 0.0;
    for (double az : {az0, az0 + azWidth})
        for (double el : {el0, el0 + elWidth}) {
            double corner[3];
            unit(az, el, corner);
            const double dot = corner[0] * c.centre[0] + corner[1] * c.centre[1] + corner[2] * c.centre[2];
            radius = std::max(radius, std::acos(std::clamp(dot, -1.0, 1.0)));
        }
    radius = std::min(radius + kCapSlackRad, kPi);
    c.cosRadius = std::cos(radius);
    c.sinRadius = std::sin(radius);
    return c;
}

// Each gain is d . p for a row d of the inverse; its largest value on the cap is |d| cos(max(0, t - r))
// with t the angle between d and the cap's centre and r the cap's radius.
bool VbapTriangleSearch::may_hold(int triangle, const Cell& c) const {
    const float* inverse = inverses_ + 9 * triangle;
    if (std::all_of(inverse, inverse + 9, [](float v) { return v == 0.0f; })) return false;
    for (int row = 0; row < 3; ++row) {
        const float* d = inverse + 3 * row;
        const double length = std::sqrt(double(d[0]) * d[0] + double(d[1]) * d[1] + double(d[2]) * d[2]);
        if (length == 0.0) continue;
        const double cosAngle = (d[0] * c.centre[0] + d[1] * c.centre[1] + d[2] * c.centre[2]) / length;
        const double nearest =
            cosAngle >= c.cosRadius
                ? 1.0
                : cosAngle * c.cosRadius + std::sqrt(std::max(0.0, 1.0 - cosAngle * cosAngle)) * c.sinRadius;
        if (length * nearest <= kGainFloor) return false;
    }
    return true;
}

const std::vector<int>& VbapTriangleSearch::candidates(const float p[3]) {
    const double azimuth = std::atan2(double(p[1]), double(p[0]));
    const double elevation = std::asin(std::clamp(double(p[2]), -1.0, 1.0));
    const int a = clamp_index((azimuth + kPi) / (2.0 * kPi), kFineAz);
    const int e = clamp_index((elevation + 0.5 * kPi) / kPi, kFineEl);
    const int index = e * kFineAz + a;
    if (!fineBuilt_[index]) {
        const Cell c = cell(a, e, kFineAz, kFineEl);
        for (int t : coarse_[(e / kFinePerCoarse) * kCoarseAz + a / kFinePerCoarse])
            if (may_hold(t, c)) fine_[index].push_back(t);
        fineBuilt_[index] = 1;
    }
    return fine_[index];
}

// The smaller VBAP routines: spread directions, compressed tables, row sums and panning exponents.
#include <algorithm>
#include <cmath>
#include <vector>

#include "spatial/vbap.h"

namespace {

constexpr float kRadiansPerDegree = 3.1415927f / 180.0f;
// About 0.01 rad short of pi/2, or roughly 89.4 degrees of elevation.
constexpr float kPoleNearRad = 1.5607964f;  // closer to a pole than this, the ring starts from x
constexpr float kTripletFloor = 1e-7f;

float norm(const float* g, int n) {
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) sum += g[i] * g[i];
    return std::sqrt(sum);
}

}  // namespace

// Builds one ring of offset vectors around u, then reuses it for each ring, scaled by the tangent
// of that ring's angle. Needs points and rings of at least 1, since the first offset and the first
// output vector are accessed unconditionally.
void vbap_spread_dirs(float azimuth, float elevation, float spread, int points, int rings, float* out) {
    const float u[3] = {std::cos(elevation) * std::cos(azimuth), std::cos(elevation) * std::sin(azimuth),
                        std::sin(elevation)};
    // Rodrigues: R = cos t I + sin t [u]x + (1 - cos t) u u^T, a turn of 2 pi / points about u.
    const float t = 6.2831855f / points, c = std::cos(t), s = std::sin(t);
    const float R[3][3] = {
        {c + (1 - c) * u[0] * u[0], -s * u[2] + (1 - c) * u[0] * u[1], s * u[1] + (1 - c) * u[0] * u[2]},
        {s * u[2] + (1 - c) * u[1] * u[0], c + (1 - c) * u[1] * u[1], -s * u[0] + (1 - c) * u[1] * u[2]},
        {-s * u[1] + (1 - c) * u[2] * u[0], s * u[0] + (1 - c) * u[2] * u[1], c + (1 - c) * u[2] * u[2]},
    };
    std::vector<float> e(3 * static_cast<std::size_t>(points));
    // The cross product below has length cos(elevation), which vanishes at a pole, so dividing by
    // it there would blow up.
    if (std::abs(elevation) > kPoleNearRad) {
        e[0] = 1.0f, e[1] = 0.0f, e[2] = 0.0f;
    } else {
        const float cross[3] = {u[1], -u[0], 0.0f};  // u x (0, 0, 1)
        const float length = norm(cross, 3);
        for (int k = 0; k < 3; ++k) e[k] = cross[k] / length;
    }
    // Each offset is the previous one turned by R, so k must ascend.
    for (int k = 1; k < points; ++k)
        for (int r = 0; r < 3; ++r)
            e[3 * k + r] = R[r][0] * e[3 * k - 3] + R[r][1] * e[3 * k - 2] + R[r][2] * e[3 * k - 1];
    for (int ring = 1; ring <= rings; ++ring) {
        // With spread 60 and two rings the angles are 15 and 30 degrees.
        const float tangent = std::tan(spread / 2.0f * kRadiansPerDegree * ring / rings);
        for (int k = 0; k < points; ++k)
            for (int r = 0; r < 3; ++r) out[3 * ((ring - 1) * points + k) + r] = u[r] + tangent * e[3 * k + r];
    }
    // Taken before the loop overwrites out. This one divisor serves all rings, so only the first
    // gets unit length: in the example above the second ends up cos 15 / cos 30 = 1.115 long.
    const float first = norm(out, 3);
    for (int i = 0; i < 3 * points * rings; ++i) out[i] /= first;
    std::copy(u, u + 3, out + 3 * points * rings);
}

void vbap_table_to_triplets(const float* table, int nDirs, int nLS, float* weights, int* indices) {
    for (int d = 0; d < nDirs; ++d) {
        const float* row = table + static_cast<std::size_t>(d) * nLS;
        int picked[3] = {0, 0, 0};
        int count = 0;
        for (int i = 0; i < nLS; ++i) {
            // Written as a negation so that a NaN gain is skipped too.
            if (!(row[i] > kTripletFloor)) continue;
            if (count < 3) {
                picked[count++] = i;
                continue;
            }
            // More than three gains: keep the three largest.
            int weakest = 0;
            for (int k = 1; k < 3; ++k)
                if (row[picked[k]] < row[picked[weakest]]) weakest = k;
            // Strict comparison: on a tie the earlier loudspeaker stays.
            if (row[i] > row[picked[weakest]]) {
                // Closing the gap keeps the picks ascending: 2, 5, 7 with 5 weakest and 9 arriving
                // becomes 2, 7, 9.
                for (int k = weakest; k < 2; ++k) picked[k] = picked[k + 1];
                picked[2] = i;
            }
        }
        // Positive whenever count is not 0, as each pick exceeds the floor; an empty row never
        // divides by it.
        float sum = 0.0f;
        for (int k = 0; k < count; ++k) sum += row[picked[k]];
        for (int k = 0; k < 3; ++k) {
            indices[3 * d + k] = k < count ? picked[k] : 0;
            weights[3 * d + k] = k < count ? row[picked[k]] / sum : 0.0f;
        }
    }
}

void vbap_normalise_rows(float* table, int rows, int cols) {
    for (int r = 0; r < rows; ++r) {
        float* row = table + static_cast<std::size_t>(r) * cols;
        float sum = 0.0f;
        for (int c = 0; c < cols; ++c) sum += row[c];
        if (sum == 0.0f) continue;
        for (int c = 0; c < cols; ++c) row[c] /= sum;
    }
}

void vbap_pvalues(float x, const float* freqs, int n, float* out) {
    for (int i = 0; i < n; ++i) {
        const float f = freqs[i];
        // p0 is 1 at 0 Hz; above about 11765 Hz the max is 0 and p0 stays 1.5.
        const float p0 = 1.5f - 0.5f * std::cos(4.7f * std::tanh(4.5e-4f * f)) * std::max(0.0f, 1.0f - 8.5e-5f * f);
        // x = 0 gives 2 at every finite frequency, x = 1 gives p0; x must not be negative.
        out[i] = (p0 - 2.0f) * std::sqrt(x) + 2.0f;
    }
}

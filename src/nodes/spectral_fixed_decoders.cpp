/*
 * Builds the third-order matrix for five loudspeakers and the fold-down gains from compact
 * constants, and looks up the fold-down map for a layout code. Maps that vary with the order are
 * expanded once into a table for orders 1 to 7; the others are plain entry lists. fixed_fold_down
 * returns a view into these static tables, so the caller frees nothing and the view stays valid.
 */
#include "nodes/spectral_fixed_decoders.h"

#include <algorithm>
#include <vector>

namespace {

constexpr std::array<float, 5 * 16> make_5ls_o3() {
    // The non-zero columns 0, 1, 2, 3, 4, 8, 9, 15 of each row.
    constexpr int kColumns[] = {0, 1, 2, 3, 4, 8, 9, 15};
    // Rows 0 and 1 mirror each other, as do rows 3 and 4: ACN columns 1, 4 and 9 change sign and
    // the rest are equal. An edit to one row needs the same edit in its partner to keep the sides
    // balanced.
    constexpr float kRows[5][8] = {
        {0.2192031f, 0.285f, 0, 0.31f, 0.2136196f, 0.005773503f, 0.07589466f, -0.03162278f},
        {0.2192031f, -0.285f, 0, 0.31f, -0.2136196f, 0.005773503f, -0.07589466f, -0.03162278f},
        {0.09545942f, 0, 0, 0.265f, 0, 0.24826062f, 0, 0.13281566f},
        {0.417193f, 0.385f, 0, -0.335f, 0.023094011f, -0.028867513f, -0.08221922f, 0.03162278f},
        {0.417193f, -0.385f, 0, -0.335f, -0.023094011f, -0.028867513f, 0.08221922f, 0.03162278f},
    };
    // The braces zero the whole matrix, which the columns absent from kColumns rely on.
    std::array<float, 5 * 16> m{};
    // Row r starts at r * 16. For r = 1 and c = 5 the column is 8, so 0.005773503 lands in m[24].
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 8; ++c) m[r * 16 + kColumns[c]] = kRows[r][c];
    return m;
}

// Order-independent maps.
constexpr FoldEntry k4103[] = {{0, 0, 1},    {1, 1, 1},    {2, 2, 1},    {3, 3, 1},    {4, 4, 1},
                               {5, 5, 1},    {6, 6, 1},    {5, 7, 0.5f}, {6, 7, 0.5f}, {0, 8, 0.1f},
                               {1, 8, 0.1f}, {2, 8, 0.1f}, {3, 8, 0.1f}, {4, 8, 0.1f}};
// Source 9 is split in halves between outputs 7 and 8, and source 10 goes at a tenth into outputs
// 0 to 6 only.
constexpr FoldEntry k4105[] = {{0, 0, 1},     {1, 1, 1},     {2, 2, 1},     {3, 3, 1},     {4, 4, 1},
                               {5, 5, 1},     {6, 6, 1},     {7, 7, 1},     {8, 8, 1},     {7, 9, 0.5f},
                               {8, 9, 0.5f},  {0, 10, 0.1f}, {1, 10, 0.1f}, {2, 10, 0.1f}, {3, 10, 0.1f},
                               {4, 10, 0.1f}, {5, 10, 0.1f}, {6, 10, 0.1f}};
// The gains already contain the 0.90158 of the direct outputs: 0.90158 x 0.70711 = 0.6375162 for
// sources 3 and 4. Changing that factor alone would shift the balance between the sources.
constexpr FoldEntry k12290[] = {{0, 0, 0.90158f},    {1, 1, 0.90158f},   {0, 2, 0.52052724f},
                                {1, 2, 0.52052724f}, {0, 3, 0.6375162f}, {1, 4, 0.6375162f}};
constexpr FoldEntry k12293[] = {{0, 0, 1},     {1, 1, 1},     {2, 2, 1},     {3, 3, 1},     {4, 4, 1},
                                {0, 5, 0.25f}, {1, 5, 0.25f}, {2, 5, 0.25f}, {3, 5, 0.25f}, {4, 5, 0.25f},
                                {0, 6, 0.25f}, {1, 6, 0.25f}, {2, 6, 0.25f}, {3, 6, 0.25f}, {4, 6, 0.25f}};
// Source 7 goes mainly into outputs 3 and 4; outputs 5 and 6 get a tenth of that gain.
constexpr FoldEntry k12295[] = {{0, 0, 1}, {1, 1, 1},    {2, 2, 1},    {3, 3, 1},     {4, 4, 1},    {5, 5, 1},
                                {6, 6, 1}, {3, 7, 0.4f}, {4, 7, 0.4f}, {5, 7, 0.04f}, {6, 7, 0.04f}};

// Order-dependent gains, indexed by order - 1.
constexpr float k8193J[] = {0.72443f, 0.70794f, 0.73282f, 0.77624f, 0.79f, 0.79f, 0.79f};
// A factor on k8193J, not a gain of its own: at order 1 sources 1 and 2 get 0.75 x 0.72443 =
// 0.5433225, and from order 2 on the same gain as source 0.
constexpr float k8193I[] = {0.75f, 1, 1, 1, 1, 1, 1};
constexpr float k8194F[] = {1.19f, 1.0f, 0.95f, 0.95f, 0.95f, 0.95f, 0.95f};
// The 0 at order 1 keeps sources 2 and 3 out of the result there.
constexpr float k8194S[] = {0, 0.2875f, 0.475f, 0.57f, 0.61749995f, 0.66499996f, 0.66499996f};
// Holds k8194F times 0.70711 already multiplied out, as in 1.19 x 0.70711 = 0.84146094, so the two
// tables have to change together.
constexpr float k8194R[] = {0.84146094f, 0.70711f, 0.6717545f, 0.6717545f, 0.6717545f, 0.6717545f, 0.6717545f};
constexpr float k8195C[] = {1.02f, 1.1f, 1.05f, 1.02f, 1.02f, 1.01f, 0.98f};
constexpr float k8195F[] = {0.867f, 0.82500005f, 0.84f, 0.867f, 0.816f, 0.909f, 0.65660006f};
constexpr float k8195S[] = {0.51f, 0.33f, 0.42f, 0.51f, 0.612f, 0.505f, 0.7546f};
// Likewise k8195C times 0.70711: 1.1 x 0.70711 = 0.777821.
constexpr float k8195B[] = {0.7212522f, 0.777821f, 0.74246544f, 0.7212522f, 0.7212522f, 0.71418107f, 0.6929678f};
constexpr float kBackShare = 0.70711f;  // the stored factor, not 1/sqrt(2)

// The inner sizes must equal the number of entries written in make_order_maps. A spare element
// would stay {0, 0, 0}, which reads as an entry scaling output 0 by zero.
struct OrderMaps {
    std::array<std::array<FoldEntry, 4>, 7> m8193;
    std::array<std::array<FoldEntry, 6>, 7> m8194;
    std::array<std::array<FoldEntry, 8>, 7> m8195;
};

constexpr OrderMaps make_order_maps() {
    OrderMaps m{};
    for (int i = 0; i < 7; ++i) {
        const float J = k8193J[i], IJ = k8193I[i] * k8193J[i];
        m.m8193[i] = {{{0, 0, J}, {0, 1, IJ}, {0, 2, IJ}, {0, 3, J * kBackShare}}};
        const float F = k8194F[i], S = k8194S[i], R = k8194R[i];
        m.m8194[i] = {{{0, 0, F}, {1, 1, F}, {0, 2, S}, {1, 3, S}, {0, 4, R}, {1, 5, R}}};
        const float C = k8195C[i], F3 = k8195F[i], S3 = k8195S[i], B = k8195B[i];
        // Outputs 1 and 2 take sources 5 and 6 at the gain of their own signal and sources 3 and 4
        // at S3; source 7 goes only into output 0.
        m.m8195[i] = {{{0, 0, C}, {1, 1, F3}, {2, 2, F3}, {1, 5, F3}, {2, 6, F3}, {1, 3, S3}, {2, 4, S3}, {0, 7, B}}};
    }
    return m;
}

// Has to keep static storage, because fixed_fold_down returns spans that point into it.
constexpr OrderMaps kOrderMaps = make_order_maps();

struct FixedMap {
    int code;
    std::span<const FoldEntry> entries;
};
constexpr FixedMap kFixedMaps[] = {{4103, k4103}, {4105, k4105}, {12290, k12290}, {12293, k12293}, {12295, k12295}};

}  // namespace

const std::array<float, 5 * 16> fixed_decoder_5ls_o3 = make_5ls_o3();

std::span<const FoldEntry> fixed_fold_down(int code, int order) {
    // Orders outside the table use its nearest end: 0 or -1 gives index 0, and 9 gives index 6.
    const int i = std::clamp(order, 1, 7) - 1;
    if (code == 8193) return kOrderMaps.m8193[i];
    if (code == 8194) return kOrderMaps.m8194[i];
    if (code == 8195) return kOrderMaps.m8195[i];
    for (const FixedMap& m : kFixedMaps)
        if (m.code == code) return m.entries;
    return {};
}

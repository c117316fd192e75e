// The spectral decoder's rebuild: both ranges' decoders at every order up to
// the master order, with the normalisation factors that hold their amplitude or
// energy over a grid of directions.

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/tfbank.h"
#include "data/direction_grids.h"
#include "modules/decoding/ambi_dec.h"
#include "modules/decoding/ambi_dec_internal.h"
#include "modules/decoding/loudspeaker_designs.h"
#include "spatial/spherical_harmonics.h"

using namespace spectral;

namespace {

constexpr float kPlanarElevationSumDeg = 5.0f;
constexpr int kMinLoudspeakers3d = 4;
constexpr int kMinLoudspeakersAllrad = 3;
constexpr float kOrthonormalW = 0.28209478f;  // 1 / sqrt(4 pi), the orthonormal omnidirectional harmonic
constexpr float kFactorEps = 2.23e-6f;
constexpr float kMedianTolDeg = 0.01f;
constexpr float kDegToRad = 0.017453292f;
constexpr float kHalfPi = 1.5707964f;

// Normalisation grids of planar layouts: a +-60 degree arc for a pair, a full
// ring otherwise.
constexpr int kPairArcSteps = 36;
constexpr float kPairArcStepRad = 0.029088821f;  // 5/3 degrees
constexpr int kRingPoints = 144;
constexpr float kRingStepRad = 0.043633234f;  // 2.5 degrees

/// (azimuth, inclination) radian pairs over which the normalisation is
/// measured.
std::vector<float> normalisation_grid(int L, bool planarLayout) {
    std::vector<float> g;
    if (planarLayout && L == 2) {
        g = {0.0f, kHalfPi};
        for (int k = 1; k <= kPairArcSteps; ++k) {
            const float a = static_cast<float>(k) * kPairArcStepRad;
            g.insert(g.end(), {a, kHalfPi, -a, kHalfPi});
        }
    } else if (planarLayout) {
        for (int i = 0; i < kRingPoints; ++i) g.insert(g.end(), {static_cast<float>(i) * kRingStepRad, kHalfPi});
    } else {
        for (const auto& dir : tdesign480_dirs_deg)
            g.insert(g.end(), {dir[0] * kDegToRad, kHalfPi - dir[1] * kDegToRad});
    }
    return g;
}

/// Factors that give the mean amplitude or the mean energy over the grid of an
/// omnidirectional plane wave.
void measure_factors(const float* D, const float* Dre, int L, int o, const std::vector<float>& Yg, int G,
                     std::array<float, 4>& f) {
    const int nSH = (o + 1) * (o + 1);
    double A = 0.0, B = 0.0;
    float P = 0.0f, Q = 0.0f;
    for (int g = 0; g < G; ++g) {
        const float* y = Yg.data() + static_cast<std::size_t>(g) * 64;
        for (int l = 0; l < L; ++l) {
            float a = 0.0f, b = 0.0f;
            for (int q = 0; q < nSH; ++q) {
                a += D[static_cast<std::size_t>(q) * L + l] * y[q];
                b += Dre[static_cast<std::size_t>(q) * L + l] * y[q];
            }
            A += a;
            P += a * a;
            B += b;
            Q += b * b;
        }
    }
    const double Gd = G;
    f[0] = static_cast<float>(kOrthonormalW / (std::abs(A / Gd) + kFactorEps));
    f[1] = kOrthonormalW / std::sqrt(P / static_cast<float>(G) + kFactorEps);
    f[2] = static_cast<float>(kOrthonormalW / (std::abs(B / Gd) + kFactorEps));
    f[3] = kOrthonormalW / std::sqrt(Q / static_cast<float>(G) + kFactorEps);
}

/// The range's full-order decoder E [L][(N+1)^2]: its custom matrix once, else
/// the symmetrised design.
void design_full_order(ambi_dec_state& h, int r, int m, int N, int L, std::vector<float>& E) {
    const int nSH = (N + 1) * (N + 1);
    E.resize(static_cast<std::size_t>(L) * nSH);
    if (h.custom[r]) {
        design_custom_decoder(h.custom[r], L, N, 0, 0, E.data());
        h.custom[r] = nullptr;  // the matrix stays the caller's
        return;
    }
    design_loudspeaker_decoder_3d(&h.dirs[0][0], L, m < SPK_METHOD_SAD || m > SPK_METHOD_ALLRAD ? SPK_METHOD_SAD : m, N,
                                  0, E.data());
    ambi_dec_symmetrise_decoder(&h.dirs[0][0], L, N, E.data());
}

/// Truncations of E to every order 1..N, plain and max-rE weighted, with their
/// normalisation factors.
void fill_range(ambi_dec_state& h, int r, const std::vector<float>& E, int N, int L, const std::vector<float>& Yg,
                int G) {
    const int nSH = (N + 1) * (N + 1);
    RangeDecoders& rd = h.decoders[r];
    std::vector<float> w;
    for (int o = 1; o <= N; ++o) {
        const int n = (o + 1) * (o + 1);
        rd.plain[o].resize(static_cast<std::size_t>(L) * n);
        rd.maxRe[o].resize(static_cast<std::size_t>(L) * n);
        rd.foldedPlain[o].resize(rd.plain[o].size());
        rd.foldedMaxRe[o].resize(rd.maxRe[o].size());
        w.resize(n);
        design_max_re_weights_3d(o, 0, w.data());
        for (int l = 0; l < L; ++l)
            for (int q = 0; q < n; ++q) {
                const float e = E[static_cast<std::size_t>(l) * nSH + q];
                rd.plain[o][static_cast<std::size_t>(q) * L + l] = e;
                rd.maxRe[o][static_cast<std::size_t>(q) * L + l] = e * w[q];
            }
        measure_factors(rd.plain[o].data(), rd.maxRe[o].data(), L, o, Yg, G, rd.factors[o]);
    }
}

}  // namespace

void ambi_dec_symmetrise_decoder(const float* dirs_deg, int L, int order, float* D) {
    const int nSH = (order + 1) * (order + 1);
    auto azimuth = [&](int l) {
        const float a = dirs_deg[2 * l];
        return a >= 180.0f ? a - 360.0f : a;
    };
    for (int l = 0; l < L; ++l) {
        const float azL = azimuth(l), elL = dirs_deg[2 * l + 1];
        float* rowL = D + static_cast<std::size_t>(l) * nSH;
        if (std::abs(azL) < kMedianTolDeg || std::abs(azL + 180.0f) < kMedianTolDeg) {
            for (int n = 1; n <= order; ++n) std::fill_n(rowL + n * n, n, 0.0f);  // the m < 0 terms
            continue;
        }
        for (int k = l + 1; k < L; ++k) {
            if (std::abs(azimuth(k) + azL) >= kMedianTolDeg || std::abs(elL - dirs_deg[2 * k + 1]) >= kMedianTolDeg)
                continue;
            float* rowK = D + static_cast<std::size_t>(k) * nSH;
            for (int n = 0; n <= order; ++n) {
                for (int q = n * n; q < n * n + n; ++q) {  // m < 0: antisymmetric
                    rowL[q] = (rowL[q] - rowK[q]) * 0.5f;
                    rowK[q] = -rowL[q];
                }
                for (int q = n * n + n; q <= n * n + 2 * n; ++q) {  // m >= 0: symmetric
                    rowL[q] = rowK[q] = (rowL[q] + rowK[q]) * 0.5f;
                }
            }
        }
    }
}

void ambi_dec_rebuild(ambi_dec_state* h) {
    if (!h->status.BeginRebuild()) return;
    const RebuildScope scope(h->status);

    const int N = h->masterOrderRequested;
    const int nSH = (N + 1) * (N + 1);
    const int L = h->requestedCount;
    const int nOut = h->binauraliseRequested ? 2 : L;
    if (!h->filterbank)
        h->filterbank = tfbank_make(nSH, nOut, kHop, 0, 1, TFBANK_LAYOUT_BAND_CH_TIME);
    else
        tfbank_set_channels(h->filterbank.get(), nSH, nOut);
    tfbank_clear(h->filterbank.get());
    tfbank_synthesis_rows(h->filterbank.get(), h->outRe.data(), h->outIm.data());
    h->binauraliseInUse = h->binauraliseRequested;
    h->countInUse = L;

    std::array<int, kRanges> m = h->method;
    for (int& mr : m)
        if (L < kMinLoudspeakersAllrad && mr == SPK_METHOD_ALLRAD) mr = SPK_METHOD_EPAD;

    h->status.Progress("Computing decoder", 0.2f);
    float S = 0.0f;
    for (int l = 0; l < L; ++l) S += std::abs(h->dirs[l][1]);
    const bool planarLayout = S < kPlanarElevationSumDeg || L < kMinLoudspeakers3d;
    h->dimensionality = planarLayout ? 2 : 3;
    const std::vector<float> grid = normalisation_grid(L, planarLayout);
    const int G = static_cast<int>(grid.size() / 2);
    // Orthonormal harmonics of the grid, one row of 64 per point (the leading
    // (o+1)^2 serve order o).
    std::vector<float> Yt(static_cast<std::size_t>(kMaxChannels) * G), Yg(static_cast<std::size_t>(G) * 64, 0.0f);
    sh_real_orthonormal(N, grid.data(), G, Yt.data());
    for (int q = 0; q < nSH; ++q)
        for (int g = 0; g < G; ++g) Yg[static_cast<std::size_t>(g) * 64 + q] = Yt[static_cast<std::size_t>(q) * G + g];

    // Both ranges usually share the method: then the design, the costly part, is
    // made once.
    const bool shared = !h->custom[0] && !h->custom[1] && m[0] == m[1];
    std::vector<float> E;
    design_full_order(*h, 0, m[0], N, L, E);
    fill_range(*h, 0, E, N, L, Yg, G);
    if (!shared) design_full_order(*h, 1, m[1], N, L, E);
    fill_range(*h, 1, E, N, L, Yg, G);
    h->orderInUse = N;
    h->fold.invalidate();

    if (h->hrirReload) prepare_hrirs(*h);
    if (h->binauraliseInUse) fetch_hrtfs(*h);
    h->status.FinishRebuild();
}

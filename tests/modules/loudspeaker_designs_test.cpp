#include "modules/decoding/loudspeaker_designs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "data/direction_grids.h"
#include "spatial/direction_presets.h"
#include "support/closed_form_harmonics.h"

namespace {

constexpr double kPi = std::numbers::pi;

int Channels(int order) {
    return (order + 1) * (order + 1);
}

std::vector<float> Tdesign24() {
    const DirectionList d = preset_directions(PRESET_TDESIGN_24);
    return {d.pairs.begin(), d.pairs.end()};
}

/// Orthonormal harmonics [nSH][nDirs] from the closed form.
std::vector<double> OrthonormalY(int order, const std::vector<float>& dirs) {
    const int n = static_cast<int>(dirs.size() / 2);
    std::vector<double> Y(static_cast<std::size_t>(Channels(order)) * n);
    for (int l = 0; l < n; ++l) {
        const auto y = closed_form::acn(order, dirs[2 * l], dirs[2 * l + 1], closed_form::n3d);
        for (int q = 0; q < Channels(order); ++q) Y[static_cast<std::size_t>(q) * n + l] = y[q] / std::sqrt(4.0 * kPi);
    }
    return Y;
}

std::vector<float> Design(int method, int order, const std::vector<float>& dirs, int maxRE, bool planar = false) {
    const int L = static_cast<int>(dirs.size() / 2);
    std::vector<float> D(static_cast<std::size_t>(L) * Channels(order), -1.0f);
    (planar ? design_loudspeaker_decoder_2d : design_loudspeaker_decoder_3d)(dirs.data(), L, method, order, maxRE,
                                                                             D.data());
    return D;
}

double Legendre(int n, double x) {
    return closed_form::legendre(n, 0, x);
}

TEST(MaxReWeights, FollowTheirClosedForms) {
    for (int order = 0; order <= 7; ++order) {
        const int nSH = Channels(order);
        std::vector<float> w3(nSH), w2(nSH), diag(static_cast<std::size_t>(nSH) * nSH, 5.0f);
        design_max_re_weights_3d(order, 0, w3.data());
        design_max_re_weights_2d(order, 0, w2.data());
        design_max_re_weights_3d(order, 1, diag.data());
        const double x = std::cos(2.4068089 / (order + 1.51));
        for (int q = 0; q < nSH; ++q) {
            const int n = static_cast<int>(std::sqrt(static_cast<double>(q)));
            EXPECT_NEAR(w3[q], Legendre(n, x), 2e-6) << "order " << order << " channel " << q;
            EXPECT_NEAR(w2[q], std::cos(n * kPi / (2.0 * order + 2.0)), 1e-6);
        }
        EXPECT_EQ(w3[0], 1.0f);
        int nonzero = 0;
        for (int r = 0; r < nSH; ++r)
            for (int c = 0; c < nSH; ++c) {
                const float v = diag[static_cast<std::size_t>(r) * nSH + c];
                EXPECT_EQ(v, r == c ? w3[r] : 0.0f);
                nonzero += v != 0.0f;
            }
        EXPECT_EQ(nonzero, nSH);
    }
    std::vector<float> w(4);
    design_max_re_weights_3d(1, 0, w.data());
    EXPECT_NEAR(w[1], 0.574, 1e-3);
}

TEST(LoudspeakerDesigns, SamplingDecoderIsTheScaledTranspose) {
    const std::vector<float> dirs = Tdesign24();
    const std::vector<double> Y = OrthonormalY(1, dirs);
    for (int method : {SPK_METHOD_SAD, 0, 5, -1}) {
        const std::vector<float> D = Design(method, 1, dirs, 0);
        for (int l = 0; l < 24; ++l)
            for (int q = 0; q < 4; ++q)
                EXPECT_NEAR(D[l * 4 + q], 4.0 * kPi / 24.0 * Y[q * 24 + l], 1e-6) << "method " << method;
    }
}

TEST(LoudspeakerDesigns, ModeMatchingInvertsTheHarmonics) {
    const std::vector<float> dirs = Tdesign24();
    const int order = 3, nSH = 16;
    const std::vector<double> Y = OrthonormalY(order, dirs);
    const std::vector<float> D = Design(SPK_METHOD_MMD, order, dirs, 0);
    for (int a = 0; a < nSH; ++a)
        for (int b = 0; b < nSH; ++b) {
            double s = 0.0;
            for (int l = 0; l < 24; ++l) s += Y[a * 24 + l] * D[l * nSH + b];
            EXPECT_NEAR(s, a == b ? 1.0 : 0.0, 1e-4) << a << ", " << b;
        }
}

TEST(LoudspeakerDesigns, EnergyPreservingDecoderIsOrthogonal) {
    // More loudspeakers than harmonics: D^T D = 4 pi / L I; fewer: D D^T = 4 pi / L I.
    struct Case {
        int order;
        std::vector<float> dirs;
    };
    std::vector<float> cube;
    for (int i = 0; i < 8; ++i)
        cube.insert(cube.end(),
                    {45.0f + 90.0f * (i % 4) - (i % 4 >= 2 ? 360.0f : 0.0f), i < 4 ? 35.26439f : -35.26439f});
    for (const Case& c : {Case{3, Tdesign24()}, Case{3, cube}}) {
        const int L = static_cast<int>(c.dirs.size() / 2), nSH = Channels(c.order);
        const std::vector<float> D = Design(SPK_METHOD_EPAD, c.order, c.dirs, 0);
        const bool tall = L >= nSH;
        const int k = tall ? nSH : L;
        for (int a = 0; a < k; ++a)
            for (int b = 0; b < k; ++b) {
                double s = 0.0;
                for (int i = 0; i < (tall ? L : nSH); ++i)
                    s += tall ? D[i * nSH + a] * D[i * nSH + b] : D[a * nSH + i] * D[b * nSH + i];
                EXPECT_NEAR(s, a == b ? 4.0 * kPi / L : 0.0, 1e-4) << "L " << L << ": " << a << ", " << b;
            }
    }
}

TEST(LoudspeakerDesigns, EveryMethodLocalisesOnTheTdesign) {
    // Plane waves from the 480 directions of a t-design, decoded at order 3 with max-rE: the energy vector
    // points within 6 degrees of the source and the loudness stays within 2 dB.
    const std::vector<float> dirs = Tdesign24();
    const int order = 3, nSH = 16, L = 24;
    for (int method = SPK_METHOD_SAD; method <= SPK_METHOD_ALLRAD; ++method) {
        const std::vector<float> D = Design(method, order, dirs, 1);
        double worstAngle = 0.0, loMin = 1e30, loMax = 0.0;
        for (int s = 0; s < 480; ++s) {
            const double az = tdesign480_dirs_deg[s][0], el = tdesign480_dirs_deg[s][1];
            const auto y = closed_form::acn(order, az, el, closed_form::n3d);
            double rE[3] = {0, 0, 0}, energy = 0.0;
            for (int l = 0; l < L; ++l) {
                double g = 0.0;
                for (int q = 0; q < nSH; ++q) g += D[l * nSH + q] * y[q];
                const double a = dirs[2 * l] * kPi / 180, e = dirs[2 * l + 1] * kPi / 180;
                rE[0] += g * g * std::cos(e) * std::cos(a);
                rE[1] += g * g * std::cos(e) * std::sin(a);
                rE[2] += g * g * std::sin(e);
                energy += g * g;
            }
            const double a = az * kPi / 180, e = el * kPi / 180;
            const double u[3] = {std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), std::sin(e)};
            const double norm = std::sqrt(rE[0] * rE[0] + rE[1] * rE[1] + rE[2] * rE[2]);
            const double cosAngle = (rE[0] * u[0] + rE[1] * u[1] + rE[2] * u[2]) / norm;
            worstAngle = std::max(worstAngle, std::acos(std::clamp(cosAngle, -1.0, 1.0)) * 180 / kPi);
            loMin = std::min(loMin, energy);
            loMax = std::max(loMax, energy);
        }
        EXPECT_LT(worstAngle, 6.0) << "method " << method;
        EXPECT_LT(10.0 * std::log10(loMax / loMin), 2.0) << "method " << method;
    }
}

TEST(LoudspeakerDesigns, PlanarAllradPansAroundARingAtEveryOrder) {
    // The high orders guard against the ring's dependent harmonics being inverted into noise.
    std::vector<float> ring;
    for (int k = 0; k < 8; ++k) ring.insert(ring.end(), {k < 5 ? 45.0f * k : 45.0f * k - 360.0f, 0.0f});
    const int L = 8;
    for (int order = 1; order <= 7; ++order) {
        const int nSH = Channels(order);
        const std::vector<float> D = Design(SPK_METHOD_ALLRAD, order, ring, 0, true);
        double loMin = 1e30, loMax = 0.0;
        for (float az = -180.0f; az < 180.0f; az += 7.5f) {
            const auto y = closed_form::acn(order, az, 0.0, closed_form::n3d);
            double x = 0.0, yv = 0.0, e = 0.0;
            for (int l = 0; l < L; ++l) {
                double g = 0.0;
                for (int q = 0; q < nSH; ++q) g += D[l * nSH + q] * y[q];
                x += g * g * std::cos(ring[2 * l] * kPi / 180);
                yv += g * g * std::sin(ring[2 * l] * kPi / 180);
                e += g * g;
            }
            const double err = std::remainder(std::atan2(yv, x) * 180 / kPi - az, 360.0);
            EXPECT_LT(std::abs(err), 8.0) << "order " << order << " at " << az;  // pairs 45 degrees apart
            loMin = std::min(loMin, e);
            loMax = std::max(loMax, e);
        }
        EXPECT_GT(loMin, 0.1) << "order " << order;
        EXPECT_LT(10.0 * std::log10(loMax / loMin), 2.0) << "order " << order;
    }
}

TEST(CustomDecoder, CopiesTransposesAndWeights) {
    const int order = 1, L = 3, nSH = 4;
    std::vector<float> src(L * nSH);
    for (int i = 0; i < L * nSH; ++i) src[i] = 0.1f * static_cast<float>(i) + 0.3f;
    std::vector<float> D(L * nSH);
    design_custom_decoder(src.data(), L, order, 0, 0, D.data());
    EXPECT_EQ(D, src);

    design_custom_decoder(src.data(), L, order, 0, 1, D.data());  // src read as [nSH][L]
    for (int l = 0; l < L; ++l)
        for (int q = 0; q < nSH; ++q) EXPECT_EQ(D[l * nSH + q], src[q * L + l]);

    design_custom_decoder(src.data(), L, order, 1, 0, D.data());
    const float w1 = std::cos(static_cast<float>(kPi) / 4.0f);  // the planar weight, even for a 3-D layout
    for (int l = 0; l < L; ++l) {
        EXPECT_EQ(D[l * nSH], src[l * nSH]);
        for (int q = 1; q < nSH; ++q) EXPECT_NEAR(D[l * nSH + q], src[l * nSH + q] * w1, 1e-6f);
    }
}

}  // namespace

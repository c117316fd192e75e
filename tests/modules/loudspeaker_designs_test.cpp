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

// Layouts as the layout tables list them: four flat ones, and 4.0.4 with its four loudspeakers at 45 degrees.
const std::vector<float> kFiveZero = {30, 0, -30, 0, 0, 0, 110, 0, -110, 0};
const std::vector<float> kSevenZero = {30, 0, -30, 0, 0, 0, 90, 0, -90, 0, 135, 0, -135, 0};
const std::vector<float> kQuad = {30, 0, -30, 0, 110, 0, -110, 0};
const std::vector<float> kHexagon = {30, 0, -30, 0, 90, 0, -90, 0, 150, 0, -150, 0};
const std::vector<float> kFourZeroFour = {30, 0, -30, 0, 110, 0, -110, 0, 30, 45, -30, 45, 110, 45, -110, 45};

/// Loudspeaker gains D y for a plane wave from (az, el), degrees.
std::vector<double> Gains(const std::vector<float>& D, int order, double az, double el) {
    const int nSH = Channels(order), L = static_cast<int>(D.size()) / nSH;
    const auto y = closed_form::acn(order, az, el, closed_form::n3d);
    std::vector<double> g(L, 0.0);
    for (int l = 0; l < L; ++l)
        for (int q = 0; q < nSH; ++q) g[l] += D[static_cast<std::size_t>(l) * nSH + q] * y[q];
    return g;
}

/// Azimuth of the energy vector of the gains over the loudspeakers' azimuths, degrees.
double EnergyAzimuth(const std::vector<double>& g, const std::vector<float>& dirs) {
    double x = 0.0, y = 0.0;
    for (std::size_t l = 0; l < g.size(); ++l) {
        x += g[l] * g[l] * std::cos(dirs[2 * l] * kPi / 180);
        y += g[l] * g[l] * std::sin(dirs[2 * l] * kPi / 180);
    }
    return std::atan2(y, x) * 180 / kPi;
}

TEST(LoudspeakerDesigns, EnergyPreservingDecoderKeepsTheAzimuthOfElevatedSources) {
    // Layouts with fewer independent directions than harmonics: every flat one, and 4.0.4 from order 2. Each
    // flat-layout source stands at an azimuth that the decoder places within 5 degrees on the horizon, so what
    // is measured is what its height does. From order 2 the sources stay at or below 45 degrees: a flat layout
    // reads the zonal degree-2 harmonic as an inverted omnidirectional one, which outweighs the omnidirectional
    // channel above 51 degrees (P2(sin el) > 0.4); higher still (60 degrees on the hexagon) EPAD, weighing
    // alike every mode that it reproduces, sends such a source to the rear. The order-3 rows are full-rank
    // designs, kept as they were.
    struct Case {
        const char* layout;
        const std::vector<float>* dirs;
        int order;
        double az, el;
    };
    const Case cases[] = {
        {"5.0", &kFiveZero, 1, 90, 60},        {"5.0", &kFiveZero, 1, -90, 45},
        {"5.0", &kFiveZero, 1, 90, 30},        {"5.0", &kFiveZero, 2, 90, 30},
        {"5.0", &kFiveZero, 2, -105, 45},      {"5.0", &kFiveZero, 3, 30, 30},
        {"7.0", &kSevenZero, 1, 105, 45},      {"7.0", &kSevenZero, 1, -60, 60},
        {"7.0", &kSevenZero, 1, 60, 30},       {"7.0", &kSevenZero, 2, 90, 45},
        {"7.0", &kSevenZero, 2, -60, 30},      {"7.0", &kSevenZero, 2, 105, 45},
        {"7.0", &kSevenZero, 3, 90, 30},       {"quad", &kQuad, 1, 90, 45},
        {"quad", &kQuad, 1, -105, 60},         {"quad", &kQuad, 1, 0, 30},
        {"quad", &kQuad, 2, 30, 30},           {"quad", &kQuad, 3, 105, 30},
        {"hexagon", &kHexagon, 1, 0, 30},      {"hexagon", &kHexagon, 1, -150, 60},
        {"hexagon", &kHexagon, 1, 120, 45},    {"hexagon", &kHexagon, 2, 0, 45},
        {"hexagon", &kHexagon, 2, -135, 30},   {"hexagon", &kHexagon, 2, 60, 45},
        {"hexagon", &kHexagon, 3, 90, 60},     {"4.0.4", &kFourZeroFour, 2, 180, 45},
        {"4.0.4", &kFourZeroFour, 2, 180, 60}, {"4.0.4", &kFourZeroFour, 2, 90, 45},
        {"4.0.4", &kFourZeroFour, 3, 30, 45},
    };
    for (const Case& c : cases)
        for (bool planar : {false, true}) {
            const std::vector<float> D = Design(SPK_METHOD_EPAD, c.order, *c.dirs, 0, planar);
            const double error = std::remainder(EnergyAzimuth(Gains(D, c.order, c.az, c.el), *c.dirs) - c.az, 360.0);
            EXPECT_LT(std::abs(error), 10.0) << c.layout << " order " << c.order << " at (" << c.az << ", " << c.el
                                             << ")" << (planar ? " planar" : "");
        }
}

TEST(LoudspeakerDesigns, EnergyPreservingDecoderCannotTellUpFromDownOnAFlatLayout) {
    // A flat layout reproduces nothing that is odd about the horizon: mirrored sources get the same gains.
    for (const std::vector<float>* dirs : {&kFiveZero, &kSevenZero, &kQuad, &kHexagon})
        for (int order = 1; order <= 7; ++order)
            for (bool planar : {false, true}) {
                const std::vector<float> D = Design(SPK_METHOD_EPAD, order, *dirs, 0, planar);
                double worst = 0.0;
                for (double az = -180.0; az < 180.0; az += 45.0) {
                    const std::vector<double> up = Gains(D, order, az, 40.0), down = Gains(D, order, az, -40.0);
                    for (std::size_t l = 0; l < up.size(); ++l) worst = std::max(worst, std::abs(up[l] - down[l]));
                }
                EXPECT_LT(worst, 1e-5) << dirs->size() / 2 << " loudspeakers, order " << order
                                       << (planar ? " planar" : "");
            }
}

TEST(LoudspeakerDesigns, EnergyPreservingDecoderOfAFullRankLayoutIsTheOrthogonalFactor) {
    // 5.0.4 at order 1 has four clear singular values, so D = V U^T sqrt(4 pi / 9) is unique. Reference from
    // NumPy in double precision:
    //   d = [(30, 0), (-30, 0), (0, 0), (110, 0), (-110, 0), (30, 45), (-30, 45), (110, 45), (-110, 45)]
    //   a, e = np.radians(d).T
    //   Y = np.array([np.ones_like(a), np.sqrt(3) * np.cos(e) * np.sin(a), np.sqrt(3) * np.sin(e),
    //                 np.sqrt(3) * np.cos(e) * np.cos(a)]) / np.sqrt(4 * np.pi)
    //   U, s, Vt = np.linalg.svd(Y); D = Vt[:4].T @ U.T * np.sqrt(4 * np.pi / len(d))
    const std::vector<float> dirs = {30, 0, -30, 0, 0, 0, 110, 0, -110, 0, 30, 45, -30, 45, 110, 45, -110, 45};
    const float expected[9][4] = {
        {0.36014789f, 0.32046001f, -0.18538825f, 0.47538994f},   {0.36014789f, -0.32046001f, -0.18538825f, 0.47538994f},
        {0.33092098f, 0.00000000f, -0.17907834f, 0.56841763f},   {0.62368620f, 0.60226781f, -0.24228448f, -0.36343836f},
        {0.62368620f, -0.60226781f, -0.24228448f, -0.36343836f}, {0.13847494f, 0.22659945f, 0.56243371f, 0.33256455f},
        {0.13847494f, -0.22659945f, 0.56243371f, 0.33256455f},   {0.32482466f, 0.42586765f, 0.52220200f, -0.26057663f},
        {0.32482466f, -0.42586765f, 0.52220200f, -0.26057663f},
    };
    const std::vector<float> D = Design(SPK_METHOD_EPAD, 1, dirs, 0);
    for (int l = 0; l < 9; ++l)
        for (int q = 0; q < 4; ++q) EXPECT_NEAR(D[l * 4 + q], expected[l][q], 2e-6) << l << ", " << q;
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

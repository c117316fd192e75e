/*
 * Checks the modal coefficients of microphone arrays against closed forms, then the array
 * simulation against plane waves and the analysis functions against sinc coherence and simple
 * filters. Coefficient buffers hold one row of N + 1 orders per kr, while simulated responses are
 * indexed by frequency, then microphone, then source. Several coefficient buffers are filled with
 * 7 + 7i beforehand, so that an entry left unwritten cannot pass for a zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "spatial/sph_array.h"

namespace {

using c32 = std::complex<float>;
using c64 = std::complex<double>;

constexpr double kFourPi = 4 * std::numbers::pi;
const c64 kI{0, 1};

c64 i_power(int n) {
    return std::pow(kI, n);
}

double dsph_j(int n, double x) {
    // Orders above 0 need a nonzero x, since the recurrence divides by it.
    return n == 0 ? -std::sph_bessel(1, x) : std::sph_bessel(n - 1, x) - (n + 1) * std::sph_bessel(n, x) / x;
}
double dsph_y(int n, double x) {
    return n == 0 ? -std::sph_neumann(1, x) : std::sph_neumann(n - 1, x) - (n + 1) * std::sph_neumann(n, x) / x;
}

// By the Wronskian j y' - j' y = 1/x^2: j - (j'/h2') h2 = -i / (x^2 h2').
c64 rigid_radial(int n, double x) {
    // The divisor is h2' = j' - i y'. This form avoids subtracting two nearly equal products, so
    // it stays accurate for high orders and small x without repeating the direct expression.
    return -kI / (x * x * c64(dsph_j(n, x), -dsph_y(n, x)));
}

std::vector<c64> sph(int N, const std::vector<double>& kr, int type, double d) {
    std::vector<c64> b(kr.size() * (N + 1), c64(7, 7));
    array_modal_coeffs_sph(N, kr.data(), static_cast<int>(kr.size()), type, d, b.data());
    return b;
}

}  // namespace

TEST(ModalCoefficients, SphericalArraysAgainstClosedForms) {
    const int N = 6;
    const std::vector<double> kr = {0.3, 1.0, 4.0, 9.5};
    const std::vector<c64> open = sph(N, kr, ARRAY_OPEN_OMNI, 0), rigid = sph(N, kr, ARRAY_RIGID, 0);
    const std::vector<c64> cardioid = sph(N, kr, ARRAY_OPEN_DIRECTIONAL, 0.5);
    for (std::size_t k = 0; k < kr.size(); ++k)
        for (int n = 0; n <= N; ++n) {
            // Spherical coefficients carry 4 pi i^n in front of the radial part; the cylindrical
            // ones further down carry i^n alone.
            const c64 on = kFourPi * i_power(n);
            const double x = kr[k];
            const std::size_t at = k * (N + 1) + n;
            EXPECT_NEAR(std::abs(open[at] - on * std::sph_bessel(n, x)), 0, 1e-9) << k << " " << n;
            EXPECT_NEAR(std::abs(rigid[at] - on * rigid_radial(n, x)), 0, 1e-8 * std::abs(rigid[at])) << k << " " << n;
            // A directional sensor mixes pressure and radial derivative as d j - i (1 - d) j';
            // with d = 0.5 both weights are 0.5.
            const c64 directional = 0.5 * std::sph_bessel(n, x) - kI * 0.5 * dsph_j(n, x);
            EXPECT_NEAR(std::abs(cardioid[at] - on * directional), 0, 1e-9) << k << " " << n;
        }
    EXPECT_NEAR(open[1 * (N + 1)].real(), 10.574, 1e-3) << "4 pi sin(1)";
    // The directivity 0.3 must have no effect here: at the surface of a rigid sphere the radial
    // derivative of the total field is zero.
    EXPECT_EQ(sph(N, kr, ARRAY_RIGID_DIRECTIONAL, 0.3), rigid);
    EXPECT_EQ(sph(N, kr, 7, 0.3), open) << "an unknown type is open and omnidirectional";
}

TEST(ModalCoefficients, RigidSphereAtZeroAndAtUnitKr) {
    const std::vector<c64> b = sph(2, {0.0, 1.0}, ARRAY_RIGID, 0);
    EXPECT_EQ(b[0], c64(kFourPi, 0));
    EXPECT_EQ(b[1], c64(0, 0));
    EXPECT_EQ(b[2], c64(0, 0));
    // With N = 2, index 3 is order 0 of the second row, x = 1. There h2' is -0.301 - 1.382i, so -i
    // / h2' is 0.691 + 0.151i, and 4 pi times that gives 8.68 + 1.89i.
    EXPECT_NEAR(b[3].real(), 8.68, 0.01);
    EXPECT_NEAR(b[3].imag(), 1.89, 0.01);
}

TEST(ModalCoefficients, ScattererFormsAndTheOrdersBeyondReach) {
    const int N = 5;
    // The scatterer has 0.8 of the sensor radius throughout: 0.4 / 0.5, 1.6 / 2 and 4.8 / 6.
    const std::vector<double> kr = {0.5, 2.0, 6.0}, kR = {0.4, 1.6, 4.8};
    std::vector<c64> omni(kr.size() * (N + 1)), dir(omni.size()), same(omni.size());
    array_modal_coeffs_scatterer(N, kr.data(), kR.data(), 3, omni.data());
    array_modal_coeffs_scatterer_dir(N, kr.data(), kR.data(), 3, 1.0, dir.data());
    array_modal_coeffs_scatterer(N, kr.data(), kr.data(), 3, same.data());
    const std::vector<c64> rigid = sph(N, kr, ARRAY_RIGID, 0);
    for (std::size_t i = 0; i < omni.size(); ++i) {
        EXPECT_NEAR(std::abs(dir[i] - omni[i]), 0, 1e-9) << "d = 1 is omnidirectional";
        EXPECT_NEAR(std::abs(same[i] - rigid[i]), 0, 1e-9) << "sensors on the sphere";
    }
    // At kr = 1e-3 the second-kind recurrence overflows long before order 150: the orders above its
    // reach come back 0, whatever the buffer held.
    const int high = 150;
    const double tiny = 1e-3, sphere = 0.5e-3;
    std::vector<c64> b(high + 1, c64(7, 7)), bd(high + 1, c64(7, 7));
    array_modal_coeffs_scatterer(high, &tiny, &sphere, 1, b.data());
    array_modal_coeffs_scatterer_dir(high, &tiny, &sphere, 1, 0.5, bd.data());
    EXPECT_EQ(b[high], c64(0, 0));
    EXPECT_EQ(bd[high], c64(0, 0));
    EXPECT_NE(b[0], c64(0, 0));
}

TEST(ModalCoefficients, CylindricalArrays) {
    const int N = 5;
    const std::vector<double> kr = {0.0, 0.8, 3.0};
    std::vector<c64> open(kr.size() * (N + 1)), rigid(open.size()), unsupported(open.size(), c64(7, 7));
    array_modal_coeffs_cyl(N, kr.data(), 3, ARRAY_OPEN_OMNI, open.data());
    array_modal_coeffs_cyl(N, kr.data(), 3, ARRAY_RIGID, rigid.data());
    array_modal_coeffs_cyl(N, kr.data(), 3, ARRAY_OPEN_DIRECTIONAL, unsupported.data());
    EXPECT_EQ(open[0], c64(1, 0)) << "J_0(0) = 1";
    EXPECT_EQ(rigid[0], c64(1, 0));
    for (int n = 1; n <= N; ++n) EXPECT_EQ(open[n], c64(0, 0));
    // Starts at 1 because the first row has kr = 0, where the closed form would divide by zero;
    // that row is checked above.
    for (int k = 1; k < 3; ++k)
        for (int n = 0; n <= N; ++n) {
            const double x = kr[k];
            const std::size_t at = k * (N + 1) + n;
            EXPECT_NEAR(std::abs(open[at] - i_power(n) * std::cyl_bessel_j(n, x)), 0, 1e-9);
            // J - (J'/H2') H2 = -i (2 / (pi x)) / H2' by the Wronskian J Y' - J' Y = 2 / (pi x).
            const double dJ =
                n == 0 ? -std::cyl_bessel_j(1, x) : 0.5 * (std::cyl_bessel_j(n - 1, x) - std::cyl_bessel_j(n + 1, x));
            const double dY =
                n == 0 ? -std::cyl_neumann(1, x) : 0.5 * (std::cyl_neumann(n - 1, x) - std::cyl_neumann(n + 1, x));
            const c64 expected = i_power(n) * (-kI * (2 / (std::numbers::pi * x)) / c64(dJ, -dY));
            EXPECT_NEAR(std::abs(rigid[at] - expected), 0, 1e-8 * std::abs(expected)) << k << " " << n;
        }
    // A sensor type that cylinders do not support must clear the whole output, not leave the 7 +
    // 7i in place.
    for (c64 v : unsupported) EXPECT_EQ(v, c64(0, 0));
}

TEST(ArraySimulation, OpenArraysHearPlaneWaves) {
    // Summed to a high order, the modal expansion is the plane wave e^(i kr cos angle) itself.
    const int N = 30;
    // Order 30 lies far above kr = 3, and j_n is negligible long before it, so cutting the series
    // there does not show at 1e-5.
    const std::vector<double> kr = {0.5, 3.0};
    const float mics[6] = {0.3f, 0.2f, -2.0f, -0.9f, 1.4f, 0.0f};  // (azimuth, elevation), radians
    const float sources[4] = {40.0f, 15.0f, -100.0f, 60.0f};       // degrees
    std::vector<c32> H(2 * 3 * 2);
    array_simulate_sph(N, kr.data(), nullptr, 2, mics, 3, sources, 2, ARRAY_OPEN_OMNI, 1.0, H.data());
    auto unit = [](double az, double el, double* u) {
        u[0] = std::cos(el) * std::cos(az), u[1] = std::cos(el) * std::sin(az), u[2] = std::sin(el);
    };
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 3; ++i)
            for (int s = 0; s < 2; ++s) {
                double u[3], v[3];
                unit(mics[2 * i], mics[2 * i + 1], u);
                unit(sources[2 * s] * std::numbers::pi / 180, sources[2 * s + 1] * std::numbers::pi / 180, v);
                // The dot product of the two unit vectors is the cosine of the angle between
                // microphone and source.
                const c64 expected = std::exp(kI * kr[k] * (u[0] * v[0] + u[1] * v[1] + u[2] * v[2]));
                EXPECT_NEAR(std::abs(c64(H[(k * 3 + i) * 2 + s]) - expected), 0, 1e-5) << k << " " << i << " " << s;
            }

    // The circular array: each microphone at its own angle hears e^(i kr cos(angle - source azimuth)).
    const float angles[4] = {0.0f, 1.5707964f, 3.1415927f, -1.5707964f};
    std::vector<c32> Hc(2 * 4 * 2);
    array_simulate_cyl(N, kr.data(), 2, angles, 4, sources, 2, ARRAY_OPEN_OMNI, Hc.data());
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 4; ++i)
            for (int s = 0; s < 2; ++s) {
                // Only the azimuth of a source enters: the index 2 * s steps over the elevations
                // 15 and 60.
                const c64 expected =
                    std::exp(kI * kr[k] * std::cos(angles[i] - sources[2 * s] * std::numbers::pi / 180));
                EXPECT_NEAR(std::abs(c64(Hc[(k * 4 + i) * 2 + s]) - expected), 0, 1e-5) << k << " " << i << " " << s;
            }
}

TEST(ArrayAnalysis, AliasingNoiseLimitsAndDiffuseCoherence) {
    // The limit is where kr equals the order: 4 * 343 / (2 pi * 0.042) is about 5199 Hz.
    EXPECT_NEAR(array_alias_freq(0.042f, 343.0f, 4), 4 * 343 / (2 * std::numbers::pi * 0.042), 0.5);

    std::vector<float> f(4);
    array_order_noise_limits(4, 32, 0.042f, 343.0f, ARRAY_RIGID, 1.0, 20.0f, f.data());
    for (int n = 1; n < 4; ++n) EXPECT_GT(f[n], f[n - 1]) << "higher orders need higher frequencies";
    for (float v : f) EXPECT_GT(v, 0.0f);

    // Open omnidirectional sensors on a sphere: the coherence of a diffuse field is 4 pi sinc(k distance).
    const int N = 25;
    const float sensors[6] = {0.0f, 0.0f, 1.2f, 0.4f, -2.5f, -1.0f};
    const std::vector<double> kr = {0.4, 2.0};
    std::vector<double> M(3 * 3 * 2);
    array_diffuse_coherence(N, sensors, 3, ARRAY_OPEN_OMNI, 1.0, kr.data(), 2, M.data());
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const double ci = std::cos(sensors[2 * i + 1]), cj = std::cos(sensors[2 * j + 1]);
            // Cosine of the angle between sensors i and j, by the spherical law of cosines.
            const double dot = ci * cj * std::cos(sensors[2 * i] - sensors[2 * j]) +
                               std::sin(sensors[2 * i + 1]) * std::sin(sensors[2 * j + 1]);
            // Distance between two points on the unit sphere: perpendicular directions have dot 0
            // and chord 1.414. For i == j rounding can push dot above 1, and max() keeps the
            // square root from becoming NaN.
            const double chord = std::sqrt(std::max(0.0, 2 - 2 * dot));
            // Frequency is the last index of M, unlike in the simulated responses. On the diagonal
            // the chord is 0 and j_0 is 1, so the expected value is 4 pi.
            for (int k = 0; k < 2; ++k)
                EXPECT_NEAR(M[(i * 3 + j) * 2 + k], kFourPi * std::sph_bessel(0, kr[k] * chord), 1e-4) << i << j << k;
        }
}

TEST(ArrayAnalysis, ShtFilterEvaluationMeasuresCorrelationAndLevel) {
    // Microphones that are the harmonics themselves: identity filters give correlation 1 and 0 dB, half
    // gain -6 dB, and noise lowers the correlation.
    const int N = 1, nSH = 4, nGrid = 6;
    // Azimuth and elevation, in degrees, of the six axis directions. Averaged over them the four
    // channels are orthonormal: a first-degree channel squares to 3 at two points and to 0 at the
    // other four, so its mean square is 6 / 6 = 1.
    const float grid[6][2] = {{0, 0}, {180, 0}, {90, 0}, {-90, 0}, {0, 90}, {0, -90}};
    std::vector<c32> Y(nSH * nGrid);
    for (int g = 0; g < nGrid; ++g) {
        const double az = grid[g][0] * std::numbers::pi / 180, el = grid[g][1] * std::numbers::pi / 180;
        // ACN order: the constant, then Y, Z and X.
        const double v[4] = {1, std::sqrt(3.0) * std::cos(el) * std::sin(az), std::sqrt(3.0) * std::sin(el),
                             std::sqrt(3.0) * std::cos(el) * std::cos(az)};
        for (int q = 0; q < nSH; ++q) Y[q * nGrid + g] = c32(static_cast<float>(v[q]), 0);
    }
    // Two frequency bands of one 4x4 filter matrix each; the first becomes the identity and the
    // second half of it.
    std::vector<c32> H(2 * nSH * nSH, c32(0, 0)), mics(2 * nSH * nGrid);
    for (int q = 0; q < nSH; ++q) {
        H[q * nSH + q] = 1.0f;
        H[nSH * nSH + q * nSH + q] = 0.5f;
    }
    for (int b = 0; b < 2; ++b) std::copy(Y.begin(), Y.end(), mics.begin() + b * nSH * nGrid);
    std::vector<float> corr(2 * 2), level(2 * 2);
    array_eval_sht_filters(N, H.data(), nSH, 2, mics.data(), nGrid, Y.data(), corr.data(), level.data());
    for (int n = 0; n < 2; ++n) {
        EXPECT_NEAR(corr[n], 1.0f, 1e-5f);
        EXPECT_NEAR(level[n], 0.0f, 1e-4f);
        EXPECT_NEAR(corr[2 + n], 1.0f, 1e-5f);
        // Correlation ignores a common gain, but the level measures energy: 0.5^2 = 0.25, or -6.02
        // dB.
        EXPECT_NEAR(level[2 + n], 10 * std::log10(0.25f), 1e-4f);
    }
    mics[3 * nGrid + 0] += c32(1.5f, 0);  // disturb the X microphone at one grid point
    // Just the first band is evaluated, so only corr[0] and corr[1] are looked at. Through the
    // identity filters each channel reads a single microphone, so the disturbance reaches degree 1
    // but not degree 0.
    array_eval_sht_filters(N, H.data(), nSH, 1, mics.data(), nGrid, Y.data(), corr.data(), level.data());
    EXPECT_NEAR(corr[0], 1.0f, 1e-5f);
    EXPECT_LT(corr[1], 0.99f);
}

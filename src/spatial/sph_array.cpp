/*
 * Modal coefficients are turned here into simulated array responses, noise-limit frequencies and
 * diffuse-field coherence. The modal routines zero b, fetch Bessel and Hankel tables for every kr
 * at once, then write one row per kr. The simulators multiply that matrix by an angular matrix
 * built per source from Legendre polynomials or cosines, and store_source puts the product into
 * one column of H. Spherical coefficients carry a factor 4 pi that the users of b divide out
 * again, while cylindrical ones have none. The filter evaluation at the end stands apart and uses
 * no modal coefficients.
 */
#include "spatial/sph_array.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/matmul.h"
#include "core/vector_ops.h"
#include "spatial/coordinates.h"
#include "spatial/cyl_bessel.h"
#include "spatial/sph_bessel.h"
#include "spatial/spherical_harmonics.h"

namespace {

using c32 = std::complex<float>;
using c64 = std::complex<double>;

constexpr double kFourPi = 12.566370614359172;
constexpr double kTinyKr = 1e-20;
// Keeps the division by an RMS and the logarithm in array_eval_sht_filters finite; a silent degree
// reads about -86.5 dB.
constexpr float kLevelGuard = 2.23e-9f;

// i^n, exactly.
c64 i_power(int n) {
    // The two low bits of n select the power, so n = 6 gives index 2 and -1; no rounding enters as
    // it would through a complex pow.
    constexpr c64 cycle[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    return cycle[n & 3];
}

struct SphericalParts {
    // Highest order that every nonzero argument reached, shared by all rows of the tables. It is 0
    // when all arguments are practically zero.
    int nmax = 0;
    std::vector<double> j, dj;
    // Stay empty unless bessel_parts was called with hankel set, so they may be indexed only then.
    std::vector<c64> h, dh;
};

SphericalParts bessel_parts(int N, const double* x, int count, bool hankel) {
    SphericalParts p;
    const std::size_t size = static_cast<std::size_t>(count) * (N + 1);
    p.j.resize(size);
    p.dj.resize(size);
    bessel_sph_j_all(N, x, count, &p.nmax, p.j.data(), p.dj.data());
    if (hankel) {
        int nmaxH = 0;
        p.h.resize(size);
        p.dh.resize(size);
        hankel_sph_h2_all(N, x, count, &nmaxH, p.h.data(), p.dh.data());
        // An order missing from either family is unusable: past its reach dh is left at 0, and the
        // quotient dj / dh would not be finite.
        p.nmax = std::min(p.nmax, nmaxH);
    }
    return p;
}

// Legendre polynomials P_0..P_N at the points x, [N+1][count].
std::vector<double> legendre_polynomials(int N, const std::vector<double>& x) {
    // Each degree n makes sh_legendre fill n + 1 rows, one per order m. Only the first, m = 0, is
    // the plain polynomial, so the rest is dropped.
    const int count = static_cast<int>(x.size());
    std::vector<double> P(static_cast<std::size_t>(N + 1) * count), rows;
    for (int n = 0; n <= N; ++n) {
        rows.assign(static_cast<std::size_t>(n + 1) * count, 0.0);
        sh_legendre(n, x.data(), count, rows.data());
        std::copy_n(rows.begin(), count, P.begin() + static_cast<std::ptrdiff_t>(n) * count);
    }
    return P;
}

// H[k][i][s] = (b C)[k][i] for one source s, C [N+1][nMics].
void store_source(int N, const std::vector<c64>& b, int nKr, const std::vector<c64>& C, int nMics, int s, int nSources,
                  c32* H) {
    // H interleaves the sources, so the product goes to a temporary first and is then scattered
    // with stride nSources. Calls with different s touch disjoint entries.
    std::vector<c64> Hs(static_cast<std::size_t>(nKr) * nMics);
    mat_mul_c64(mat_op::none, mat_op::none, nKr, nMics, N + 1, c64{1, 0}, b.data(), N + 1, C.data(), nMics, c64{},
                Hs.data(), nMics);
    for (int k = 0; k < nKr; ++k)
        for (int i = 0; i < nMics; ++i)
            H[(static_cast<std::size_t>(k) * nMics + i) * nSources + s] =
                c32(Hs[static_cast<std::size_t>(k) * nMics + i]);
}

}  // namespace

void array_modal_coeffs_sph(int N, const double* kr, int nKr, int type, double d, c64* b) {
    const int width = N + 1;
    std::fill(b, b + static_cast<std::size_t>(nKr) * width, c64{});
    const bool rigid = type == ARRAY_RIGID || type == ARRAY_RIGID_DIRECTIONAL;
    const SphericalParts p = bessel_parts(N, kr, nKr, rigid);
    for (int k = 0; k < nKr; ++k) {
        c64* row = b + static_cast<std::size_t>(k) * width;
        // At kr = 0 the Hankel tables hold no derivative to divide by, so the limit is written
        // directly: order 0 is 4 pi and the higher orders keep their zeros. Open arrays need no
        // such case because j is finite at 0.
        if (rigid && kr[k] <= kTinyKr) {
            row[0] = kFourPi;
            continue;
        }
        // One small kr can lower nmax for all rows; the orders above it stay 0 from the fill.
        for (int n = 0; n <= p.nmax; ++n) {
            const std::size_t at = static_cast<std::size_t>(k) * width + n;
            c64 radial;
            // For a rigid sphere the subtracted Hankel term cancels the radial derivative at the
            // surface: j' - (j'/h') h' = 0. In the open directional case with d = 0.5, order 1 at
            // kr = 0 gives 4 pi i (-i) 0.5 / 3 = 2.09, provided nmax reaches 1.
            if (type == ARRAY_OPEN_DIRECTIONAL)
                radial = d * p.j[at] - c64(0, 1) * (1.0 - d) * p.dj[at];
            else if (rigid)
                radial = p.j[at] - (p.dj[at] / p.dh[at]) * p.h[at];
            else
                radial = p.j[at];
            row[n] = kFourPi * i_power(n) * radial;
        }
    }
}

void array_modal_coeffs_scatterer_dir(int N, const double* kr, const double* kR, int nKr, double d, c64* b) {
    const int width = N + 1;
    std::fill(b, b + static_cast<std::size_t>(nKr) * width, c64{});
    const SphericalParts sensors = bessel_parts(N, kr, nKr, true);
    const SphericalParts sphere = bessel_parts(N, kR, nKr, true);
    // The formula mixes both radii, so an order must be reached at kr and at kR.
    const int nmax = std::min(sensors.nmax, sphere.nmax);
    for (int k = 0; k < nKr; ++k) {
        c64* row = b + static_cast<std::size_t>(k) * width;
        if (kr[k] <= kTinyKr) {
            row[0] = kFourPi;
            continue;
        }
        for (int n = 0; n <= nmax; ++n) {
            const std::size_t at = static_cast<std::size_t>(k) * width + n;
            const c64 open = d * sensors.j[at] - c64(0, 1) * (1.0 - d) * sensors.dj[at];
            const c64 scattered = d * sensors.h[at] - c64(0, 1) * (1.0 - d) * sensors.dh[at];
            // Dividing by d makes order 0 tend to 4 pi for small kr, in line with the limit
            // written above. The open directional type is not scaled this way and tends to 4 pi d.
            // With d = 1 the expression equals that of array_modal_coeffs_scatterer, and d = 0
            // would divide by zero.
            row[n] = (kFourPi / d) * i_power(n) * (open - (sphere.dj[at] / sphere.dh[at]) * scattered);
        }
    }
}

void array_modal_coeffs_scatterer(int N, const double* kr, const double* kR, int nKr, c64* b) {
    const int width = N + 1;
    std::fill(b, b + static_cast<std::size_t>(nKr) * width, c64{});
    const SphericalParts sensors = bessel_parts(N, kr, nKr, true);
    const SphericalParts sphere = bessel_parts(N, kR, nKr, true);
    const int nmax = std::min(sensors.nmax, sphere.nmax);
    for (int k = 0; k < nKr; ++k) {
        c64* row = b + static_cast<std::size_t>(k) * width;
        if (kr[k] <= kTinyKr) {
            row[0] = kFourPi;
            continue;
        }
        for (int n = 0; n <= nmax; ++n) {
            const std::size_t at = static_cast<std::size_t>(k) * width + n;
            // The sphere's boundary condition fixes the quotient at kR, while the field is read at
            // kr. With kR = kr this is the ARRAY_RIGID formula of array_modal_coeffs_sph.
            row[n] = kFourPi * i_power(n) * (sensors.j[at] - (sphere.dj[at] / sphere.dh[at]) * sensors.h[at]);
        }
    }
}

void array_modal_coeffs_cyl(int N, const double* kr, int nKr, int type, c64* b) {
    const int width = N + 1;
    std::fill(b, b + static_cast<std::size_t>(nKr) * width, c64{});
    // Leaves after the fill, so the caller gets defined zeros and not old memory.
    if (type == ARRAY_OPEN_DIRECTIONAL || type == ARRAY_RIGID_DIRECTIONAL) return;
    const std::size_t size = static_cast<std::size_t>(nKr) * width;
    std::vector<double> J(size), dJ(size);
    bessel_j_all(N, kr, nKr, J.data(), dJ.data());
    std::vector<c64> H, dH;
    if (type == ARRAY_RIGID) {
        H.resize(size);
        dH.resize(size);
        hankel_h2_all(N, kr, nKr, H.data(), dH.data());
    }
    for (int k = 0; k < nKr; ++k) {
        c64* row = b + static_cast<std::size_t>(k) * width;
        if (type == ARRAY_RIGID && kr[k] <= kTinyKr) {
            // J_0(0) = 1 and the higher orders vanish there; no 4 pi, unlike the spherical limit.
            row[0] = 1.0;
            continue;
        }
        for (int n = 0; n <= N; ++n) {
            const std::size_t at = static_cast<std::size_t>(k) * width + n;
            const c64 radial = type == ARRAY_RIGID ? J[at] - (dJ[at] / dH[at]) * H[at] : c64(J[at]);
            row[n] = i_power(n) * radial;
        }
    }
}

void array_simulate_sph(int N, const double* kr, const double* kR, int nKr, const float* micDirs, int nMics,
                        const float* srcDirs, int nSources, int type, double d, c32* H) {
    std::vector<c64> b(static_cast<std::size_t>(nKr) * (N + 1));
    const bool rigid = type == ARRAY_RIGID || type == ARRAY_RIGID_DIRECTIONAL;
    // Given kR, both rigid types use d, so omnidirectional sensors need d = 1. Without kR, d is
    // ignored for them. Open types ignore kR.
    if (rigid && kR)
        array_modal_coeffs_scatterer_dir(N, kr, kR, nKr, d, b.data());
    else if (rigid)
        array_modal_coeffs_sph(N, kr, nKr, ARRAY_RIGID, 1.0, b.data());
    else
        array_modal_coeffs_sph(N, kr, nKr, type, d, b.data());

    std::vector<float> mics(3 * static_cast<std::size_t>(nMics)), sources(3 * static_cast<std::size_t>(nSources));
    // The third argument selects the unit: 0 for the microphones' radians, 1 for the sources'
    // degrees.
    geo_dirs_to_unit(micDirs, nMics, 0, mics.data());
    geo_dirs_to_unit(srcDirs, nSources, 1, sources.data());
    std::vector<double> cosines(nMics);
    std::vector<c64> C(static_cast<std::size_t>(N + 1) * nMics);
    for (int s = 0; s < nSources; ++s) {
        const float* v = &sources[3 * s];
        for (int i = 0; i < nMics; ++i) {
            const float* u = &mics[3 * i];
            // Rounding in the float unit vectors can push the product of parallel directions
            // slightly past 1, outside the range of the Legendre polynomials.
            cosines[i] = std::clamp(double(u[0]) * v[0] + double(u[1]) * v[1] + double(u[2]) * v[2], -1.0, 1.0);
        }
        const std::vector<double> P = legendre_polynomials(N, cosines);
        // The addition theorem sums all 2n + 1 harmonics of a degree into one polynomial of the
        // angle between microphone and source. Its 1 / (4 pi) cancels the factor in b: an open
        // omnidirectional array at kr = 0 has b_0 = 4 pi and C = 1 / (4 pi), hence H = 1.
        for (int n = 0; n <= N; ++n)
            for (int i = 0; i < nMics; ++i)
                C[static_cast<std::size_t>(n) * nMics + i] =
                    (2.0 * n + 1.0) / kFourPi * P[static_cast<std::size_t>(n) * nMics + i];
        store_source(N, b, nKr, C, nMics, s, nSources, H);
    }
}

void array_simulate_cyl(int N, const double* kr, int nKr, const float* micAngles, int nMics, const float* srcDirs,
                        int nSources, int type, c32* H) {
    std::vector<c64> b(static_cast<std::size_t>(nKr) * (N + 1));
    array_modal_coeffs_cyl(N, kr, nKr, type, b.data());
    std::vector<c64> C(static_cast<std::size_t>(N + 1) * nMics);
    for (int s = 0; s < nSources; ++s) {
        // Directions come in pairs; the elevation at 2 s + 1 is not read.
        const double sourceAzimuth = srcDirs[2 * s] * std::numbers::pi / 180.0;
        for (int i = 0; i < nMics; ++i) {
            const double angle = micAngles[i] - sourceAzimuth;  // this microphone's own angle to the source
            // Orders n and -n are folded into one cosine, hence the factor 2 for all but order 0.
            for (int n = 0; n <= N; ++n)
                C[static_cast<std::size_t>(n) * nMics + i] = n == 0 ? 1.0 : 2.0 * std::cos(n * angle);
        }
        store_source(N, b, nKr, C, nMics, s, nSources, H);
    }
}

float array_alias_freq(float r, float c, int N) {
    // This is the frequency at which kr = N: N = 4, r = 0.042 and c = 343 give about 5199 Hz.
    return static_cast<float>(N * c / (2.0 * std::numbers::pi * r));
}

void array_order_noise_limits(int N, int Q, float r, float c, int type, double d, float maxG, float* f) {
    const double g = std::pow(10.0, maxG / 10.0);
    const double unitKr = 1.0;
    std::vector<c64> b;
    for (int n = 1; n <= N; ++n) {
        // The coefficients are evaluated at kr = 1 as a reference point, and only the last one, of
        // order n, is used.
        b.assign(n + 1, c64{});
        array_modal_coeffs_sph(n, &unitKr, 1, type, d, b.data());
        const double magnitude = std::abs(b[n]) / kFourPi;
        // Close to -1 / (2n), since 10 log10(2) is about 3.01 and an omnidirectional response of
        // order n falls by about 6n dB per octave at low kr. If Q g |b|^2 is 100 and n = 2, kr
        // becomes 100^-0.251 = 0.315, which c / (2 pi r) turns into Hz.
        const double exponent = -10.0 * std::log10(2.0) / (6.0 * n);
        f[n - 1] =
            static_cast<float>(std::pow(Q * g * magnitude * magnitude, exponent) * c / (2.0 * std::numbers::pi * r));
    }
}

void array_diffuse_coherence(int N, const float* sensorDirs, int nSensors, int type, double d, const double* kr,
                             int nKr, double* M) {
    const int width = N + 1;
    std::vector<c64> b(static_cast<std::size_t>(nKr) * width);
    array_modal_coeffs_sph(N, kr, nKr, type, d, b.data());
    std::vector<double> B(b.size());
    // Only the power of each order matters in a diffuse field, so the phase is dropped along with
    // the 4 pi.
    for (std::size_t k = 0; k < b.size(); ++k) B[k] = std::norm(b[k] / kFourPi);

    std::vector<float> u(3 * static_cast<std::size_t>(nSensors));
    geo_dirs_to_unit(sensorDirs, nSensors, 0, u.data());
    std::vector<double> w(width), coherence(nKr);
    // Legendre rows of degrees n, n-1 and n-2 at one point for the float recursion.
    std::vector<float> P(width + 1), P1(width + 1), P2(width + 1);
    // The result is symmetric in the two sensors, so only pairs with j >= i are computed and each
    // is stored twice.
    for (int i = 0; i < nSensors; ++i)
        for (int j = i; j < nSensors; ++j) {
            const float c = std::clamp(u[3 * i] * u[3 * j] + u[3 * i + 1] * u[3 * j + 1] + u[3 * i + 2] * u[3 * j + 2],
                                       -1.0f, 1.0f);
            for (int n = 0; n <= N; ++n) {
                sh_legendre_recur_step(n, &c, 1, P1.data(), P2.data(), P.data());
                w[n] = (2.0 * n + 1.0) * kFourPi * P[0];
                // The swap must come first: it hands degree n-1 to P2 before P1 is overwritten
                // with degree n. The rows are not cleared between pairs, so the recursion must
                // start at n = 0 without relying on them.
                P2.swap(P1);
                P1 = P;
            }
            mat_mul_f64(mat_op::none, mat_op::none, nKr, 1, width, 1.0, B.data(), width, w.data(), 1, 0.0,
                        coherence.data(), 1);
            for (int k = 0; k < nKr; ++k) {
                M[(static_cast<std::size_t>(i) * nSensors + j) * nKr + k] = coherence[k];
                M[(static_cast<std::size_t>(j) * nSensors + i) * nKr + k] = coherence[k];
            }
        }
}

void array_eval_sht_filters(int N, const c32* H, int nMics, int nBands, const c32* micResponses, int nGrid,
                            const c32* Y, float* corr, float* level) {
    const int nSH = (N + 1) * (N + 1);
    std::vector<c32> Yr(static_cast<std::size_t>(nSH) * nGrid);
    // Every grid direction has the same weight, which suits a grid that covers the sphere evenly.
    const float perPoint = 1.0f / nGrid;
    for (int band = 0; band < nBands; ++band) {
        mat_mul_c32(mat_op::none, mat_op::none, nSH, nGrid, nMics, c32{1, 0},
                    H + static_cast<std::size_t>(band) * nSH * nMics, nMics,
                    micResponses + static_cast<std::size_t>(band) * nMics * nGrid, nGrid, c32{}, Yr.data(), nGrid);
        for (int n = 0; n <= N; ++n) {
            c32 D{};
            float energy = 0.0f;
            // Degree n occupies the ACN channels n^2 to n^2 + 2n, for example 4 to 8 for n = 2.
            for (int q = n * n; q <= n * n + 2 * n; ++q) {
                const c32* row = Yr.data() + static_cast<std::size_t>(q) * nGrid;
                float e = 0.0f;
                for (int g = 0; g < nGrid; ++g) e += std::norm(row[g]);
                e *= perPoint;
                c32 x{};
                vec_dot_c32(row, Y + static_cast<std::size_t>(q) * nGrid, nGrid, 2, &x);
                x *= perPoint;
                // Dividing by the channel's own RMS removes its gain, so the correlation judges
                // the pattern's shape and the level alone reports the gain.
                D += x / (std::sqrt(e) + kLevelGuard);
                energy += e;
            }
            const float degree = 2.0f * n + 1.0f;
            const float magnitude = std::abs(D) / degree;
            // Rounding can lift a perfect match just above 1, hence the cap. A NaN fails the
            // comparison and is reported as 0.
            corr[band * (N + 1) + n] = magnitude > 0.0f ? std::min(magnitude, 1.0f) : 0.0f;
            level[band * (N + 1) + n] = 10.0f * std::log10(energy / degree + kLevelGuard);
        }
    }
}

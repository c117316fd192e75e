/*
 * Builds steerable axisymmetric beams from one weight per degree and expands them into sector sets
 * with x, y and z velocity patterns. The weights of a beam at the pole are rotated in complex
 * harmonics, multiplied by the direction cosines through a matrix of Gaunt coefficients, and
 * converted to real harmonics last. The caller fills that matrix with beam_velocity_coeff_matrix
 * at the same N before a velocity or sector call of order 1 or more. A separate routine derives
 * quadrature weights for a direction grid and can search for the order the grid supports.
 */
#include "spatial/beams.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/linalg_decompose.h"
#include "core/matmul.h"
#include "spatial/angular_momentum.h"
#include "spatial/sh_complex.h"
#include "spatial/spherical_harmonics.h"

namespace {

using c32 = std::complex<float>;

constexpr float kFourPi = 12.566371f;
constexpr double kFourPiF64 = 12.566370614359172;
constexpr float kSqrtFourPi = 3.5449078f;
constexpr float kSqrtTwoPiOverThree = 1.4472026f;
constexpr float kSqrtFourPiOverThree = 2.0466535f;
constexpr float kMaxReAngle = 2.4068f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kRadiansPerDegree = 3.1415927f / 180.0f;
constexpr float kConditionGuard = 2.23e-7f;
constexpr float kQuadratureTolerance = 0.001f;

int count(int order) {
    return (order + 1) * (order + 1);
}

bool weights_of_type(int N, int type, float* w) {
    switch (type) {
        case BEAM_HYPERCARDIOID:
            beam_hypercardioid_weights(N, w);
            return true;
        case BEAM_MAX_RE:
            beam_max_re_weights(N, w);
            return true;
        case BEAM_CARDIOID:
            beam_cardioid_weights(N, w);
            return true;
        default:
            return false;
    }
}

// Rows W, X, Y, Z of pressure and velocity from the ACN channels W, Y, Z, X.
void sh1_to_pressure_velocity(float* out) {
    std::fill(out, out + 16, 0.0f);
    // The gains undo the orthonormal scaling: Y_00 is 1/sqrt(4 pi) and a first-degree harmonic
    // peaks at sqrt(3/(4 pi)), so a unit plane wave from the front gives W = 1 and X = 1.
    out[0 * 4 + 0] = kSqrtFourPi;
    out[1 * 4 + 3] = kSqrtFourPiOverThree;
    out[2 * 4 + 1] = kSqrtFourPiOverThree;
    out[3 * 4 + 2] = kSqrtFourPiOverThree;
}

// Sector sets scaled by `scale`, from the weights w of order N >= 1.
void sector_patterns(int N, const c32* A, const float* w, const float* dirs, int nSectors, float scale, float* out) {
    const int nOut = count(N + 1), nIn = count(N);
    std::vector<float> pattern(nIn), velocity(3 * nOut);
    for (int s = 0; s < nSectors; ++s) {
        const float az = dirs[2 * s] * kRadiansPerDegree, el = dirs[2 * s + 1] * kRadiansPerDegree;
        // The two calls order their angles differently: inclination then azimuth here, azimuth
        // then elevation for the velocity. All are plain floats, so a swap still compiles.
        beam_rotate_real(N, w, kHalfPi - el, az, pattern.data());
        beam_velocity_rotate_real(N, w, az, el, A, velocity.data());
        float* sector = out + static_cast<std::size_t>(s) * 4 * nOut;
        for (int i = 0; i < nOut; ++i) {
            // The pattern has order N but a row has (N+2)^2 entries, so the tail is zeroed: at N =
            // 1 entries 0..3 are copied and 4..8 become 0. The velocity, stored
            // [coefficient][axis], is transposed into one row per axis.
            sector[i] = i < nIn ? scale * pattern[i] : 0.0f;
            for (int a = 0; a < 3; ++a) sector[(1 + a) * nOut + i] = scale * velocity[3 * i + a];
        }
    }
}

// Orthonormal harmonics of order h at the directions, [(h+1)^2][n].
std::vector<float> harmonics(int h, const float* dirs, int n) {
    std::vector<float> Y(static_cast<std::size_t>(count(h)) * n);
    sh_real_orthonormal(h, dirs, n, Y.data());
    return Y;
}

// The condition number of Y Y^T at order h.
float gram_condition(int h, const float* dirs, int n) {
    const int nSH = count(h);
    const std::vector<float> Y = harmonics(h, dirs, n);
    std::vector<float> G(static_cast<std::size_t>(nSH) * nSH), s(nSH);
    mat_mul_f32(mat_op::none, mat_op::transpose, nSH, nSH, n, 1.0f, Y.data(), n, Y.data(), n, 0.0f, G.data(), nSH);
    linalg_svd_f32(nullptr, G.data(), nSH, nSH, nullptr, nullptr, nullptr, s.data());
    float largest = 0.0f, smallest = s.empty() ? 0.0f : std::abs(s[0]);
    for (float v : s) {
        largest = std::max(largest, std::abs(v));
        smallest = std::min(smallest, std::abs(v));
    }
    // With fewer directions than harmonics the Gram matrix is singular, as with 12 directions at
    // order 3 (16 harmonics). The guard then keeps the quotient finite but very large.
    return largest / (smallest + kConditionGuard);
}

}  // namespace

void beam_max_re_weights(int N, float* w) {
    const double x = std::cos(static_cast<double>(kMaxReAngle) / (N + 1.51));
    std::vector<double> P;
    double onAxis = 0.0;
    for (int n = 0; n <= N; ++n) {
        P.assign(n + 1, 0.0);
        sh_legendre(n, &x, 1, P.data());
        const float c = std::sqrt((2.0f * n + 1.0f) / kFourPi);
        w[n] = static_cast<float>(P[0] * c);
        // Sums the response on the axis, where P_n(1) = 1, so that the division below makes it 1.
        // For N = 1, x is about 0.574 and the sum 0.217, giving weights of about 1.302 and 1.295;
        // 1.302 * 0.282 + 1.295 * 0.489 = 1.
        onAxis += P[0] * c * c;
    }
    for (int n = 0; n <= N; ++n) w[n] = static_cast<float>(w[n] / onAxis);
}

void beam_cardioid_weights(int N, float* w) {
    const float fN = static_cast<float>(factorial_f64(N)), fN1 = static_cast<float>(factorial_f64(N + 1));
    for (int n = 0; n <= N; ++n) {
        const float denominator =
            static_cast<float>(factorial_f64(N + n + 1)) * static_cast<float>(factorial_f64(N - n));
        // For N = 1 this gives about 1.772 and 1.023, which is the pattern 0.5 + 0.5 cos.
        w[n] = std::sqrt(kFourPi * (2.0f * n + 1.0f)) * fN * fN1 / denominator / (N + 1.0f);
    }
}

void beam_hypercardioid_weights(int N, float* w) {
    const float pole[2] = {0.0f, 0.0f};
    std::vector<float> Y(count(N));
    sh_real_orthonormal(N, pole, 1, Y.data());
    const float scale = kFourPi / static_cast<float>(count(N));
    // Index n(n+1) is the order-0 harmonic of degree n, the one kind that does not vanish at the
    // pole. For N = 1 the weights are about 0.886 and 1.535, the pattern 0.25 + 0.75 cos, again 1
    // on the axis.
    for (int n = 0; n <= N; ++n) w[n] = Y[n * (n + 1)] * scale;
}

void beam_rotate_complex(int N, const float* w, float inclination, float azimuth, c32* out) {
    const float dir[2] = {azimuth, inclination};
    std::vector<c32> Y(count(N));
    sh_complex_orthonormal(N, dir, 1, Y.data());
    for (int n = 0; n <= N; ++n) {
        // By the addition theorem the conjugated harmonics of the look direction sum to (2n+1)/(4
        // pi) P_n; this factor leaves sqrt((2n+1)/(4 pi)) w_n P_n, the unrotated pattern about the
        // new axis.
        const float scale = std::sqrt(kFourPi / (2.0f * n + 1.0f)) * w[n];
        for (int q = n * n; q <= n * n + 2 * n; ++q) out[q] = std::conj(Y[q]) * scale;
    }
}

void beam_rotate_real(int N, const float* w, float inclination, float azimuth, float* out) {
    std::vector<c32> c(count(N));
    beam_rotate_complex(N, w, inclination, azimuth, c.data());
    // The beam is a real function, so its complex coefficients come in conjugate pairs and the
    // real form loses nothing.
    sh_complex_to_real_coeffs(N, c.data(), 1, out);
}

void beam_velocity_coeff_matrix(int N, c32* A) {
    const int nIn = count(N), nOut = count(N + 1);
    std::vector<float> G(static_cast<std::size_t>(nIn) * 4 * nOut);
    // Multiplying by a first-degree harmonic raises the degree by at most one, hence the output
    // order N + 1.
    sh_gaunt_table(N, 1, N + 1, G.data());
    auto g = [&](int j, int k, int i) { return G[(static_cast<std::size_t>(j) * 4 + k) * nOut + i]; };
    for (int i = 0; i < nOut; ++i)
        for (int j = 0; j < nIn; ++j) {
            c32* a = A + (static_cast<std::size_t>(i) * nIn + j) * 3;
            // Harmonics 1, 2 and 3 have orders -1, 0 and +1. With the Condon-Shortley phase, x is
            // sqrt(2 pi/3) (Y_1 - Y_3), y is i sqrt(2 pi/3) (Y_1 + Y_3) and z is sqrt(4 pi/3) Y_2,
            // which is why only the y entries are imaginary.
            a[0] = {kSqrtTwoPiOverThree * (g(j, 1, i) - g(j, 3, i)), 0.0f};
            a[1] = {0.0f, kSqrtTwoPiOverThree * (g(j, 1, i) + g(j, 3, i))};
            a[2] = {kSqrtFourPiOverThree * g(j, 2, i), 0.0f};
        }
}

void beam_velocity_rotate_complex(int N, const float* w, float azimuth, float elevation, const c32* A, c32* out) {
    const int nIn = count(N), nOut = count(N + 1);
    std::vector<c32> c(nIn);
    beam_rotate_complex(N, w, kHalfPi - elevation, azimuth, c.data());
    for (int i = 0; i < nOut; ++i)
        for (int a = 0; a < 3; ++a) {
            c32 sum{};
            for (int j = 0; j < nIn; ++j) sum += A[(static_cast<std::size_t>(i) * nIn + j) * 3 + a] * c[j];
            out[3 * i + a] = sum;
        }
}

void beam_velocity_rotate_real(int N, const float* w, float azimuth, float elevation, const c32* A, float* out) {
    std::vector<c32> v(3 * static_cast<std::size_t>(count(N + 1)));
    beam_velocity_rotate_complex(N, w, azimuth, elevation, A, v.data());
    // The three axes are interleaved columns of v, converted together at order N + 1.
    sh_complex_to_real_coeffs(N + 1, v.data(), 3, out);
}

float beam_sector_patterns(int N, const c32* A, int type, const float* dirs, int nSectors, float* out) {
    if (N == 0) {
        // Writes 16 floats whatever nSectors is; A, type and dirs are not read at this order.
        sh1_to_pressure_velocity(out);
        return 1.0f;
    }
    std::vector<float> w(N + 1);
    if (!weights_of_type(N, type, w.data())) {
        std::fill(out, out + static_cast<std::size_t>(nSectors) * 4 * count(N + 1), 0.0f);
        return 0.0f;
    }
    // For example, N = 1 with 4 sectors gives a scale of 0.5.
    const float scale = static_cast<float>(N + 1) / nSectors;
    sector_patterns(N, A, w.data(), dirs, nSectors, scale, out);
    return scale;
}

float beam_sector_patterns_normalised(int N, const c32* A, int type, const float* dirs, int nSectors, float* out) {
    if (N == 0) {
        sh1_to_pressure_velocity(out);
        return 1.0f;
    }
    std::vector<float> w(N + 1);
    if (!weights_of_type(N, type, w.data())) {
        std::fill(out, out + static_cast<std::size_t>(nSectors) * 4 * count(N + 1), 0.0f);
        return 0.0f;
    }
    // b is 4 pi over the energy of the pattern, sum w_n^2. The hypercardioid and cardioid have
    // closed forms, 4 and 3 at N = 1, while max-rE needs the sum, about 3.73 at N = 1. A new type
    // needs its own branch, or it falls into the cardioid case.
    float b = 0.0f;
    if (type == BEAM_HYPERCARDIOID) {
        b = static_cast<float>(count(N));
    } else if (type == BEAM_MAX_RE) {
        float energy = 0.0f;
        for (float v : w) energy += v * v;
        b = kFourPi / energy;
    } else {
        b = 2.0f * N + 1.0f;
    }
    // Patterns are scaled by the square root of the returned value, because b normalises energy
    // and not amplitude.
    sector_patterns(N, A, w.data(), dirs, nSectors, std::sqrt(b / nSectors), out);
    return b / nSectors;
}

int sh_grid_quadrature_weights(const float* dirs, int n, int order, float* w) {
    constexpr float kFirstThreshold = 4.0f, kThresholdStep = 2.0f, kLastThreshold = 202.0f;
    if (order < 0) {
        float threshold = kFirstThreshold;
        // The limit loosens with the order: 4 at h = 1, 6 at h = 2, up to 200 at h = 99. The first
        // order over its limit ends the search and the one below it is taken.
        for (int h = 1; threshold < kLastThreshold; ++h, threshold += kThresholdStep) {
            if (gram_condition(h, dirs, n) > threshold) {
                order = h - 1;
                break;
            }
        }
    }
    const int h = std::max(order, 0);
    const int nSH = count(h);
    // Y^T is [n][(h+1)^2]; its pseudo-inverse is [(h+1)^2][n], whose first row times sqrt(4 pi) holds the
    // weights.
    const std::vector<float> Y = harmonics(h, dirs, n);
    std::vector<float> Yt(static_cast<std::size_t>(n) * nSH), P(static_cast<std::size_t>(nSH) * n);
    mat_transpose_f32(nSH, n, Y.data(), n, Yt.data(), nSH);
    linalg_pinv_f32(nullptr, Yt.data(), n, nSH, P.data());
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        // When Y^T has full column rank, row 0 of the pseudo-inverse picks out harmonic 0 and
        // cancels the others, so the weights sum to 4 pi. At order 0 each weight is 4 pi / n,
        // about 3.14 for 4 directions.
        w[i] = kSqrtFourPi * P[i];
        sum += w[i];
    }
    // The weights stay written when the sum test fails. A result of 0 can also mean that order 0
    // was used, so a caller that must tell the two apart has to sum the weights.
    return std::abs(sum - kFourPiF64) <= kQuadratureTolerance ? h : 0;
}

/*
 * Runs recursive filters in direct form II, designs their coefficients and evaluates their
 * frequency responses. The Butterworth designer turns analogue prototype poles into a real state
 * matrix, transforms it for the filter type, maps it to the digital domain and reads the
 * denominator from its eigenvalues. The numerator is built from known zero positions and scaled to
 * unit gain at one frequency. The biquad designer uses closed formulas instead. The only data that
 * lasts from one filtering call to the next is the caller's delay line.
 */
#include "core/iir_design.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/linalg_decompose.h"
#include "core/linalg_solve.h"
#include "core/sorting.h"

namespace {

constexpr int kMinCoeffs = 2;
// Checked by iir_apply alone, not by the designer: a band-pass or band-stop of design order 5 has
// 11 coefficients and still runs, while order 6 has 13 and is refused.
constexpr int kMaxCoeffs = 11;
constexpr double kPi = std::numbers::pi;
// Bilinear transform with a sampling interval of 1/2: s = 4 (z - 1) / (z + 1).
constexpr double kBilinear = 4.0;

/// c = (1, 0, ..., 0); for each root r_j: c[k] -= r_j c[k - 1], k from j + 1 down to 1.
template <typename T>
void poly_from_roots(const T* roots, T* out, int n) {
    std::fill_n(out, n + 1, T(0));
    out[0] = T(1);
    // k runs downwards so that out[k - 1] still belongs to the previous polynomial. Roots 2 and 3
    // give (1, -2, 0) and then (1, -5, 6).
    for (int j = 0; j < n; ++j)
        for (int k = j + 1; k >= 1; --k) out[k] -= roots[j] * out[k - 1];
}

/// sum c_k e^(-ikw)
template <typename T>
std::complex<double> evaluate(const T* c, int n, double w) {
    std::complex<double> sum(0.0, 0.0);
    for (int k = 0; k < n; ++k) sum += static_cast<double>(c[k]) * std::polar(1.0, -k * w);
    return sum;
}

using Matrix = std::vector<double>;  // row-major, square

Matrix identity(int n) {
    Matrix m(static_cast<std::size_t>(n) * n, 0.0);
    for (int i = 0; i < n; ++i) m[i * n + i] = 1.0;
    return m;
}

/// A real state matrix with the given poles: 2 x 2 rotation blocks for conjugate pairs, 1 x 1 for reals.
Matrix state_matrix(const std::vector<c64>& poles) {
    const int n = static_cast<int>(poles.size());
    Matrix A(static_cast<std::size_t>(n) * n, 0.0);
    for (int i = 0; i < n;) {
        const c64 p = poles[i];
        // A complex pole is taken to be followed directly by its conjugate, which is skipped
        // without being looked at, so the order of the input matters. The block [re, im; -im, re]
        // has the eigenvalues re +/- i im, which keeps the matrix real.
        if (i + 1 < n && std::abs(p.imag()) >= 1e-5) {
            A[i * n + i] = p.real();
            A[i * n + i + 1] = p.imag();
            A[(i + 1) * n + i] = -p.imag();
            A[(i + 1) * n + i + 1] = p.real();
            i += 2;
        } else {
            A[i * n + i] = p.real();
            i += 1;
        }
    }
    return A;
}

Matrix inverse(const Matrix& A, int n) {
    Matrix out(A.size());
    linalg_inv_f64(nullptr, A.data(), out.data(), n);
    return out;
}

/// [B A, W0 I; -W0 I, 0], the low-pass to band-pass (or, with A^-1, band-stop) state transformation.
Matrix band_transform(const Matrix& A, int n, double scale, double w0) {
    // Each eigenvalue p of A becomes the two roots of s^2 - scale p s + w0^2 = 0, which is why the
    // order doubles.
    const int m = 2 * n;
    Matrix T(static_cast<std::size_t>(m) * m, 0.0);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) T[i * m + j] = scale * A[i * n + j];
        T[i * m + n + i] = w0;
        T[(n + i) * m + i] = -w0;
    }
    return T;
}

// Runs any number of coefficients with the same recursion and state layout as the fixed-order
// versions: s[0] is the newest w and s[taps - 1] the oldest. in[i] is read before out[i] is
// written, so the two buffers may be the same.
template <typename T>
void apply_general(const float* in, int n, int nCoeffs, const T* b, const T* a, float* s, float* out) {
    const int taps = nCoeffs - 1;
    for (int i = 0; i < n; ++i) {
        float w = in[i];
        float y = 0.0f;
        for (int k = 1; k <= taps; ++k) {
            w -= a[k] * s[k - 1];
            y += b[k] * s[k - 1];
        }
        y += b[0] * w;
        // The shift goes from the oldest entry to the newest, so no value is overwritten before it
        // has been copied, and it comes after both sums have used the old line.
        for (int k = taps - 1; k > 0; --k) s[k] = s[k - 1];
        s[0] = w;
        out[i] = y;
    }
}

template <typename T>
void response(const T* b, const T* a, int nCoeffs, const float* freqs, int n, float fs, int dB, float* magnitude,
              float* phase, double floor) {
    for (int i = 0; i < n; ++i) {
        const double w = 2.0 * kPi * freqs[i] / fs;
        const std::complex<double> num = evaluate(b, nCoeffs, w);
        const std::complex<double> den = evaluate(a, nCoeffs, w);
        // The floor keeps the quotient finite where the denominator vanishes on the unit circle.
        // It enters the magnitude only; the phase below uses the plain quotient.
        const double mag = std::sqrt(std::norm(num) / (std::norm(den) + floor));
        if (magnitude != nullptr) magnitude[i] = static_cast<float>(dB != 0 ? 20.0 * std::log10(mag) : mag);
        if (phase != nullptr) phase[i] = static_cast<float>(std::arg(num / den));
    }
}

}  // namespace

void iir_apply(const float* in, int n, int nCoeffs, const float* b, const float* a, float* state, float* out) {
    if (nCoeffs < kMinCoeffs || nCoeffs > kMaxCoeffs) return;
    // The short orders have unrolled loops that hold the delay line in local variables; everything
    // else up to the maximum takes the general loop.
    switch (nCoeffs) {
        case 2:
            iir_apply_order1(in, n, b, a, state, out);
            return;
        case 3:
            iir_apply_order2(in, n, b, a, state, out);
            return;
        case 4:
            iir_apply_order3(in, n, b, a, state, out);
            return;
        default:
            apply_general(in, n, nCoeffs, b, a, state, out);
    }
}

void iir_apply_order1(const float* in, int n, const float* b, const float* a, float* state, float* out) {
    float s0 = state[0];
    for (int i = 0; i < n; ++i) {
        // w is the recursive part and the only value stored. With a[1] = -0.5, b = (1, 0) and a
        // zeroed state, the input 1, 0, 0 gives w = 1, 0.5, 0.25, and the same output.
        const float w = in[i] - a[1] * s0;
        out[i] = b[0] * w + b[1] * s0;
        s0 = w;
    }
    state[0] = s0;
}

void iir_apply_order2(const float* in, int n, const float* b, const float* a, float* state, float* out) {
    float s0 = state[0];
    float s1 = state[1];
    for (int i = 0; i < n; ++i) {
        const float w = in[i] - a[1] * s0 - a[2] * s1;
        out[i] = b[0] * w + b[1] * s0 + b[2] * s1;
        // s1 must take the old s0 before s0 is replaced.
        s1 = s0;
        s0 = w;
    }
    state[0] = s0;
    state[1] = s1;
}

void iir_apply_order3(const float* in, int n, const float* b, const float* a, float* state, float* out) {
    float s0 = state[0];
    float s1 = state[1];
    float s2 = state[2];
    for (int i = 0; i < n; ++i) {
        const float w = in[i] - a[1] * s0 - a[2] * s1 - a[3] * s2;
        out[i] = b[0] * w + b[1] * s0 + b[2] * s1 + b[3] * s2;
        s2 = s1;
        s1 = s0;
        s0 = w;
    }
    // Written back once after the loop, newest first, so the next block carries on where this one
    // ended.
    state[0] = s0;
    state[1] = s1;
    state[2] = s2;
}

void iir_butterworth_design(int type, int order, float fc1, float fc2, float fs, double* b, double* a) {
    if (type < IIR_LOWPASS || type > IIR_BANDSTOP || order < 1) return;
    const int N = order;
    const bool band = type == IIR_BANDPASS || type == IIR_BANDSTOP;
    // Past fs / 2 the pre-warping tangent changes sign and the poles leave the unit circle; band edges that do
    // not rise give a bandwidth of zero or below, with poles on or beyond it.
    if (!iir_cutoff_is_designable(fc1, fs)) return;
    if (band && !(iir_cutoff_is_designable(fc2, fs) && fc1 < fc2)) return;
    // Pre-warping: the bilinear transform bends the frequency axis, so the analogue cut-off is
    // placed where it will land exactly on fc1. For fc1 = fs / 4 the tangent is 1 and W1 = 4.
    const double W1 = kBilinear * std::tan(kPi * fc1 / fs);
    const double W2 = band ? kBilinear * std::tan(kPi * fc2 / fs) : 0.0;
    // The band centre is the geometric mean of the warped edges. For low-pass and high-pass W2 is
    // 0, and neither W0 nor bandwidth is used to shape the filter.
    const double W0 = std::sqrt(W1 * W2);
    const double bandwidth = W2 - W1;

    // Analog prototype poles, complex pairs first and the real pole of an odd order last.
    std::vector<c64> poles;
    // The poles lie on the left half of the unit circle. N = 2 gives one pair at 135 degrees,
    // -0.707 +/- 0.707i; N = 3 gives a pair at 120 degrees plus the real pole -1 added below.
    for (int k = 1; k < N; k += 2) {
        const c64 p = std::polar(1.0, kPi / 2 + k * kPi / (2.0 * N));
        poles.push_back(p);
        poles.push_back(std::conj(p));
    }
    if (N % 2 == 1) poles.emplace_back(-1.0, 0.0);
    // state_matrix relies on conjugates being neighbours, and a real pole ahead of them would
    // shift the pairing.
    sort_c64_reals_last(poles.data(), poles.data(), N);
    Matrix A = state_matrix(poles);

    int m = N;
    switch (type) {
        case IIR_LOWPASS:
            // Scaling the matrix scales its eigenvalues, which moves the cut-off from 1 to W1.
            for (double& v : A) v *= W1;
            break;
        case IIR_HIGHPASS:
            // Inverting the matrix replaces each pole p by 1 / p, which swaps low and high
            // frequencies around 1 before the scaling.
            A = inverse(A, N);
            for (double& v : A) v *= W1;
            break;
        case IIR_BANDPASS:
            A = band_transform(A, N, bandwidth, W0);
            // From here on the matrices have size m, and b and a receive m + 1 coefficients.
            m = 2 * N;
            break;
        default:
            A = band_transform(inverse(A, N), N, bandwidth, W0);
            m = 2 * N;
    }

    // Ad = (I - A/4)^-1 (I + A/4)
    Matrix lhs = identity(m);
    Matrix rhs = identity(m);
    for (std::size_t i = 0; i < A.size(); ++i) {
        lhs[i] -= A[i] / kBilinear;
        rhs[i] += A[i] / kBilinear;
    }
    Matrix Ad(A.size());
    linalg_solve_f64(nullptr, lhs.data(), m, rhs.data(), m, Ad.data());
    std::vector<c64> den(m + 1);
    poly_from_matrix(Ad.data(), den.data(), m);
    // Ad is real, so its complex eigenvalues come in conjugate pairs and the imaginary parts
    // dropped here are rounding residue.
    for (int k = 0; k <= m; ++k) a[k] = den[k].real();

    // Undoes the warping to get the digital centre in radians per sample. It is generally not the
    // midpoint of fc1 and fc2.
    const double w0 = 2.0 * std::atan(W0 / kBilinear);
    double norm_freq = 0.0;
    if (type == IIR_LOWPASS || type == IIR_HIGHPASS) {
        // A low-pass has all its zeros at z = -1, which is fs / 2; a high-pass has them at z = 1,
        // which is 0 Hz.
        std::vector<double> zeros(N, type == IIR_LOWPASS ? -1.0 : 1.0);
        poly_from_real_roots(zeros.data(), b, N);
        norm_freq = type == IIR_LOWPASS ? 0.0 : kPi;
    } else if (type == IIR_BANDPASS) {
        // N zeros at 0 Hz and N at fs / 2 block both ends of the spectrum.
        std::vector<double> zeros(2 * N, 1.0);
        std::fill(zeros.begin() + N, zeros.end(), -1.0);
        poly_from_real_roots(zeros.data(), b, 2 * N);
        norm_freq = w0;
    } else {
        std::vector<c64> zeros;
        for (int k = 0; k < N; ++k) {
            // N conjugate pairs on the unit circle null the centre frequency. norm_freq stays 0,
            // since a band-stop passes 0 Hz.
            zeros.push_back(std::polar(1.0, w0));
            zeros.push_back(std::polar(1.0, -w0));
        }
        std::vector<c64> num(2 * N + 1);
        poly_from_complex_roots(zeros.data(), num.data(), 2 * N);
        for (int k = 0; k <= 2 * N; ++k) b[k] = num[k].real();
    }
    // The denominator over the still unscaled numerator at the reference frequency is the factor
    // that makes the response there equal to 1. a must be complete by this point.
    const c64 gain = evaluate(a, m + 1, norm_freq) / evaluate(b, m + 1, norm_freq);
    for (int k = 0; k <= m; ++k) b[k] = (gain * b[k]).real();
}

bool iir_cutoff_is_designable(float fc, float fs) {
    // Both ends are excluded: at 0 the pre-warped cut-off would be zero, and at fs / 2 the tangent
    // has its pole.
    return fc > 0.0f && fc < 0.5f * fs;  // false for NaN
}

void poly_from_real_roots(const double* roots, double* out, int n) {
    poly_from_roots(roots, out, n);
}

void poly_from_complex_roots(const c64* roots, c64* out, int n) {
    poly_from_roots(roots, out, n);
}

void poly_from_matrix(const double* A, c64* out, int n) {
    const std::size_t nn = static_cast<std::size_t>(n) * n;
    // Widened to complex for the eigenvalue routine, since a real matrix can have complex
    // eigenvalues. Only w is read after the call.
    std::vector<c64> a(A, A + nn);
    std::vector<c64> vl(nn);
    std::vector<c64> vr(nn);
    std::vector<c64> d(nn);
    std::vector<c64> w(n);
    linalg_eig_c64(nullptr, a.data(), n, vl.data(), vr.data(), d.data(), w.data());
    poly_from_complex_roots(w.data(), out, n);
}

void iir_biquad_apply(const float* b, const float* a, float* state, float* x, int n) {
    // Passing x as both input and output works because the loop reads each sample before it writes
    // that one.
    iir_apply_order2(x, n, b, a, state, x);
}

void iir_biquad_design(int type, float fc, float fs, float Q, float gainDb, float* b, float* a) {
    // Written before the type is examined, so this is the one value that an unknown type still
    // sets.
    a[0] = 1.0f;
    const double K = std::tan(kPi * fc / fs);
    const double KK = K * K;
    const double w = 2.0 * kPi * fc / fs;
    const double cw = std::cos(w);
    const double alpha = std::sin(w) / (2.0 * Q);
    const double A = std::pow(10.0, gainDb / 40.0);
    // V is the full amplitude ratio and A its square root: at 6 dB V is about 1.995 and A about
    // 1.413.
    double V = std::pow(10.0, gainDb / 20.0);
    const bool boost = gainDb >= 0.0f;
    double nb[3];
    double na[3];  // a0 first; everything is divided by it
    switch (type) {
        case 0:
            nb[0] = KK;
            nb[1] = 2 * KK;
            nb[2] = KK;
            na[0] = 1 + K / Q + KK;
            na[1] = 2 * (KK - 1);
            na[2] = 1 - K / Q + KK;
            break;
        case 2:
            nb[0] = 1;
            nb[1] = -2;
            nb[2] = 1;
            na[0] = 1 + K / Q + KK;
            na[1] = 2 * (KK - 1);
            na[2] = 1 - K / Q + KK;
            break;
        case 4:
            // A boost widens the numerator's middle term by V, giving a gain of V at fc. A cut
            // puts 1 / V in the denominator instead, so a cut and a boost of equal size are exact
            // inverses.
            if (boost) {
                nb[0] = 1 + V * K / Q + KK;
                nb[1] = 2 * (KK - 1);
                nb[2] = 1 - V * K / Q + KK;
                na[0] = 1 + K / Q + KK;
                na[1] = 2 * (KK - 1);
                na[2] = 1 - K / Q + KK;
            } else {
                nb[0] = 1 + K / Q + KK;
                nb[1] = 2 * (KK - 1);
                nb[2] = 1 - K / Q + KK;
                na[0] = 1 + K / (V * Q) + KK;
                na[1] = 2 * (KK - 1);
                na[2] = 1 - K / (V * Q) + KK;
            }
            break;
        case 6:
        case 8: {
            // For a cut V becomes the matching boost ratio, so one set of polynomials serves both
            // directions and the loop below only swaps numerator and denominator.
            if (V < 1.0) V = 1.0 / V;
            const double r = std::sqrt(V) / Q;  // sqrt(2V) for Q = 1/sqrt(2)
            const double plain[3] = {1 + K / Q + KK, 2 * (KK - 1), 1 - K / Q + KK};
            // At 0 Hz the coefficients of low add up to 4 V KK and those of plain to 4 KK, a ratio
            // of V; at fs / 2 both alternating sums are 4, a gain of 1. high has these two ends
            // exchanged.
            const double low[3] = {1 + r * K + V * KK, 2 * (V * KK - 1), 1 - r * K + V * KK};
            const double high[3] = {V + r * K + KK, 2 * (KK - V), V - r * K + KK};
            const double* shelf = type == 6 ? low : high;
            for (int i = 0; i < 3; ++i) {
                nb[i] = boost ? shelf[i] : plain[i];
                na[i] = boost ? plain[i] : shelf[i];
            }
            break;
        }
        case 1:
            // The numerator adds up to 2 (1 - cw), as the denominator does, so the gain at 0 Hz is
            // 1.
            nb[0] = (1 - cw) / 2;
            nb[1] = 1 - cw;
            nb[2] = (1 - cw) / 2;
            na[0] = 1 + alpha;
            na[1] = -2 * cw;
            na[2] = 1 - alpha;
            break;
        case 3:
            nb[0] = (1 + cw) / 2;
            nb[1] = -(1 + cw);
            nb[2] = (1 + cw) / 2;
            na[0] = 1 + alpha;
            na[1] = -2 * cw;
            na[2] = 1 - alpha;
            break;
        case 5:
            // At fc the ratio is A / (1 / A) = A^2, the full gain. Negating the gain turns A into
            // 1 / A and swaps the two polynomials, so a cut needs no branch of its own.
            nb[0] = 1 + alpha * A;
            nb[1] = -2 * cw;
            nb[2] = 1 - alpha * A;
            na[0] = 1 + alpha / A;
            na[1] = -2 * cw;
            na[2] = 1 - alpha / A;
            break;
        case 7: {
            const double s = 2 * std::sqrt(A) * alpha;
            // At 0 Hz the sums are 4 A^2 (1 - cw) over 4 (1 - cw), again the full gain A^2.
            nb[0] = A * ((A + 1) - (A - 1) * cw + s);
            nb[1] = 2 * A * ((A - 1) - (A + 1) * cw);
            nb[2] = A * ((A + 1) - (A - 1) * cw - s);
            na[0] = (A + 1) + (A - 1) * cw + s;
            na[1] = -2 * ((A - 1) + (A + 1) * cw);
            na[2] = (A + 1) + (A - 1) * cw - s;
            break;
        }
        case 9: {
            const double s = 2 * std::sqrt(A) * alpha;
            // The low shelf mirrored in frequency: cw changes sign throughout, and so do the
            // middle coefficients.
            nb[0] = A * ((A + 1) + (A - 1) * cw + s);
            nb[1] = -2 * A * ((A - 1) + (A + 1) * cw);
            nb[2] = A * ((A + 1) + (A - 1) * cw - s);
            na[0] = (A + 1) - (A - 1) * cw + s;
            na[1] = 2 * ((A - 1) - (A + 1) * cw);
            na[2] = (A + 1) - (A - 1) * cw - s;
            break;
        }
        default:
            // Leaves before the division, as nb and na have not been filled.
            return;
    }
    // Dividing by na[0] makes the leading denominator coefficient 1, as the filter loops assume.
    // The quotient is formed in double and only then narrowed.
    for (int i = 0; i < 3; ++i) b[i] = static_cast<float>(nb[i] / na[0]);
    a[1] = static_cast<float>(na[1] / na[0]);
    a[2] = static_cast<float>(na[2] / na[0]);
}

float filt_q_from_octaves(float octaves) {
    const float p = std::pow(2.0f, octaves);
    // One octave gives sqrt(2) / (2 - 1) = 1.414.
    return std::sqrt(p) / (p - 1.0f);
}

float filt_octaves_from_q(float Q) {
    const float q2 = Q * Q;
    const float ratio = (2.0f * q2 + 1.0f) / (q2 + 2.23e-13f);
    // Inverts the formula above: Q = 1.414 has q2 = 2, so the sum is 1.25 + sqrt(2.5^2 / 4 - 1) =
    // 1.25 + 0.75 = 2, and log2 gives 1 octave.
    return std::log2((2.0f * q2 + 1.0f) / (2.0f * q2) + std::sqrt(ratio * ratio / 4.0f - 1.0f));
}

void iir_biquad_response(const float* b, const float* a, const float* freqs, int n, float fs, int dB, float* magnitude,
                         float* phase) {
    for (int i = 0; i < n; ++i) {
        const float w = 2.0f * std::numbers::pi_v<float> * freqs[i] / fs;
        // N and D are the sums over b_k e^(-ikw) and a_k e^(-ikw), as z^-1 is e^(-iw) on the unit circle.
        float nr = 0, ni = 0, dr = 0, di = 0;
        // The sums start at k = 0 and so read a[0], which has to hold 1 here, as iir_biquad_design
        // leaves it.
        for (int k = 0; k < 3; ++k) {
            nr += b[k] * std::cos(k * w);
            ni -= b[k] * std::sin(k * w);
            dr += a[k] * std::cos(k * w);
            di -= a[k] * std::sin(k * w);
        }
        const float mag = std::sqrt((nr * nr + ni * ni) / (dr * dr + di * di + 2.23e-7f));
        if (magnitude != nullptr) magnitude[i] = dB != 0 ? 20.0f * std::log10(mag) : mag;
        // arg(N / D) = arg(N conj(D)), wrapped to (-pi, pi] as the general response's is.
        if (phase != nullptr) phase[i] = std::atan2(ni * dr - nr * di, nr * dr + ni * di);
    }
}

void iir_response_f64(const double* b, const double* a, int nCoeffs, const float* freqs, int n, float fs, int dB,
                      float* magnitude, float* phase) {
    response(b, a, nCoeffs, freqs, n, fs, dB, magnitude, phase, 2.23e-17);
}

void iir_response_f32(const float* b, const float* a, int nCoeffs, const float* freqs, int n, float fs, int dB,
                      float* magnitude, float* phase) {
    // Only the coefficients are single precision; evaluate widens each one to double before
    // summing.
    response(b, a, nCoeffs, freqs, n, fs, dB, magnitude, phase, 2.23e-7);
}

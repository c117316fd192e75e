/*
 * Builds FIR filters by sampling an ideal impulse response around a centre tap, weighting the taps
 * with a window and, on request, dividing them by the magnitude measured at one reference
 * frequency. fir_filterbank_design runs fir_design once per band and lays the results end to end,
 * and fir_design windows its own output in place through filt_apply_window. Flattening a magnitude
 * is a separate path through a complex transform plan and fft_analytic_signal. No state is kept
 * between calls.
 */
#include "core/fir_design.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <vector>

#include "core/dft_blocks.h"
#include "core/dft_plan.h"

namespace {

constexpr double kPi = std::numbers::pi;

/// Cosine-sum coefficients of the windows 1, 2 and 4 to 7.
struct CosineSum {
    int type;
    double c[4];
};
constexpr CosineSum kCosineWindows[] = {
    {1, {0.54, 0.46, 0, 0}},
    {2, {0.5, 0.5, 0, 0}},
    {4, {0.42659, 0.49656, 0.076849, 0}},
    {5, {0.355768, 0.487396, 0.144232, 0.012604}},
    {6, {0.3635819, 0.4891775, 0.1365995, 0.0106411}},
    {7, {0.35875, 0.48829, 0.14128, 0.01168}},
};

// N is the even period, not the length. A Bartlett window of 5 samples has N = 4 and weights 0,
// 0.5, 1, 0.5, 0; one of 4 samples has the same N and stops before the last zero.
double window_value(int type, int n, int N) {
    if (type == 3) return 1.0 - std::abs(n - N / 2.0) * 2.0 / N;
    for (const CosineSum& w : kCosineWindows) {
        if (w.type != type) continue;
        const double x = 2.0 * kPi * n / N;
        return w.c[0] - w.c[1] * std::cos(x) + w.c[2] * std::cos(2 * x) - w.c[3] * std::cos(3 * x);
    }
    return 1.0;
}

bool window_known(int type) {
    return type >= 1 && type <= 7;
}

/// |sum h[n] e^(-2 pi i n f / fs)|
double magnitude_at(const float* h, int taps, double f, double fs) {
    std::complex<double> sum(0.0, 0.0);
    for (int n = 0; n < taps; ++n) sum += static_cast<double>(h[n]) * std::polar(1.0, -2.0 * kPi * n * f / fs);
    return std::abs(sum);
}

}  // namespace

void filt_apply_window(int type, int len, float* x) {
    if (!window_known(type) || len < 1) return;
    const int N = len - len % 2;
    // window_value divides by N, so a single sample has to leave here.
    if (N == 0) return;  // one sample: the window's centre
    for (int n = 0; n < len; ++n) x[n] = static_cast<float>(x[n] * window_value(type, n, N));
}

void filt_make_window(int type, int len, float* out) {
    // Starting from ones makes the result the window itself, and an unknown code gives a
    // rectangular one.
    std::fill_n(out, std::max(len, 0), 1.0f);
    filt_apply_window(type, len, out);
}

void filt_octave_cutoffs(const float* centres, int n, float* out) {
    for (int k = 0; k + 1 < n; ++k) out[k] = centres[k] * 2.0f / std::sqrt(2.0f);
}

void fir_design(int type, int order, float fc1, float fc2, float fs, int window, int scale, float* out) {
    if (order % 2 != 0 || order < 0 || type < FIR_LOWPASS || type > FIR_BANDSTOP) return;
    const int c = order / 2;
    const double g1 = fc1 / (2.0 * fs);
    const double g2 = fc2 / (2.0 * fs);
    // Divides by d, so the centre tap d = 0 needs its own limit value in each case below.
    const auto sinc = [](double g, int d) { return std::sin(2.0 * kPi * g * d) / (kPi * d); };
    for (int n = 0; n <= order; ++n) {
        const int d = n - c;
        double h = 0.0;
        switch (type) {
            case FIR_LOWPASS:
                h = d == 0 ? 2 * g1 : sinc(g1, d);
                break;
            case FIR_HIGHPASS:
                h = d == 0 ? 1 - 2 * g1 : -sinc(g1, d);
                break;
            case FIR_BANDPASS:
                h = d == 0 ? 2 * (g2 - g1) : sinc(g2, d) - sinc(g1, d);
                break;
            default:
                h = d == 0 ? 1 - 2 * (g2 - g1) : sinc(g1, d) - sinc(g2, d);
        }
        out[n] = static_cast<float>(h);
    }
    filt_apply_window(window, order + 1, out);
    if (scale == 0) return;
    // Stays at 0 Hz for low-pass and band-stop, which both pass it.
    double reference = 0.0;
    if (type == FIR_HIGHPASS) reference = fs / 2.0;
    if (type == FIR_BANDPASS) reference = (fc1 + fc2) / 4.0;
    const double gain = magnitude_at(out, order + 1, reference, fs);
    // A filter with no response at the reference frequency is left unscaled instead of being
    // divided by zero.
    if (gain > 0.0)
        for (int n = 0; n <= order; ++n) out[n] = static_cast<float>(out[n] / gain);
}

void fir_filterbank_design(int order, const float* fc, int nCut, float fs, int window, int scale, float* out) {
    if (order % 2 != 0 || nCut < 1) return;
    const int taps = order + 1;
    fir_design(FIR_LOWPASS, order, fc[0], 0.0f, fs, window, scale, out);
    // Band k starts at out + k * taps. Without scaling the bands telescope: off the centre the
    // sinc terms cancel, and the centre taps add up to 1 before windowing, so the bands sum to a
    // delayed impulse.
    for (int k = 1; k < nCut; ++k) fir_design(FIR_BANDPASS, order, fc[k - 1], fc[k], fs, window, scale, out + k * taps);
    fir_design(FIR_HIGHPASS, order, fc[nCut - 1], 0.0f, fs, window, scale, out + nCut * taps);
}

void fir_flatten_magnitude(float* x, int n) {
    complex_dft_plan* raw = nullptr;
    complex_dft_create(&raw, n);
    if (raw == nullptr) return;
    // Frees the plan on every way out, including a throwing allocation below. The deleter passes
    // the address of its own copy because the destroy call takes a pointer to a pointer.
    const std::unique_ptr<complex_dft_plan, void (*)(complex_dft_plan*)> plan(
        raw, [](complex_dft_plan* p) { complex_dft_destroy(&p); });
    std::vector<c32> spectrum(n);
    std::vector<c32> buffer(n);
    for (int i = 0; i < n; ++i) buffer[i] = c32(x[i], 0.0f);
    complex_dft_forward(plan.get(), buffer.data(), spectrum.data());
    for (int i = 0; i < n; ++i) buffer[i] = c32(std::log(std::abs(spectrum[i])), 0.0f);
    std::vector<c32> analytic(n);
    fft_analytic_signal(buffer.data(), n, analytic.data());
    // The real part of the analytic signal is the log magnitude, so the divisor has the magnitude
    // of spectrum[i] and only phase is left in the quotient.
    for (int i = 0; i < n; ++i) buffer[i] = spectrum[i] / std::exp(std::conj(analytic[i]));
    complex_dft_backward(plan.get(), buffer.data(), spectrum.data());
    for (int i = 0; i < n; ++i) x[i] = spectrum[i].real();
}

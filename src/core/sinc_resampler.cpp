#include "core/sinc_resampler.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

#include "core/matmul.h"

namespace {

constexpr double kHalfWidthLowRateSamples = 128.0;
// Kaiser's rules for 120 dB: beta = 0.1102 (A - 8.7), and a transition width of (A - 8) / (2.285 (L - 1))
// radians for L = 256 taps, 0.0307 of the lower rate, which ends at its Nyquist frequency.
constexpr double kKaiserBeta = 0.1102 * (120.0 - 8.7);
constexpr double kCutoffOfNyquist =
    1.0 - (120.0 - 8.0) / (2.285 * (2.0 * kHalfWidthLowRateSamples - 1.0)) / (2.0 * std::numbers::pi);

/// The modified Bessel function I0 by its power series, sum ((x/2)^k / k!)^2, to double rounding.
double bessel_i0(double x) {
    const double quarterSquare = 0.25 * x * x;
    double term = 1.0, sum = 1.0;
    for (int k = 1; term > 1e-17 * sum; ++k) {
        term *= quarterSquare / (static_cast<double>(k) * k);
        sum += term;
    }
    return sum;
}

}  // namespace

void sinc_resample_rows(const float* in, int rows, int lenIn, int fsIn, float* out, int lenOut, int fsOut) {
    if (rows <= 0 || lenOut <= 0) return;
    if (lenIn <= 0) {
        std::fill_n(out, static_cast<std::size_t>(rows) * lenOut, 0.0f);
        return;
    }
    // Distances are measured in samples of the lower rate, x = (t - k) s, where the kernel is
    // s c sinc(c x) w(x / H): the low-pass of the lower rate, scaled to unit gain at 0 Hz on the input grid.
    const double step = static_cast<double>(fsIn) / fsOut;  // input samples per output sample
    const double s = std::min(1.0, static_cast<double>(fsOut) / fsIn);
    const double reachIn = kHalfWidthLowRateSamples / s;
    const double windowNorm = 1.0 / bessel_i0(kKaiserBeta);
    // kernel[k][n], the weight of input sample k in output sample n, so that out = in kernel.
    std::vector<float> kernel(static_cast<std::size_t>(lenIn) * lenOut, 0.0f);
    for (int n = 0; n < lenOut; ++n) {
        const double t = n * step;
        const int kFirst = std::max(0, static_cast<int>(std::ceil(t - reachIn)));
        const int kLast = std::min(lenIn - 1, static_cast<int>(std::floor(t + reachIn)));
        for (int k = kFirst; k <= kLast; ++k) {
            const double x = (t - k) * s;
            const double r = x / kHalfWidthLowRateSamples;
            const double window = bessel_i0(kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) * windowNorm;
            const double u = std::numbers::pi * kCutoffOfNyquist * x;
            const double sinc = u == 0.0 ? 1.0 : std::sin(u) / u;
            kernel[static_cast<std::size_t>(k) * lenOut + n] = static_cast<float>(s * kCutoffOfNyquist * sinc * window);
        }
    }
    mat_mul_f32(mat_op::none, mat_op::none, rows, lenOut, lenIn, 1.0f, in, lenIn, kernel.data(), lenOut, 0.0f, out,
                lenOut);
}

/*
 * Each operation goes to the frequency domain and back through plans that live only for the call:
 * row convolution multiplies two spectra, the analytic signal reweights one, and the spectrum
 * resize works on the impulse response between two plans of different length. Backward transforms
 * already divide by the length, so no scaling appears here.
 */
#include "core/dft_blocks.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/dft_plan.h"
#include "core/numeric.h"

namespace {

using RealPlan = std::unique_ptr<real_dft_plan, void (*)(real_dft_plan*)>;
using ComplexPlan = std::unique_ptr<complex_dft_plan, void (*)(complex_dft_plan*)>;

RealPlan make_real(int n) {
    real_dft_plan* p = nullptr;
    real_dft_create(&p, n);
    // The plan types are incomplete here, so the pointer carries a function that hands them to
    // their own destroy call.
    return {p, [](real_dft_plan* q) { real_dft_destroy(&q); }};
}

ComplexPlan make_complex(int n) {
    complex_dft_plan* p = nullptr;
    complex_dft_create(&p, n);
    return {p, [](complex_dft_plan* q) { complex_dft_destroy(&q); }};
}

void convolve_rows(const float* x, const float* h, int lenX, int lenH, int n, float* out, int keep) {
    if (lenX < 1 || lenH < 1 || n < 1) return;
    const int full = lenX + lenH - 1;
    // A transform shorter than the full result would wrap its tail onto the start. Lengths 6 and 4
    // give 9 samples, so L = 16.
    const int L = math_ceil_pow2_min2(full);
    const RealPlan plan = make_real(L);
    std::vector<float> tx(L);
    std::vector<float> th(L);
    std::vector<c32> fx(L / 2 + 1);
    std::vector<c32> fh(L / 2 + 1);
    for (int r = 0; r < n; ++r) {
        // The previous row's backward transform filled all of tx, so the padding must be zeroed
        // again.
        std::fill(tx.begin(), tx.end(), 0.0f);
        std::fill(th.begin(), th.end(), 0.0f);
        std::copy_n(x + static_cast<std::size_t>(r) * lenX, lenX, tx.begin());
        std::copy_n(h + static_cast<std::size_t>(r) * lenH, lenH, th.begin());
        real_dft_forward(plan.get(), tx.data(), fx.data());
        real_dft_forward(plan.get(), th.data(), fh.data());
        for (std::size_t k = 0; k < fx.size(); ++k) fx[k] *= fh[k];
        real_dft_backward(plan.get(), fx.data(), tx.data());
        std::copy_n(tx.begin(), keep, out + static_cast<std::size_t>(r) * keep);
    }
}

}  // namespace

void fft_convolve_rows(const float* x, const float* h, int lenX, int lenH, int n, float* out) {
    convolve_rows(x, h, lenX, lenH, n, out, lenX + lenH - 1);
}

void fft_convolve_rows_trunc(const float* x, const float* h, int lenX, int lenH, int n, float* out) {
    convolve_rows(x, h, lenX, lenH, n, out, lenX);
}

void fft_analytic_signal(const c32* x, int n, c32* out) {
    if (n < 1) return;
    const ComplexPlan plan = make_complex(n);
    std::vector<c32> spectrum(n);
    complex_dft_forward(plan.get(), x, spectrum.data());
    const int doubled_end = (n + 1) / 2;  // ceil(N/2): bins 1 .. ceil(N/2) - 1 are doubled
    for (int k = 1; k < doubled_end; ++k) spectrum[k] *= 2.0f;
    // For n = 8, bins 1 to 3 are doubled, 4 is kept and 5 to 7 are cleared; for n = 7 there is no
    // middle bin, so clearing starts at 4.
    const int zero_from = n % 2 == 0 ? n / 2 + 1 : doubled_end;
    for (int k = zero_from; k < n; ++k) spectrum[k] = c32(0.0f, 0.0f);
    complex_dft_backward(plan.get(), spectrum.data(), out);
}

void fft_resize_spectra(int nIn, int nOut, int nFilters, const c32* in, c32* out) {
    if (nIn < 1 || nOut < 1 || nFilters < 1) return;
    const RealPlan inverse = make_real(nIn);
    const RealPlan forward = make_real(nOut);
    const int binsIn = nIn / 2 + 1;
    const int binsOut = nOut / 2 + 1;
    std::vector<c32> spectrum(std::max(binsIn, binsOut));
    std::vector<float> old_ir(nIn);
    std::vector<float> new_ir(std::max(nIn, nOut));
    const int moved = std::min(nIn, nOut) / 2;
    for (int f = 0; f < nFilters; ++f) {
        // Spectra are stored bin by bin with the filters side by side, so one filter is gathered
        // with a stride of nFilters.
        for (int k = 0; k < binsIn; ++k) spectrum[k] = in[static_cast<std::size_t>(k) * nFilters + f];
        real_dft_backward(inverse.get(), spectrum.data(), old_ir.data());
        std::fill(new_ir.begin(), new_ir.end(), 0.0f);
        // Going from length 4 to 8, moved is 2 and a b c d becomes c d a b 0 0 0 0.
        for (int k = 0; k < moved; ++k) {
            new_ir[k] = old_ir[nIn / 2 + k];
            new_ir[nIn / 2 + k] = old_ir[k];
        }
        real_dft_forward(forward.get(), new_ir.data(), spectrum.data());
        for (int k = 0; k < binsOut; ++k) out[static_cast<std::size_t>(k) * nFilters + f] = spectrum[k];
    }
}

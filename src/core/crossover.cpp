/*
 * Designs one low-pass and one sign-flipped high-pass section per cut-off, then builds each band
 * straight from the input by running a chain of those sections in place in the band's own output
 * buffer. Bands share the coefficients but not the filter states, since each band puts a different
 * signal through the same section. Creation sizes the states and scratch, so later calls only
 * advance them.
 */
#include "core/crossover.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/iir_design.h"

namespace {

/// Coefficients of one section: N + 1 numerator and denominator values.
struct Section {
    std::vector<float> b;
    std::vector<float> a;
};

}  // namespace

struct iir_filterbank {
    int n_bands = 0;
    int n_cutoffs = 0;
    int n_coeffs = 0;
    int order = 0;
    int max_samples = 0;
    std::vector<Section> lp;
    std::vector<Section> hp;
    // States [band][cut-off][order], as flat arrays.
    std::vector<float> lp_state;
    std::vector<float> hp_state;
    std::vector<float> ap_lp_state;
    std::vector<float> ap_hp_state;
    std::vector<float> scratch1;
    std::vector<float> scratch2;

    // Each pair of band and cut-off owns order consecutive values: with K = 2 and order 3, band 1
    // at cut-off 1 starts at (1·2 + 1)·3 = 9 of 18.
    float* state(std::vector<float>& s, int band, int cut) {
        return s.data() + (static_cast<std::size_t>(band) * n_cutoffs + cut) * order;
    }
};

namespace {

void run(iir_filterbank& fb, const Section& s, float* state, float* x, int n) {
    iir_apply(x, n, fb.n_coeffs, s.b.data(), s.a.data(), state, x);
}

/// x = AP_j(x) = LP_j(x) + HP_j(x), on the allpass states of band m.
void allpass(iir_filterbank& fb, int band, int cut, float* x, int n) {
    float* lo = fb.scratch1.data();
    float* hi = fb.scratch2.data();
    // Both halves filter in place and need the same input, so each takes its own copy before x is
    // overwritten.
    std::copy_n(x, n, lo);
    std::copy_n(x, n, hi);
    run(fb, fb.lp[cut], fb.state(fb.ap_lp_state, band, cut), lo, n);
    run(fb, fb.hp[cut], fb.state(fb.ap_hp_state, band, cut), hi, n);
    for (int i = 0; i < n; ++i) x[i] = lo[i] + hi[i];
}

void split(iir_filterbank& fb, const float* in, float* const* out, int offset, int n) {
    const int K = fb.n_cutoffs;
    // With K = 3 the chains are LP0 LP1 LP2, HP0 LP1 LP2, AP0 HP1 LP2 and AP0 AP1 HP2. Added in
    // turn they collapse to AP0 LP1 LP2, then AP0 AP1 LP2, then AP0 AP1 AP2. Each band copies the
    // input afresh, so in must not overlap an earlier band's output.
    for (int m = 0; m <= K; ++m) {
        float* x = out[m] + offset;
        std::copy_n(in + offset, n, x);
        for (int j = 0; j + 1 < m; ++j) allpass(fb, m, j, x, n);
        if (m > 0) run(fb, fb.hp[m - 1], fb.state(fb.hp_state, m, m - 1), x, n);
        for (int j = m; j < K; ++j) run(fb, fb.lp[j], fb.state(fb.lp_state, m, j), x, n);
    }
}

}  // namespace

void iir_filterbank_create(iir_filterbank** fb, int order, const float* cutoffs, int K, float fs, int max_samples) {
    *fb = nullptr;
    if ((order != 1 && order != 3) || K < 1 || max_samples < 1) return;
    if (!std::all_of(cutoffs, cutoffs + K, [fs](float fc) { return iir_cutoff_is_designable(fc, fs); })) return;
    auto f = std::make_unique<iir_filterbank>();
    f->n_bands = K + 1;
    f->n_cutoffs = K;
    f->n_coeffs = order + 1;
    f->order = order;
    f->max_samples = max_samples;
    std::vector<double> b(order + 1);
    std::vector<double> a(order + 1);
    for (int j = 0; j < K; ++j) {
        iir_butterworth_design(IIR_LOWPASS, order, cutoffs[j], 0.0f, fs, b.data(), a.data());
        f->lp.push_back({std::vector<float>(b.begin(), b.end()), std::vector<float>(a.begin(), a.end())});
        // The Butterworth high-pass with its numerator negated is the doubly complementary partner of the
        // low-pass for odd orders (the same poles; LP + HP has unit magnitude).
        iir_butterworth_design(IIR_HIGHPASS, order, cutoffs[j], 0.0f, fs, b.data(), a.data());
        Section hp{std::vector<float>(order + 1), f->lp.back().a};
        // For order 1 the analogue pair w/(s + w) and -s/(s + w) adds up to (w - s)/(w + s), of
        // magnitude 1 at every frequency.
        for (int k = 0; k <= order; ++k) hp.b[k] = static_cast<float>(-b[k]);
        f->hp.push_back(std::move(hp));
    }
    const std::size_t states = static_cast<std::size_t>(f->n_bands) * K * order;
    f->lp_state.assign(states, 0.0f);
    f->hp_state.assign(states, 0.0f);
    f->ap_lp_state.assign(states, 0.0f);
    f->ap_hp_state.assign(states, 0.0f);
    f->scratch1.assign(max_samples, 0.0f);
    f->scratch2.assign(max_samples, 0.0f);
    *fb = f.release();
}

void iir_filterbank_apply(iir_filterbank* fb, const float* in, float* const* out, int n) {
    // The allpass scratch holds max_samples values, so with 256 a call of 600 samples runs as 256,
    // 256 and 88.
    for (int offset = 0; offset < n; offset += fb->max_samples)
        split(*fb, in, out, offset, std::min(fb->max_samples, n - offset));
}

void iir_filterbank_clear(iir_filterbank* fb) {
    for (auto* s : {&fb->lp_state, &fb->hp_state, &fb->ap_lp_state, &fb->ap_hp_state})
        std::fill(s->begin(), s->end(), 0.0f);
}

void iir_filterbank_destroy(iir_filterbank** fb) {
    if (fb == nullptr) return;
    delete *fb;
    *fb = nullptr;
}

#include "core/tfbank.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "core/dft_plan.h"
#include "core/fir_to_band.h"
#include "core/simd/lane_fft_kernels.h"
#include "core/tfbank_core.h"
#include "data/tfbank_band_centres.h"

namespace {

/// Slots that a band-major analysis of several slots gathers before it writes each band's values, as one run
/// per channel: eight complex floats fill a cache line, which is then written once instead of once a slot.
constexpr int kSlotGroup = 8;

/// Where band b of channel c at slot s lies in a caller's array: s * slot + c * channel + b * band.
struct Strides {
    std::size_t band;
    std::size_t channel;
    std::size_t slot;
};

}  // namespace

struct tfbank {
    int hop = 0;
    int hybrid = 0;
    int n_in = 0;
    int n_out = 0;
    int n_bands = 0;
    int layout = 0;
    int delay = 0;
    std::unique_ptr<tfbank_core, void (*)(tfbank_core*)> core{nullptr, tfbank_core_destroy};
    // Band rows of the core, one channel in each lane.
    std::vector<const float*> ana_re, ana_im;
    std::vector<float*> syn_re, syn_im;
    std::vector<const float*> in_ptrs;  // one slot of each channel's time samples
    std::vector<float*> out_ptrs;
    // complex [kSlotGroup][n_bands][n_in], a group of analysed slots; only band-major banks gather them
    std::vector<float> slot_runs;

    Strides strides(int channels, int slots) const {
        const auto C = static_cast<std::size_t>(channels);
        const auto S = static_cast<std::size_t>(slots);
        const auto B = static_cast<std::size_t>(n_bands);
        if (layout == TFBANK_LAYOUT_BAND_CH_TIME) return {C * S, S, 1};
        return {1, B, C * B};
    }
};

namespace {

int delay_of(int hop, int low_delay, int hybrid) {
    const int hops = (low_delay != 0 ? 4 : 9) + (hybrid != 0 ? kTfbankHybridDelayHops : 0);
    return hop * hops;
}

std::vector<float> slot_runs_for(int layout, int n_bands, int n_in) {
    if (layout != TFBANK_LAYOUT_BAND_CH_TIME) return {};
    return std::vector<float>(static_cast<std::size_t>(2 * kSlotGroup) * n_bands * n_in);
}

void rebuild_rows(tfbank& t) {
    for (auto* rows : {&t.ana_re, &t.ana_im}) rows->resize(t.n_bands);
    for (auto* rows : {&t.syn_re, &t.syn_im}) rows->resize(t.n_bands);
    tfbank_core_synthesis_rows(t.core.get(), t.syn_re.data(), t.syn_im.data());
    t.in_ptrs.resize(t.n_in);
    t.out_ptrs.resize(t.n_out);
}

/// The bands of one analysis slot into the caller's array at `slot`: one interleaving pass over all bands
/// when a band's channels lie side by side, a transposing one when a channel's bands do, else value by value.
void store_slot(const tfbank& t, c32* slot, Strides st) {
    if (st.channel == 1) {
        simd::lane_interleave(t.ana_re.data(), t.ana_im.data(), static_cast<std::size_t>(t.n_bands),
                              static_cast<std::size_t>(t.n_in), reinterpret_cast<float*>(slot), 2 * st.band);
        return;
    }
    if (st.band == 1) {
        simd::lane_interleave_by_channel(t.ana_re.data(), t.ana_im.data(), static_cast<std::size_t>(t.n_bands), t.n_in,
                                         reinterpret_cast<float*>(slot), 2 * st.channel);
        return;
    }
    for (int k = 0; k < t.n_bands; ++k) {
        const float* re = t.ana_re[k];
        const float* im = t.ana_im[k];
        c32* dst = slot + k * st.band;
        for (int c = 0; c < t.n_in; ++c) dst[c * st.channel] = c32(re[c], im[c]);
    }
}

/// The bands of one synthesis slot from the caller's array, the reverse of store_slot.
void load_slot(const tfbank& t, const c32* slot, Strides st) {
    if (st.channel == 1) {
        simd::lane_deinterleave(reinterpret_cast<const float*>(slot), 2 * st.band, static_cast<std::size_t>(t.n_bands),
                                static_cast<std::size_t>(t.n_out), t.syn_re.data(), t.syn_im.data());
        return;
    }
    if (st.band == 1) {
        simd::lane_deinterleave_by_channel(reinterpret_cast<const float*>(slot), 2 * st.channel,
                                           static_cast<std::size_t>(t.n_bands), t.n_out, t.syn_re.data(),
                                           t.syn_im.data());
        return;
    }
    for (int k = 0; k < t.n_bands; ++k) {
        const c32* src = slot + k * st.band;
        float* re = t.syn_re[k];
        float* im = t.syn_im[k];
        for (int c = 0; c < t.n_out; ++c) {
            const c32 v = src[c * st.channel];
            re[c] = v.real();
            im[c] = v.imag();
        }
    }
}

/// One slot of analysis into the band rows; the time samples of channel c start at in(c).
template <typename Input>
void analyse_slot(tfbank& t, Input in, int s) {
    for (int c = 0; c < t.n_in; ++c) t.in_ptrs[c] = in(c) + static_cast<std::size_t>(s) * t.hop;
    tfbank_core_forward_rows(t.core.get(), t.in_ptrs.data(), t.ana_re.data(), t.ana_im.data());
}

/// Analysis where each channel's slots of a band lie side by side: groups of slots go to slot_runs, band-major
/// within a slot, and each band then moves to the caller's array as one run of the group's slots per channel.
template <typename Input>
void analyse_in_runs(tfbank& t, Input in, int slots, c32* out, Strides st) {
    const auto bands = static_cast<std::size_t>(t.n_bands);
    const auto channels = static_cast<std::size_t>(t.n_in);
    const std::size_t slot_floats = 2 * bands * channels;
    for (int first = 0; first < slots; first += kSlotGroup) {
        const int count = std::min(kSlotGroup, slots - first);
        for (int g = 0; g < count; ++g) {
            analyse_slot(t, in, first + g);
            simd::lane_interleave(t.ana_re.data(), t.ana_im.data(), bands, channels,
                                  t.slot_runs.data() + static_cast<std::size_t>(g) * slot_floats, 2 * channels);
        }
        for (std::size_t b = 0; b < bands; ++b)
            simd::complex_transpose(t.slot_runs.data() + 2 * b * channels, slot_floats, static_cast<std::size_t>(count),
                                    channels, reinterpret_cast<float*>(out + b * st.band + first), 2 * st.channel);
    }
}

/// Analysis of nSamples / R slots; the time samples of channel c start at in(c).
template <typename Input>
void analyse(tfbank& t, Input in, int nSamples, c32* out, Strides st) {
    const int slots = nSamples / t.hop;
    if (st.slot == 1 && slots > 1) return analyse_in_runs(t, in, slots, out, st);
    for (int s = 0; s < slots; ++s) {
        analyse_slot(t, in, s);
        store_slot(t, out + s * st.slot, st);
    }
}

template <typename Output>
void synthesise(tfbank& t, const c32* in, int nSamples, Output out, Strides st) {
    const int slots = nSamples / t.hop;
    for (int s = 0; s < slots; ++s) {
        load_slot(t, in + s * st.slot, st);
        for (int c = 0; c < t.n_out; ++c) t.out_ptrs[c] = out(c) + static_cast<std::size_t>(s) * t.hop;
        tfbank_core_inverse_rows(t.core.get(), t.out_ptrs.data());
    }
}

}  // namespace

void tfbank_create(tfbank** bank, int n_in, int n_out, int hop, int low_delay, int hybrid, int layout) {
    *bank = nullptr;
    if (layout != TFBANK_LAYOUT_BAND_CH_TIME && layout != TFBANK_LAYOUT_TIME_CH_BAND) return;
    auto t = std::make_unique<tfbank>();  // first, so that it owns the core the moment there is one
    tfbank_core* core = nullptr;
    tfbank_core_create(&core, hop, n_in, n_out, low_delay, hybrid);
    if (core == nullptr) return;
    t->core.reset(core);
    t->hop = hop;
    t->hybrid = hybrid != 0 ? 1 : 0;
    t->n_in = n_in;
    t->n_out = n_out;
    t->n_bands = hop + (t->hybrid ? 5 : 1);
    t->layout = layout;
    t->delay = delay_of(hop, low_delay, hybrid);
    t->slot_runs = slot_runs_for(layout, t->n_bands, n_in);
    rebuild_rows(*t);
    *bank = t.release();
}

void tfbank_destroy(tfbank** bank) {
    if (bank == nullptr) return;
    delete *bank;
    *bank = nullptr;
}

void tfbank_forward(tfbank* bank, const float* const* in, int nSamples, c32* const* const* out) {
    if (nSamples < bank->hop || bank->n_in == 0) return;
    analyse(
        *bank, [in](int c) { return in[c]; }, nSamples, out[0][0], bank->strides(bank->n_in, nSamples / bank->hop));
}

void tfbank_forward_strided(tfbank* bank, const float* const* in, int nSamples, int chCap, int slotCap,
                            c32* const* const* out) {
    if (nSamples < bank->hop || bank->n_in == 0) return;
    analyse(
        *bank, [in](int c) { return in[c]; }, nSamples, out[0][0], bank->strides(chCap, slotCap));
}

void tfbank_forward_flat(tfbank* bank, const float* in, int nSamples, c32* out) {
    if (nSamples < bank->hop || bank->n_in == 0) return;
    const auto n = static_cast<std::size_t>(nSamples);
    analyse(
        *bank, [in, n](int c) { return in + c * n; }, nSamples, out, bank->strides(bank->n_in, nSamples / bank->hop));
}

void tfbank_inverse(tfbank* bank, const c32* const* const* in, int nSamples, float* const* out) {
    if (nSamples < bank->hop || bank->n_out == 0) return;
    synthesise(
        *bank, in[0][0], nSamples, [out](int c) { return out[c]; }, bank->strides(bank->n_out, nSamples / bank->hop));
}

void tfbank_inverse_strided(tfbank* bank, const c32* const* const* in, int nSamples, int chCap, int slotCap,
                            float* const* out) {
    if (nSamples < bank->hop || bank->n_out == 0) return;
    synthesise(
        *bank, in[0][0], nSamples, [out](int c) { return out[c]; }, bank->strides(chCap, slotCap));
}

void tfbank_inverse_flat(tfbank* bank, const c32* in, int nSamples, float* out) {
    if (nSamples < bank->hop || bank->n_out == 0) return;
    const auto n = static_cast<std::size_t>(nSamples);
    synthesise(
        *bank, in, nSamples, [out, n](int c) { return out + c * n; }, bank->strides(bank->n_out, nSamples / bank->hop));
}

void tfbank_forward_rows(tfbank* bank, const float* const* in, const float** re, const float** im) {
    tfbank_core_forward_rows(bank->core.get(), in, re, im);
}

void tfbank_synthesis_rows(tfbank* bank, float** re, float** im) {
    tfbank_core_synthesis_rows(bank->core.get(), re, im);
}

void tfbank_inverse_rows(tfbank* bank, float* const* out) {
    tfbank_core_inverse_rows(bank->core.get(), out);
}

void tfbank_set_channels(tfbank* bank, int n_in, int n_out) {
    // Room for the pointer rows first, so that a failed allocation leaves the handle as it was.
    bank->in_ptrs.reserve(static_cast<std::size_t>(n_in));
    bank->out_ptrs.reserve(static_cast<std::size_t>(n_out));
    auto slot_runs = slot_runs_for(bank->layout, bank->n_bands, n_in);
    tfbank_core_set_channels(bank->core.get(), n_in, n_out);
    bank->slot_runs = std::move(slot_runs);
    bank->n_in = n_in;
    bank->n_out = n_out;
    rebuild_rows(*bank);
}

void tfbank_clear(tfbank* bank) {
    tfbank_core_clear(bank->core.get());
}

void tfbank_band_centre_freqs(const tfbank* bank, float fs, int nBands, float* out) {
    if (bank == nullptr) {
        const auto& table = fs == 44100.0f ? tfbank_band_centres_44100 : tfbank_band_centres_48000;
        const int n = std::min(nBands, 133);
        for (int b = 0; b < n; ++b) out[b] = static_cast<float>(table[b]);
        return;
    }
    const int R = bank->hop;
    std::vector<float> bins(R + 1);
    fft_bin_freqs(2 * R, fs, bins.data());
    std::vector<float> centres(bins);
    if (bank->hybrid) {
        centres.resize(bank->n_bands);
        for (int b = 0; b < 9; ++b) {
            float sum = 0.0f;
            for (int k = 0; k < 5; ++k) sum += tfbank_hybrid_centre_map[b][k] * bins[k];
            centres[b] = sum;
        }
        for (int b = 9; b < bank->n_bands; ++b) centres[b] = bins[b - 4];
    }
    // No more than the caller's nBands values are written.
    std::copy_n(centres.begin(), std::clamp(nBands, 0, bank->n_bands), out);
}

int tfbank_num_bands(const tfbank* bank) {
    return bank->n_bands;
}

int tfbank_processing_delay(const tfbank* bank) {
    return bank->delay;
}

namespace {

int bands_for(int hop, int hybrid) {
    return hop + (hybrid != 0 ? 5 : 1);
}

}  // namespace

void tfbank_analyse_signal(const float* in, int len, int nCh, int hop, int low_delay, int hybrid, c32* out) {
    tfbank* raw = nullptr;
    tfbank_create(&raw, nCh, 1, hop, low_delay, hybrid, TFBANK_LAYOUT_TIME_CH_BAND);
    if (raw == nullptr) return;
    const std::unique_ptr<tfbank, void (*)(tfbank*)> bank(raw, [](tfbank* p) { tfbank_destroy(&p); });
    const int slots = band_slots_for(len, hop);
    const std::size_t padded = static_cast<std::size_t>(slots) * hop;
    std::vector<float> planar(padded * nCh, 0.0f);
    for (int i = 0; i < len; ++i)
        for (int c = 0; c < nCh; ++c) planar[c * padded + i] = in[static_cast<std::size_t>(i) * nCh + c];
    const int bands = bank->n_bands;
    std::vector<c32> tf(static_cast<std::size_t>(slots) * nCh * bands);
    tfbank_forward_flat(bank.get(), planar.data(), static_cast<int>(padded), tf.data());
    for (int b = 0; b < bands; ++b)
        for (int f = 0; f < slots; ++f)
            for (int c = 0; c < nCh; ++c)
                out[(static_cast<std::size_t>(b) * slots + f) * nCh + c] =
                    tf[(static_cast<std::size_t>(f) * nCh + c) * bands + b];
}

void tfbank_fir_to_band_gains(const float* fir, int nDirs, int nCh, int len, int hop, int low_delay, int hybrid,
                              c32* out) {
    fir_to_band_gains(tfbank_analyse_signal, bands_for(hop, hybrid), fir, nDirs, nCh, len, hop, low_delay, hybrid,
                      kFirToBandPadSamples, out);
}

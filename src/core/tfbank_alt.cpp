/*
 * Splits real signals into R complex bands per hop of R samples, centred halfway between transform
 * bins, and rebuilds signals from such bands. Forward runs analyse_slot for a channel and, in
 * hybrid mode, hybrid_analyse, which divides the three lowest bands into ten and delays the rest
 * to match. Inverse undoes the split by plain sums and overlap-adds through synthesise_slot.
 * Filter memory is kept per channel, while the scratch arrays and the ring position are shared by
 * the channels of a handle. The one-shot analysis and the FIR conversion build on the forward path
 * with a temporary handle.
 */
#include "core/tfbank_alt.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <numbers>
#include <vector>

#include "core/dft_plan.h"
#include "core/fir_to_band.h"
#include "core/tfbank.h"
#include "data/tfbank_alt.h"
#include "data/tfbank_prototype.h"

// Analysis of one slot: the last 10R samples, newest first, times the prototype and the sign (-1)^(m / 2R)
// that carries the odd-stacked modulation across the window, folded onto 2R samples u[n];
//   X_k = (64 / R) sum_n u[n] e^(i pi (k + 1/2)(2n - R/64) / (2R)),
// formed as a 2R-point transform between a pre- and a post-twiddle. Synthesis of one slot:
//   v[n] = (1 / 64) Re sum_k X_k e^(i pi (k + 1/2)(2n - 255R/64) / (2R)),
// extended over 10R samples with the same sign, weighted by the prototype and overlap-added.

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kHopsPerWindow = 10;
constexpr int kHybridTaps = 13;
// The centre tap of the 13, (13 - 1) / 2, so it is also the delay of the hybrid filters in slots.
constexpr int kHybridDelaySlots = 6;
constexpr int kBand0Split = 8;
constexpr int kBand0Bands = 6;
constexpr int kHybridBands = 10;  // from bands 0, 1 and 2
// Ten hybrid bands replace three, so a hybrid bank has R + 7 bands: 135 at hop 128.
constexpr int kExtraHybridBands = kHybridBands - 3;

// Accepts powers of two up to 1024, so that the prototype tables can be read at a whole-number
// stride. The lower limit is tested first, which keeps 0 from passing the bit test. The hybrid
// stage takes bands 0 to 2, and 4 is the smallest power of two that has them.
bool hop_is_valid(int hop, bool hybrid) {
    return hop >= (hybrid ? 4 : 1) && hop <= 1024 && (hop & (hop - 1)) == 0;
}

/// Hybrid state of one input channel: the last 13 slots of bands 0 to 2 and the last 7 of the others.
struct HybridHistory {
    HybridHistory(int hop) : low(3 * kHybridTaps), delayed(static_cast<std::size_t>(hop) * (kHybridDelaySlots + 1)) {}
    std::vector<c32> low;      // [band 0..2][13], newest at index 0
    std::vector<c32> delayed;  // [7 slots][R], ring
};

}  // namespace

struct tfbank_alt {
    int hop = 0;
    int hybrid = 0;
    int n_in = 0;
    int n_out = 0;
    int n_bands = 0;
    int layout = 0;
    int delay = 0;
    // One position serves the rings of all input channels, so it may move only once per slot,
    // after the last channel.
    int slot = 0;  // ring position of the delayed bands
    std::vector<double> proto;
    std::vector<int> sign;
    std::vector<c32> ana_pre, ana_post, syn_pre, syn_post;
    std::unique_ptr<complex_dft_plan, void (*)(complex_dft_plan*)> dft{
        nullptr, [](complex_dft_plan* p) { complex_dft_destroy(&p); }};
    std::vector<std::vector<float>> in_buf;   // per input channel, 10R samples, newest first
    std::vector<std::vector<float>> out_buf;  // per output channel, 10R overlap-add samples
    std::vector<HybridHistory> history;
    std::vector<c32> low_mod;  // 8 x 13 modulated low-pass filters
    // Scratch for one channel of one slot, overwritten by both directions; nothing in it carries
    // over between slots. merged holds the R plain bands, bands the n_bands values on the caller's
    // side of the hybrid stage.
    std::vector<c32> fold, spectrum, bands, merged;

    /// Index of (band, channel, slot) in a caller's array of this call.
    std::size_t index(int band, int ch, int s, int channels, int slots) const {
        // With 2 channels and 3 slots, band 1, channel 1, slot 2 lies at (1 * 2 + 1) * 3 + 2 = 11.
        if (layout == TFBANK_LAYOUT_BAND_CH_TIME) return (static_cast<std::size_t>(band) * channels + ch) * slots + s;
        return (static_cast<std::size_t>(s) * channels + ch) * n_bands + band;
    }
};

namespace {

// Takes R new samples of one channel and writes R bands. It shifts the channel's history, so it
// must run exactly once per channel and slot, in time order.
void analyse_slot(tfbank_alt& t, int ch, const float* in, c32* out) {
    const int R = t.hop;
    const int L = kHopsPerWindow * R;
    std::vector<float>& buf = t.in_buf[ch];
    // The ranges overlap and the data moves towards the end, hence the backward copy; a forward
    // one would overwrite samples before they were moved.
    std::copy_backward(buf.begin(), buf.end() - R, buf.end());
    for (int i = 0; i < R; ++i) buf[i] = in[R - 1 - i];
    std::fill(t.fold.begin(), t.fold.end(), c32(0.0f, 0.0f));
    // Five stretches of 2R samples land on the same 2R points, with signs +, -, +, -, +. The sign
    // makes up for the half-bin offset, whose phase turns by pi every 2R samples.
    for (int m = 0; m < L; ++m) t.fold[m % (2 * R)] += static_cast<float>(t.proto[m] * t.sign[m] * buf[m]);
    for (int n = 0; n < 2 * R; ++n) t.fold[n] *= t.ana_pre[n];
    complex_dft_backward(t.dft.get(), t.fold.data(), t.spectrum.data());  // e^(+i 2 pi k n / 2R), divided by 2R
    // The folded input is real, so before the post-twiddle point 2R - 1 - k is the conjugate of
    // point k, and the upper half adds nothing.
    for (int k = 0; k < R; ++k) out[k] = t.spectrum[k] * t.ana_post[k];
}

void synthesise_slot(tfbank_alt& t, int ch, const c32* in, float* out) {
    const int R = t.hop;
    const int L = kHopsPerWindow * R;
    for (int k = 0; k < R; ++k) t.fold[k] = in[k] * t.syn_pre[k];
    // The upper half of the spectrum stays empty; taking the real part further down stands in for
    // the conjugate bands.
    std::fill(t.fold.begin() + R, t.fold.end(), c32(0.0f, 0.0f));
    complex_dft_backward(t.dft.get(), t.fold.data(), t.spectrum.data());
    std::vector<float>& acc = t.out_buf[ch];
    for (int m = 0; m < L; ++m) {
        const int n = m % (2 * R);
        const float v = (t.spectrum[n] * t.syn_post[n]).real();
        acc[m] += static_cast<float>(t.proto[m] * t.sign[m]) * v;
    }
    // The first R samples have now received their last contribution, as later slots start one hop
    // further on. They must be copied out before the shift discards them.
    std::copy_n(acc.begin(), R, out);
    std::copy(acc.begin() + R, acc.end(), acc.begin());
    // Without this the last hop would keep its old sums after the shift and count them twice.
    std::fill(acc.end() - R, acc.end(), 0.0f);
}

/// Bands 0..2 of this slot into the ten hybrid bands; the others delayed by six slots.
void hybrid_analyse(tfbank_alt& t, int ch, const c32* bins, c32* out) {
    const int R = t.hop;
    HybridHistory& h = t.history[ch];
    for (int b = 0; b < 3; ++b) {
        c32* line = h.low.data() + b * kHybridTaps;
        // Moves the 12 newest values up by one and drops the oldest, which frees index 0 for this
        // slot.
        std::copy_backward(line, line + kHybridTaps - 1, line + kHybridTaps);
        line[0] = bins[b];
    }
    c32 sub[kBand0Split];
    // Only the first 13 values of h.low are read here, which are the line of band 0.
    for (int q = 0; q < kBand0Split; ++q) {
        c32 acc(0.0f, 0.0f);
        for (int m = 0; m < kHybridTaps; ++m) acc += t.low_mod[q * kHybridTaps + m] * h.low[m];
        sub[q] = acc;
    }
    // Six bands of band 0: the two lowest negative-frequency sub-bands, the two lowest positive ones, and the
    // two pairs that mirror each other about the band's upper edge, merged.
    const c32 six[kBand0Bands] = {sub[6], sub[7], sub[0], sub[1], sub[2] + sub[5], sub[3] + sub[4]};
    std::copy(six, six + kBand0Bands, out);
    for (int b = 1; b <= 2; ++b) {
        const c32* line = h.low.data() + b * kHybridTaps;
        c32 lo(0.0f, 0.0f), hi(0.0f, 0.0f);
        for (int m = 0; m < kHybridTaps; ++m) {
            const float g = static_cast<float>(tfbank_alt_hybrid_halfband[m]);
            lo += g * line[m];
            // Flipping the sign of taps at an odd distance from the centre moves the low-pass
            // response up by half the slot rate. The remainder of a negative odd number is -1, so
            // the comparison with 0 also holds for m below 6.
            hi += ((m - kHybridDelaySlots) % 2 == 0 ? g : -g) * line[m];
        }
        // Odd bands are mirrored at the slot rate: their high-pass half is the lower one.
        out[kBand0Bands + 2 * (b - 1)] = b % 2 == 1 ? hi : lo;
        out[kBand0Bands + 2 * (b - 1) + 1] = b % 2 == 1 ? lo : hi;
    }
    c32* ring = h.delayed.data();
    std::copy_n(bins + 3, R - 3, ring + static_cast<std::size_t>(t.slot) * R);
    // The entry after the one just written is the oldest of seven, stored six slots ago: writing
    // at 2 reads 3, and writing at 6 reads 0. This matches the centre tap of the hybrid filters
    // and keeps the bands aligned in time. The first six slots after a clear read zeros.
    const int old = (t.slot + 1) % (kHybridDelaySlots + 1);
    std::copy_n(ring + static_cast<std::size_t>(old) * R, R - 3, out + kHybridBands);
}

// Needs no filters or state. Over the eight filters of band 0 the modulation sums to zero at every
// tap but the centre one, so adding the six bands leaves band 0 six slots late, scaled by 8 times
// the centre tap. In bands 1 and 2 the taps at odd distances cancel between the two halves.
void hybrid_synthesise(const tfbank_alt& t, const c32* bands, c32* bins) {
    bins[0] = c32(0.0f, 0.0f);
    for (int b = 0; b < kBand0Bands; ++b) bins[0] += bands[b];
    bins[1] = bands[6] + bands[7];
    bins[2] = bands[8] + bands[9];
    std::copy_n(bands + kHybridBands, t.hop - 3, bins + 3);
}

// read(b, c, s, slots) fetches one band value, which keeps the caller's array layout out of the
// synthesis loop. Slots must run in order, since each one adds to the overlap buffer left by the
// one before.
template <typename Read>
void run_inverse(tfbank_alt& t, int nSamples, Read read, float* const* out) {
    const int slots = nSamples / t.hop;
    for (int s = 0; s < slots; ++s)
        for (int c = 0; c < t.n_out; ++c) {
            for (int b = 0; b < t.n_bands; ++b) t.bands[b] = read(b, c, s, slots);
            // Without the hybrid stage n_bands equals R, and the values go to synthesis as they
            // are.
            const c32* bins = t.bands.data();
            if (t.hybrid) {
                hybrid_synthesise(t, t.bands.data(), t.merged.data());
                bins = t.merged.data();
            }
            synthesise_slot(t, c, bins, out[c] + static_cast<std::size_t>(s) * t.hop);
        }
}

}  // namespace

// On a rejected argument *bank stays null. The object is held by a unique_ptr until the end, so an
// allocation that throws part-way frees what was made.
void tfbank_alt_create(tfbank_alt** bank, int n_in, int n_out, int hop, int hybrid, int layout) {
    *bank = nullptr;
    if (!hop_is_valid(hop, hybrid != 0) || n_in < 0 || n_out < 0) return;
    if (layout != TFBANK_LAYOUT_BAND_CH_TIME && layout != TFBANK_LAYOUT_TIME_CH_BAND) return;
    auto t = std::make_unique<tfbank_alt>();
    const int R = hop;
    const int L = kHopsPerWindow * R;
    t->hop = R;
    t->hybrid = hybrid != 0 ? 1 : 0;
    t->layout = layout;
    t->n_bands = R + (t->hybrid ? kExtraHybridBands : 0);
    // Nine hops for the windowed transforms, six more for the hybrid filters, plus one sample:
    // 1921 samples at hop 128 with the hybrid stage, 1153 without.
    t->delay = (t->hybrid ? 15 : 9) * R + 1;
    t->proto.resize(L);
    t->sign.resize(L);
    const double main_scale = 2.0 / std::sqrt(5.4876041f);
    for (int m = 0; m < L; ++m) {
        // Smaller hops read the same window at a coarser stride: hop 32 needs 320 points and takes
        // every fourth of 1280. Hops above 128 do likewise in the longer table, where hop 256 also
        // has a stride of 4.
        t->proto[m] = R <= 128 ? tfbank_alt_prototype_1280[m * (128 / R)]
                               : tfbank_prototype[static_cast<std::size_t>(m) * (1024 / R)] * main_scale;
        t->sign[m] = (m / (2 * R)) % 2 == 0 ? 1 : -1;
    }
    // Comes to 128 for every hop, because R cancels.
    const double analysis_gain = 64.0 / R * (2 * R);  // the inverse transform divides by 2R
    // Does depend on the hop: 4 at hop 128, 2 at hop 64.
    const double synthesis_gain = 1.0 / 64.0 * (2 * R);
    t->ana_pre.resize(2 * R);
    t->syn_post.resize(2 * R);
    for (int n = 0; n < 2 * R; ++n) {
        // The half in k + 1/2 contributes a phase of pi n / (2R) that does not depend on k, so it
        // can be applied outside the transform, before it here and after it in synthesis.
        t->ana_pre[n] = std::polar(1.0f, static_cast<float>(kPi * n / (2 * R)));
        t->syn_post[n] = std::polar(1.0f, static_cast<float>(kPi * n / (2 * R)));
    }
    t->ana_post.resize(R);
    t->syn_pre.resize(R);
    for (int k = 0; k < R; ++k) {
        // The time offset R/64 over 2R leaves 1/128, so this phase step is the same for every hop.
        t->ana_post[k] = std::polar(static_cast<float>(analysis_gain), static_cast<float>(-kPi * (k + 0.5) / 128.0));
        t->syn_pre[k] =
            std::polar(static_cast<float>(synthesis_gain), static_cast<float>(-kPi * (k + 0.5) * 255.0 / 128.0));
    }
    complex_dft_plan* plan = nullptr;
    complex_dft_create(&plan, 2 * R);
    t->dft.reset(plan);
    t->low_mod.resize(kBand0Split * kHybridTaps);
    // Filter q is centred on (q + 1/2) / 8 cycles per slot; q = 6 and 7 thus lie at -3/16 and
    // -1/16. Counting the phase from tap 6 gives every filter the same six-slot delay.
    for (int q = 0; q < kBand0Split; ++q)
        for (int m = 0; m < kHybridTaps; ++m)
            t->low_mod[q * kHybridTaps + m] =
                std::polar(static_cast<float>(tfbank_alt_hybrid_lowpass[m]),
                           static_cast<float>(2.0 * kPi * (q + 0.5) * (m - kHybridDelaySlots) / kBand0Split));
    t->fold.resize(2 * R);
    t->spectrum.resize(2 * R);
    t->bands.resize(t->n_bands);
    t->merged.resize(R);
    // Comes after hop and hybrid are set, since both decide which buffers are made and how long
    // they are.
    tfbank_alt_set_channels(t.get(), n_in, n_out);
    *bank = t.release();
}

void tfbank_alt_destroy(tfbank_alt** bank) {
    if (bank == nullptr) return;
    delete *bank;
    *bank = nullptr;
}

// The ring position is left alone: with every entry zero, any starting point gives the same
// output.
void tfbank_alt_clear(tfbank_alt* bank) {
    for (auto& b : bank->in_buf) std::fill(b.begin(), b.end(), 0.0f);
    for (auto& b : bank->out_buf) std::fill(b.begin(), b.end(), 0.0f);
    for (auto& h : bank->history) {
        std::fill(h.low.begin(), h.low.end(), c32(0.0f, 0.0f));
        std::fill(h.delayed.begin(), h.delayed.end(), c32(0.0f, 0.0f));
    }
}

// Channels that remain keep their history and new ones start silent. A channel that is dropped and
// added again has lost its past. New rings can join at the current position because they hold only
// zeros.
void tfbank_alt_set_channels(tfbank_alt* bank, int n_in, int n_out) {
    const std::size_t L = static_cast<std::size_t>(kHopsPerWindow) * bank->hop;
    bank->in_buf.resize(n_in, std::vector<float>(L, 0.0f));
    bank->out_buf.resize(n_out, std::vector<float>(L, 0.0f));
    if (bank->hybrid) {
        while (static_cast<int>(bank->history.size()) > n_in) bank->history.pop_back();
        while (static_cast<int>(bank->history.size()) < n_in) bank->history.emplace_back(bank->hop);
    }
    bank->n_in = n_in;
    bank->n_out = n_out;
}

void tfbank_alt_forward(tfbank_alt* bank, const float* const* in, int nSamples, c32* const* const* out) {
    tfbank_alt& t = *bank;
    const int slots = nSamples / t.hop;
    if (slots < 1 || t.n_in == 0) return;
    // The block is addressed as one contiguous array from its first element; the other row
    // pointers are not used.
    c32* dst = out[0][0];
    for (int s = 0; s < slots; ++s) {
        for (int c = 0; c < t.n_in; ++c) {
            analyse_slot(t, c, in[c] + static_cast<std::size_t>(s) * t.hop, t.merged.data());
            const c32* bands = t.merged.data();
            if (t.hybrid) {
                hybrid_analyse(t, c, t.merged.data(), t.bands.data());
                bands = t.bands.data();
            }
            for (int b = 0; b < t.n_bands; ++b) dst[t.index(b, c, s, t.n_in, slots)] = bands[b];
        }
        // Moving this into the channel loop would make channels write and read different ring
        // entries within one slot and break the six-slot delay.
        if (t.hybrid) t.slot = (t.slot + 1) % (kHybridDelaySlots + 1);
    }
}

void tfbank_alt_inverse(tfbank_alt* bank, const c32* const* const* in, int nSamples, float* const* out) {
    if (nSamples < bank->hop || bank->n_out == 0) return;
    const c32* src = in[0][0];
    run_inverse(
        *bank, nSamples,
        [bank, src](int b, int c, int s, int slots) { return src[bank->index(b, c, s, bank->n_out, slots)]; }, out);
}

// Writes n_bands values. Plain bands are centred at (k + 1/2) fs / (2R), so band 0 at 48 kHz and
// hop 128 lies at 93.75 Hz.
void tfbank_alt_band_centre_freqs(const tfbank_alt* bank, float fs, float* out) {
    const int R = bank->hop;
    const auto midpoint = [&](int k) { return (static_cast<float>(k) + 0.5f) * fs / static_cast<float>(2 * R); };
    if (!bank->hybrid) {
        for (int k = 0; k < R; ++k) out[k] = midpoint(k);
        return;
    }
    for (int b = 0; b < kHybridBands; ++b) {
        float sum = 0.0f;
        for (int k = 0; k < 3; ++k) sum += tfbank_alt_hybrid_centre_map[b][k] * midpoint(k);
        out[b] = sum;
    }
    // Band 3 goes to index 10, right after the hybrid bands.
    for (int k = 3; k < R; ++k) out[k + kExtraHybridBands] = midpoint(k);
}

int tfbank_alt_num_bands(const tfbank_alt* bank) {
    return bank->n_bands;
}

int tfbank_alt_processing_delay(const tfbank_alt* bank) {
    return bank->delay;
}

// Turns interleaved input into [band][slot][channel] output. If the handle cannot be made, out is
// left untouched.
void tfbank_alt_analyse_signal(const float* in, int len, int nCh, int hop, int hybrid, c32* out) {
    tfbank_alt* raw = nullptr;
    tfbank_alt_create(&raw, nCh, 1, hop, hybrid, TFBANK_LAYOUT_TIME_CH_BAND);
    if (raw == nullptr) return;
    const std::unique_ptr<tfbank_alt, void (*)(tfbank_alt*)> bank(raw, [](tfbank_alt* p) { tfbank_alt_destroy(&p); });
    const int slots = band_slots_for(len, hop);
    // The zeros from len up to this length complete the last hop, which forward would otherwise
    // ignore as a remainder.
    const std::size_t padded = static_cast<std::size_t>(slots) * hop;
    std::vector<float> planar(padded * nCh, 0.0f);
    std::vector<const float*> ptrs(nCh);
    for (int c = 0; c < nCh; ++c) {
        for (int i = 0; i < len; ++i) planar[c * padded + i] = in[static_cast<std::size_t>(i) * nCh + c];
        ptrs[c] = planar.data() + c * padded;
    }
    const int bands = bank->n_bands;
    std::vector<c32> tf(static_cast<std::size_t>(slots) * nCh * bands);
    c32* base = tf.data();
    // Forward looks only at out[0][0], so two levels of pointer to the flat array are enough.
    c32** rows = &base;
    tfbank_alt_forward(bank.get(), ptrs.data(), static_cast<int>(padded), &rows);
    for (int b = 0; b < bands; ++b)
        for (int f = 0; f < slots; ++f)
            for (int c = 0; c < nCh; ++c)
                out[(static_cast<std::size_t>(b) * slots + f) * nCh + c] =
                    tf[(static_cast<std::size_t>(f) * nCh + c) * bands + b];
}

void tfbank_alt_fir_to_band_gains(const float* fir, int nDirs, int nCh, int len, int hop, int hybrid, c32* out) {
    // Adapts the one-shot analysis to the common signature; the unnamed argument is the low-delay
    // switch, which this bank does not have, and 0 is passed for it below.
    const band_analysis analyse = [](const float* in, int n, int channels, int r, int, int h, c32* bands) {
        tfbank_alt_analyse_signal(in, n, channels, r, h, bands);
    };
    // The hybrid stage holds the bands above its splits back by six slots, which the analysed signals must
    // also cover, or those bands lose the end of their responses.
    const int pad = kFirToBandPadSamples + (hybrid != 0 ? kHybridDelaySlots * hop : 0);
    // The band count has to agree with the n_bands of the handle made inside the analysis, as it
    // describes the same array. At hop 128 the hybrid stage adds 768 samples to the padding.
    fir_to_band_gains(analyse, hop + (hybrid != 0 ? kExtraHybridBands : 0), fir, nDirs, nCh, len, hop, 0, hybrid, pad,
                      out);
}

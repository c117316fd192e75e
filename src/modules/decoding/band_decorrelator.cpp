/*
 * Each band and channel pair runs on its own through one flat index, band * n_ch + channel.
 * Creation checks the table request, draws the delays, sizes the delay lines from them and copies
 * one allpass row into each pair below a cut-off. Processing first writes the delayed slots of a
 * pair to the output, then filters that output in place while two smoothed energies, one of the
 * input and one of the filter output, set the gain. Lines, positions, filter states and energies
 * carry over between calls, so a stream may be cut into blocks of differing lengths.
 */
#include "modules/decoding/band_decorrelator.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "core/numeric.h"
#include "data/band_decorrelator_allpass.h"
#include "platform/random.h"

namespace {

constexpr float kLongestCapMs = 80.0f;
constexpr float kLongestFloorMs = 7.0f;
constexpr float kShortestFloorMs = 3.0f;
constexpr float kShortestCapMs = 20.0f;
constexpr float kLongestHzMs = 50000.0f;   // longest delay in ms = this / centre frequency
constexpr float kShortestHzMs = 10000.0f;  // shortest delay in ms = this / centre frequency
// Keeps the quotients finite for a centre frequency of 0 Hz and for an output energy of zero.
constexpr float kEps = 2.23e-9f;

struct Allpass {
    int n = -1;               // coefficient count; -1: none
    std::vector<float> b, a;  // numerator, denominator (the numerator reversed, a[0] = 1)
    std::vector<c32> state;   // transposed direct form II
};

// A null result means that no table has this coefficient count; creation tests for it up front, so
// that its later pointer arithmetic starts from a real table.
const float* table_rows(int nCoeffs) {
    for (const auto& t : band_decorrelator_allpass_tables)
        if (t.n_coeffs == nCoeffs) return t.rows;
    return nullptr;
}

// True when no recursion value of a pair has become infinite or NaN.
bool recursion_finite(const c32* state, int n, float eIn, float eOut) {
    // One test covers both energies, since an infinity or NaN in either survives the addition.
    if (!std::isfinite(eIn + eOut)) return false;
    for (int k = 0; k < n; ++k)
        if (!std::isfinite(state[k].real()) || !std::isfinite(state[k].imag())) return false;
    return true;
}

}  // namespace

struct band_decorrelator {
    int n_ch = 0;
    int n_bands = 0;
    // The largest delay plus one, shared by all pairs so that the line of pair p starts at p *
    // line_len.
    int line_len = 0;
    std::vector<int> orders;
    std::vector<int> delays;       // [band][ch]
    std::vector<Allpass> allpass;  // [band][ch]
    float alpha = 0.0f;
    std::vector<float> in_energy;   // [band][ch]
    std::vector<float> out_energy;  // [band][ch]
    std::vector<c32> lines;         // [band][ch][line_len]
    std::vector<int> write_pos;     // [band][ch]
    std::vector<int> read_pos;      // [band][ch]
};

void band_decorrelator_random_delays(int n_ch, const float* freqs, int n_bands, float fs, int maxDelay, int hop,
                                     int* out) {
    // With maxDelay 8, hop 128 and 48 kHz the cap is 7 * 128 / 48000 s, about 18.7 ms.
    const float capMs =
        std::min(kLongestCapMs, static_cast<float>(maxDelay - 1) * static_cast<float>(hop) / fs * 1000.0f);
    const float nCh = static_cast<float>(n_ch);
    std::vector<float> u(static_cast<std::size_t>(n_bands) * n_ch);
    // Splits the unit range into n_ch equal slices with one draw in each, so that channels spread
    // over the range instead of clustering: with 4 channels, i = 2 falls between 0.5 and 0.75.
    for (int b = 0; b < n_bands; ++b)
        for (int i = 0; i < n_ch; ++i)
            u[static_cast<std::size_t>(b) * n_ch + i] =
                static_cast<float>(platform::random15()) / static_cast<float>(platform::kRandomMax) / nCh +
                static_cast<float>(i) / nCh;
    std::vector<int> perm(n_ch);
    for (int b = 0; b < n_bands; ++b) {
        math_rand_permutation(n_ch, perm.data());
        const float f = freqs[b];
        // At 1000 Hz under a cap of 18.7 ms the range is 10 to 18.7 ms. At 100 Hz the shortest is
        // 20 ms and exceeds the longest; the span below is then negative and v still lies between
        // the two.
        const float longest = std::max(kLongestFloorMs, std::min(capMs, kLongestHzMs / (f + kEps)));
        const float shortest = std::max(kShortestFloorMs, std::min(kShortestCapMs, kShortestHzMs / (f + kEps)));
        for (int i = 0; i < n_ch; ++i) {
            const float v = (longest - shortest) * u[static_cast<std::size_t>(b) * n_ch + perm[i]] + shortest;
            // 10 ms at 48 kHz and hop 128 is 3.75 hops, so w = 4 and the delay is 3. The w < 2
            // case keeps w = 0 from giving a delay of -1.
            const int w = static_cast<int>(std::lround(v / 1000.0f * fs / static_cast<float>(hop)));
            out[static_cast<std::size_t>(b) * n_ch + i] = w < 2 ? 0 : w - 1;
        }
    }
}

// Overwrites *h without freeing it, so it must not own a decorrelator on entry. The object stays
// in a unique_ptr until the last step: an exception during the set-up frees it and leaves *h null.
void band_decorrelator_create(band_decorrelator** h, float fs, int hop, const float* freqs, int n_bands, int n_ch,
                              const int* orders, const float* cutoffs, int n_cut, int maxDelay, int rowOffset,
                              float alpha) {
    *h = nullptr;
    if (n_bands < 1 || n_ch < 1 || n_cut < 0 || rowOffset < 0 || rowOffset + n_ch > band_decorrelator_allpass_rows)
        return;
    for (int m = 0; m < n_cut; ++m)
        if (!table_rows(orders[m])) return;

    auto d = std::make_unique<band_decorrelator>();
    d->n_ch = n_ch;
    d->n_bands = n_bands;
    d->orders.assign(orders, orders + n_cut);
    d->alpha = alpha;
    const std::size_t pairs = static_cast<std::size_t>(n_bands) * n_ch;
    d->delays.resize(pairs);
    band_decorrelator_random_delays(n_ch, freqs, n_bands, fs, maxDelay, hop, d->delays.data());
    d->line_len = *std::max_element(d->delays.begin(), d->delays.end()) + 1;

    d->allpass.resize(pairs);
    for (int b = 0; b < n_bands; ++b) {
        // Picks the first cut-off above the centre: with cut-offs 700 and 2400 Hz, a centre of
        // 1000 Hz gives m = 1, and one of exactly 700 Hz does too. With n_cut = 0 the result
        // equals n_cut at once and no band is filtered.
        const int m =
            static_cast<int>(std::find_if(cutoffs, cutoffs + n_cut, [&](float c) { return freqs[b] < c; }) - cutoffs);
        if (m == n_cut) continue;  // only delayed
        const int n = orders[m];
        for (int c = 0; c < n_ch; ++c) {
            Allpass& ap = d->allpass[static_cast<std::size_t>(b) * n_ch + c];
            // The row depends on the channel and not on the band, so the channels of one band get
            // different filters.
            const float* row = table_rows(n) + static_cast<std::size_t>(rowOffset + c) * n;
            ap.n = n;
            ap.b.assign(row, row + n);
            // Mirrored real coefficients give a magnitude of one at every frequency. The recursion
            // never divides by a[0], so the last value of a row has to be 1.
            ap.a.assign(ap.b.rbegin(), ap.b.rend());
            ap.state.assign(n, c32{});
        }
    }
    d->in_energy.assign(pairs, 0.0f);
    d->out_energy.assign(pairs, 0.0f);
    d->lines.assign(pairs * d->line_len, c32{});
    // Writing starts `delay` slots ahead of reading, and this distance is what sets the delay.
    d->write_pos.assign(d->delays.begin(), d->delays.end());
    d->read_pos.assign(pairs, 0);
    *h = d.release();
}

void band_decorrelator_destroy(band_decorrelator** h) {
    delete *h;
    *h = nullptr;
}

// The positions can stay because only their distance matters once the lines hold zeros.
void band_decorrelator_reset(band_decorrelator* h) {
    std::fill(h->lines.begin(), h->lines.end(), c32{});
    std::fill(h->in_energy.begin(), h->in_energy.end(), 0.0f);
    std::fill(h->out_energy.begin(), h->out_energy.end(), 0.0f);
    for (Allpass& ap : h->allpass) std::fill(ap.state.begin(), ap.state.end(), c32{});
}

// The second pass reads the input again after the output has been written, so out must not overlap
// any input.
void band_decorrelator_process(band_decorrelator* h, const c32* const* in, int slots, c32* out) {
    const float alpha = h->alpha;
    const std::size_t pairs = static_cast<std::size_t>(h->n_bands) * h->n_ch;
    for (std::size_t p = 0; p < pairs; ++p) {
        const c32* x = in[p];
        c32* y = out + p * slots;
        c32* line = h->lines.data() + p * h->line_len;
        const int delay = h->delays[p];
        int& wp = h->write_pos[p];
        int& rp = h->read_pos[p];
        for (int t = 0; t < slots; ++t) {
            // Storing before reading lets a delay of 0 return the current slot.
            line[wp] = x[t];
            y[t] = line[rp];
            // The ring of a pair has delay + 1 slots, which may be fewer than line_len: a delay of
            // 3 cycles through 0 to 3.
            wp = wp >= delay ? 0 : wp + 1;
            rp = rp >= delay ? 0 : rp + 1;
        }
        Allpass& ap = h->allpass[p];
        if (ap.n < 0) continue;
        float& eIn = h->in_energy[p];
        float& eOut = h->out_energy[p];
        const int n = ap.n;
        c32* s = ap.state.data();
        for (int t = 0; t < slots; ++t) {
            const c32 yt = y[t];
            // The input energy is taken before the delay, so when the input stops, eIn decays
            // ahead of eOut and the gain turns the delayed tail down.
            eIn = (1.0f - alpha) * std::norm(x[t]) + alpha * eIn;
            const c32 v = ap.b[0] * yt + s[0];
            eOut = (1.0f - alpha) * std::norm(v) + alpha * eOut;
            if (!std::isfinite(eIn) || !std::isfinite(eOut)) {
                // A non-finite or overflowing input would stay in the recursion for good: start it afresh.
                eIn = eOut = 0.0f;
                std::fill_n(s, n, c32{});
                y[t] = c32{};
                continue;
            }
            // The gain only attenuates: energies 1 in and 4 out give 0.5, while 4 in and 1 out
            // stay at 1.
            const float g = std::min(1.0f, std::sqrt(eIn / (eOut + kEps)));
            y[t] = g * v;
            // Uses v before the gain, which keeps the gain outside the recursion. k has to ascend,
            // because s[k] needs the value of s[k + 1] from the previous slot.
            for (int k = 0; k + 1 < n; ++k) s[k] = (k + 2 < n ? s[k + 1] : c32{}) + ap.b[k + 1] * yt - ap.a[k + 1] * v;
        }
        // A NaN or infinite input would stay in the recursion for ever: the pair starts afresh instead, so
        // the output is clean again one delay line after the input is.
        if (!recursion_finite(s, n, eIn, eOut)) {
            std::fill_n(s, n, c32{});
            eIn = eOut = 0.0f;
        }
    }
}

// The indices are not checked; both must lie within the counts given at creation.
int band_decorrelator_get_delay(const band_decorrelator* h, int band, int ch) {
    return h->delays[static_cast<std::size_t>(band) * h->n_ch + ch];
}

int band_decorrelator_get_allpass_order(const band_decorrelator* h, int band, int ch) {
    return h->allpass[static_cast<std::size_t>(band) * h->n_ch + ch].n;
}

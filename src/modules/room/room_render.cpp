// Block rendering of the room model: every reflection is a delayed run of a source's history, so a pair's block
// is one product of its [channel][reflection] values with those runs, read where they lie.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/crossover.h"
#include "core/fir_design.h"
#include "core/iir_design.h"
#include "core/matmul.h"
#include "core/numeric.h"
#include "modules/room/room_model_internal.h"

namespace {

// The history keeps 32768 samples at 48 kHz and below, and as many seconds at higher rates.
constexpr int kHistorySamplesAt48k = 32768;
constexpr float kHistorySeconds = 32768.0f / 48000.0f;
constexpr int kLagrangeOrder = 2;
constexpr int kLagrangeTaps = kLagrangeOrder + 1;
constexpr int kCrossoverOrder = 3;
constexpr int kRirFilterCentre = kRirFilterOrder / 2;
// Room for blocks behind the history; when it is used up, the history slides back to the start of its window.
constexpr size_t kHistorySlack = 4096;
// Between the windows of consecutive source slots: sixteen sources spread their slides over all of the slack.
constexpr size_t kSlideStaggerSamples = kHistorySlack / 16;

int history_length_for(float sampleRate) {
    const int atRate = static_cast<int>(std::ceil(kHistorySeconds * sampleRate));
    return std::max(kHistorySamplesAt48k, atRate);
}

int find_receiver(const room_model& m, int id) {
    for (int r = 0; r < kRoomMaxReceivers; ++r)
        if (m.receivers[r].id >= 0 && m.receivers[r].id == id) return r;
    return -1;
}

void make_ramps(room_model& m, int n) {
    if (n == m.block_length) return;
    m.fade_in.resize(static_cast<size_t>(n));
    m.fade_out.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        m.fade_in[i] = static_cast<float>(i + 1) / static_cast<float>(n);
        m.fade_out[i] = 1.0f - m.fade_in[i];
    }
    m.block_length = n;
}

room_source_history& history_of(room_model& m, int s) {
    if (!m.histories[s]) {
        auto h = std::make_unique<room_source_history>();
        const size_t capacity = static_cast<size_t>(m.history_length) + kHistorySlack;
        h->band.assign(static_cast<size_t>(m.nBands), std::vector<float>(capacity, 0.0f));
        h->band_outputs.resize(static_cast<size_t>(m.nBands));
        // Each source's window starts at its own place in the slack, so that the sources slide back in different
        // blocks rather than all in one.
        const int stagger = static_cast<int>((static_cast<size_t>(s) * kSlideStaggerSamples) % kHistorySlack);
        h->block_start = h->end = m.history_length + stagger;
        // A cut-off at or above half the rate splits nothing the rate can carry: the bands above the last one
        // below it stay silent, and the band below takes all the rest.
        const auto splittable = std::find_if_not(m.band_cutoffs.begin(), m.band_cutoffs.end(), [&m](float fc) {
            return iir_cutoff_is_designable(fc, m.sample_rate);
        });
        const int nCutoffs = static_cast<int>(splittable - m.band_cutoffs.begin());
        if (nCutoffs > 0)
            iir_filterbank_create(&h->bands, kCrossoverOrder, m.band_cutoffs.data(), nCutoffs, m.sample_rate,
                                  kRoomMaxBlockSamples);
        h->split_bands = h->bands != nullptr ? nCutoffs + 1 : 1;
        m.histories[s] = std::move(h);
    }
    return *m.histories[s];
}

// Appends the source's block to its band histories, once per processing block whichever receiver asks first.
// When the window is full, the last history_length samples slide back to its start.
void hear_block(room_model& m, int s, int n) {
    room_source_history& h = history_of(m, s);
    if (h.heard_block == m.block_serial) return;

    const int H = m.history_length;
    int start = h.end;
    if (static_cast<size_t>(start) + static_cast<size_t>(n) > h.band[0].size()) {
        // Every band grows before any slides, band 0, which the test above reads, last: memory running out on
        // the way leaves the samples where they were and the test true for the next block.
        const size_t needed = static_cast<size_t>(H) + static_cast<size_t>(n);
        std::for_each(h.band.rbegin(), h.band.rend(), [needed](std::vector<float>& band) {
            if (band.size() < needed) band.resize(needed);
        });
        for (auto& band : h.band)
            std::memmove(band.data(), band.data() + (start - H), sizeof(float) * static_cast<size_t>(H));
        start = H;
    }
    for (int b = 0; b < m.nBands; ++b) h.band_outputs[b] = h.band[b].data() + start;
    const float* signal = m.sources[s].signal;
    const int silentFrom = signal == nullptr ? 0 : h.split_bands;
    if (signal != nullptr && h.bands == nullptr)
        std::copy(signal, signal + n, h.band_outputs[0]);
    else if (signal != nullptr)
        iir_filterbank_apply(h.bands, signal, h.band_outputs.data(), n);
    for (int b = silentFrom; b < m.nBands; ++b) std::fill(h.band_outputs[b], h.band_outputs[b] + n, 0.0f);
    h.block_start = start;
    h.end = start + n;
    h.heard_block = m.block_serial;
}

// The whole-sample delay of each reflection, or for fractional delays the first of its three Lagrange taps with
// their weights; -1 for a reflection later than the history holds.
void compute_delays(const room_model& m, echogram& e, int frac) {
    const int H = m.history_length;
    for (int j = 0; j < e.n; ++j) {
        const float d = e.time[j] * m.sample_rate;
        // Later than the history holds, or beyond any integer at an absurd sample rate: not heard.
        if (!(d <= static_cast<float>(H))) {
            e.delay[j] = -1;
            if (frac != 0) e.fraction[j] = 0.0f;
            continue;
        }
        if (frac == 0) {
            e.delay[j] = static_cast<int>(std::lround(d));
        } else {
            const int whole = static_cast<int>(d);
            // Below one sample the taps cannot start a sample ahead, so they start at the current one.
            e.delay[j] = whole >= 1 ? whole - 1 : 0;
            e.fraction[j] = whole >= 1 ? std::fmod(d, 1.0f) + 1.0f : d;
        }
        const int deepest = e.delay[j] + (frac == 0 ? 0 : kLagrangeTaps - 1);
        if (deepest > H || e.delay[j] < 0) e.delay[j] = -1;
    }
    if (frac != 0 && e.n > 0) filt_lagrange_weights(kLagrangeOrder, e.fraction.data(), e.n, e.weights.data());
}

// The taps that the renderer reads: one per distinct delay, its value on each channel the sum of the reflections
// (or Lagrange taps) that land on it. Made once per echogram and delay mode.
void prepare_taps(const room_model& m, echogram& e, int frac) {
    if (e.taps_for == frac) return;
    e.taps_for = -1;  // until they are whole: memory may run out on the way
    compute_delays(m, e, frac);
    const int perReflection = frac == 0 ? 1 : kLagrangeTaps;
    e.tap_order.clear();
    for (int j = 0; j < e.n; ++j)
        if (e.delay[j] >= 0)
            for (int l = 0; l < perReflection; ++l) e.tap_order.emplace_back(e.delay[j] + l, j * kLagrangeTaps + l);
    std::sort(e.tap_order.begin(), e.tap_order.end());

    e.tap_delay.clear();
    for (const auto& [delay, source] : e.tap_order)
        if (e.tap_delay.empty() || e.tap_delay.back() != delay) e.tap_delay.push_back(delay);
    const size_t u = e.tap_delay.size();
    e.tap_value.assign(u * static_cast<size_t>(e.nCh), 0.0f);
    size_t t = 0;
    for (size_t i = 0; i < e.tap_order.size(); ++i) {
        const auto [delay, source] = e.tap_order[i];
        if (e.tap_delay[t] != delay) ++t;
        const int j = source / kLagrangeTaps, l = source % kLagrangeTaps;
        const float w = frac == 0 ? 1.0f : e.weights[static_cast<size_t>(l) * e.n + j];
        for (int c = 0; c < e.nCh; ++c) e.tap_value[t * e.nCh + c] += w * e.channel(c)[j];
    }
    e.taps_for = frac;
}

// One pass of a pair: its band echograms over the source's histories, added into out ([n][nCh]).
void render_pass(room_model& m, std::vector<std::unique_ptr<echogram>>& bands, int s, int n, int frac, float* out,
                 int nCh) {
    const room_source_history& h = *m.histories[s];
    for (int b = 0; b < m.nBands; ++b) {
        echogram& e = *bands[b];
        prepare_taps(m, e, frac);
        const int taps = static_cast<int>(e.tap_delay.size());
        if (taps == 0) continue;
        if (m.runs.size() < static_cast<size_t>(taps)) m.runs.resize(static_cast<size_t>(taps));
        const float* now = h.band[b].data() + h.block_start;
        for (int t = 0; t < taps; ++t) m.runs[t] = now - e.tap_delay[t];
        // out[k][c] += sum over t of run_t[k] * value[t][c]
        mat_mul_columns_f32(n, std::min(nCh, e.nCh), taps, 1.0f, m.runs.data(), e.tap_value.data(), e.nCh, 1.0f, out,
                            nCh);
    }
}
}  // namespace

void room_render_block(room_model* model, int receiverId, int n, int frac) {
    room_model& m = *model;
    const int r = find_receiver(m, receiverId);
    if (r < 0 || n <= 0 || n > kRoomMaxBlockSamples) return;
    room_receiver_slot& rcv = m.receivers[r];
    if (m.history_length == 0) m.history_length = history_length_for(m.sample_rate);
    auto& buffers = m.receiver_buffers[r];
    if (!buffers) buffers = std::make_unique<room_receiver_buffers>();
    // A second rendering of the same receiver without an update in between starts the next block.
    if (buffers->rendered_block == m.block_serial) ++m.block_serial;
    buffers->rendered_block = m.block_serial;
    make_ramps(m, n);

    const int nCh = rcv.nCh;
    if (rcv.outputs == nullptr) return;
    const size_t area = static_cast<size_t>(nCh) * static_cast<size_t>(n);
    // The test is on the last to grow, so that memory running out on the way is met again next time.
    if (buffers->mixed.size() < area) {
        buffers->current.resize(area);
        buffers->previous.resize(area);
        buffers->mixed.resize(area);
    }
    float* mixed = buffers->mixed.data();
    float* current = buffers->current.data();
    float* previous = buffers->previous.data();
    std::fill(mixed, mixed + area, 0.0f);

    for (int s = 0; s < kRoomMaxSources; ++s) {
        room_pair* p = m.sources[s].id >= 0 ? m.pair(r, s) : nullptr;
        if (p == nullptr) continue;
        hear_block(m, s, n);
        int& crossfade = m.crossfade_flag(r, s);
        if (crossfade == 0) {
            render_pass(m, p->band_echograms, s, n, frac, mixed, nCh);
            continue;
        }
        std::fill(current, current + area, 0.0f);
        std::fill(previous, previous + area, 0.0f);
        render_pass(m, p->previous_band_echograms, s, n, frac, previous, nCh);
        render_pass(m, p->band_echograms, s, n, frac, current, nCh);
        for (int k = 0; k < n; ++k)
            for (size_t c = 0; c < static_cast<size_t>(nCh); ++c) {
                const size_t i = static_cast<size_t>(k) * nCh + c;
                mixed[i] += m.fade_in[k] * current[i] + m.fade_out[k] * previous[i];
            }
        crossfade = 0;
    }
    for (int c = 0; c < nCh; ++c)
        for (int k = 0; k < n; ++k) rcv.outputs[c][k] = mixed[static_cast<size_t>(k) * nCh + c];
}

void room_render_band_rirs(room_pair* pair, int frac, float sampleRate, const float* filterBank, room_rir* rir) {
    if (frac != 0) return;
    room_pair& p = *pair;
    const echogram& first = *p.band_echograms[0];
    const float lastTime = first.n > 0 ? first.time[first.n - 1] : 0.0f;
    const int len = static_cast<int>(sampleRate * lastTime + 1.0f) + 1;
    const int nCh = first.nCh;
    p.rir_length = len;
    p.rir_length_seconds = static_cast<float>(len) / sampleRate;
    const size_t area = static_cast<size_t>(nCh) * static_cast<size_t>(len);
    for (int b = 0; b < p.nBands; ++b) {
        const echogram& e = *p.band_echograms[b];
        std::vector<float>& band = p.band_rirs[b];
        band.assign(area, 0.0f);
        for (int j = 0; j < e.n; ++j) {
            const int index = static_cast<int>(std::lround(sampleRate * e.time[j]));
            for (int c = 0; c < nCh; ++c) band[static_cast<size_t>(c) * len + index] += e.channel(c)[j];
        }
    }

    // Each band passes through its linear-phase filter; the filter's centre tap aligns it with the echogram.
    rir->length = len;
    rir->nCh = nCh;
    rir->data.assign(area, 0.0f);
    for (int b = 0; b < p.nBands; ++b) {
        const float* h = filterBank + static_cast<size_t>(b) * (kRirFilterOrder + 1);
        const std::vector<float>& band = p.band_rirs[b];
        for (int c = 0; c < nCh; ++c) {
            const float* x = band.data() + static_cast<size_t>(c) * len;
            float* y = rir->data.data() + static_cast<size_t>(c) * len;
            for (int i = 0; i < len; ++i) {
                if (x[i] == 0.0f) continue;
                // x[i] lands at i + t - centre for every tap t; keep what falls inside the record.
                const int t0 = std::max(0, kRirFilterCentre - i);
                const int t1 = std::min(kRirFilterOrder, len - 1 - i + kRirFilterCentre);
                for (int t = t0; t <= t1; ++t) y[i + t - kRirFilterCentre] += x[i] * h[t];
            }
        }
    }
}

void room_render_rirs(room_model* model, int frac) {
    room_model& m = *model;
    if (m.rir_filter_bank.empty()) {
        m.rir_filter_bank.assign(static_cast<size_t>(m.nBands) * (kRirFilterOrder + 1), 0.0f);
        if (m.nBands > 1)
            fir_filterbank_design(kRirFilterOrder, m.band_cutoffs.data(), m.nBands - 1, m.sample_rate, 1, 1,
                                  m.rir_filter_bank.data());
        else
            m.rir_filter_bank[kRirFilterCentre] = 1.0f;  // one band: the response passes unfiltered
    }
    for (int r = 0; r < kRoomMaxReceivers; ++r) {
        if (m.receivers[r].id < 0) continue;
        for (int s = 0; s < kRoomMaxSources; ++s) {
            room_pair* p = m.sources[s].id >= 0 ? m.pair(r, s) : nullptr;
            if (p == nullptr || p->rir_pending == 0) continue;
            room_render_band_rirs(p, frac, m.sample_rate, m.rir_filter_bank.data(), &m.rirs[r * kRoomMaxSources + s]);
            p->rir_pending = 0;
        }
    }
}

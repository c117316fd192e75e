#include "core/tfbank_core.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "core/lane_fft.h"
#include "core/simd/lane_fft_kernels.h"
#include "core/tfbank_lane_hybrid.h"
#include "data/tfbank_prototype.h"

namespace {

constexpr int kHybridRingSlots = kTfbankHybridRingSlots;
constexpr int kHopsPerHalf = kTfbankHopsPerWindow / 2;
// Lanes per row come in steps of eight for the analysis and of four for the synthesis, whose ring of whole
// frames is twice the analysis ring: two outputs then stream half the ring through the cache that they would
// in steps of eight, and eleven outputs three quarters. Steps of four made the analysis slower (measured).
constexpr std::size_t kAnalysisLaneGroup = 8;
constexpr std::size_t kSynthesisLaneGroup = 4;
// The band rows promise room for the channels rounded up to four.
static_assert(kAnalysisLaneGroup % 4 == 0 && kSynthesisLaneGroup % 4 == 0);
// Rows of padding after each slot of the rings. Slots of whole kilobytes would put the ten rows that one
// windowed sum reads in the same cache sets, which evict one another.
constexpr std::size_t kRingPadRows = 2;
constexpr int kHybridBins = kTfbankHybridBins;
constexpr float kHalfbandA = kTfbankHalfbandA;
constexpr float kHalfbandB = kTfbankHalfbandB;
// Scales that give the decimated prototypes unit gain through analysis and synthesis.
const float kLinearPhaseScale = 2.0f / std::sqrt(5.4876041f);
const float kLowDelayScale = 2.0f / std::sqrt(4.5445600f);

bool hop_is_valid(int hop, bool hybrid) {
    return hop >= (hybrid ? kHybridBins : 1) && hop <= 1024 && 1024 % hop == 0;
}

struct HybridChannel {
    explicit HybridChannel(std::size_t bins) : re(kHybridRingSlots * bins, 0.0f), im(kHybridRingSlots * bins, 0.0f) {}
    std::vector<float> re;  // seven frames of R + 1 bins
    std::vector<float> im;
};

}  // namespace

struct tfbank_core_hybrid {
    int n_in = 0;
    int n_out = 0;
    int hop = 0;
    int slot = 0;
    std::vector<HybridChannel> ring;  // per input channel
};

namespace {

void resize_hybrid(tfbank_core_hybrid* hybrid, int n_in, int n_out) {
    const auto bins = static_cast<std::size_t>(hybrid->hop) + 1;
    while (static_cast<int>(hybrid->ring.size()) > n_in) hybrid->ring.pop_back();
    while (static_cast<int>(hybrid->ring.size()) < n_in) hybrid->ring.emplace_back(bins);
    hybrid->n_in = n_in;
    hybrid->n_out = n_out;
}

/// Sums the halves of bins 1 to 4 of one channel and moves bins 5..R back down, in place.
void merge_hybrid_halves(tfbank_band_pair& bands, int hop) {
    float* re = bands.re;
    float* im = bands.im;
    for (int k = 1; k <= kHybridBins; ++k) {
        re[k] = re[2 * k - 1] + re[2 * k];
        im[k] = im[2 * k - 1] + im[2 * k];
    }
    for (int k = 5; k <= hop; ++k) {
        re[k] = re[k + 4];
        im[k] = im[k + 4];
    }
}

}  // namespace

struct tfbank_core {
    int n_in = 0;
    int n_out = 0;
    int hop = 0;
    int proto_len = 0;
    int low_delay = 0;
    int in_frame = 0;
    int out_frame = 0;
    std::vector<float> ana_win;
    std::vector<float> syn_win;  // with the 1 / R of the inverse transform folded in
    // The windows by row, as the windowed sums read them: the taps w[j R + i] of one sample i side by side,
    // ana_taps [fold half][i][hop k of the half], and syn_taps [r][hop age j] for the sample that row r of
    // the inverse's frames holds, syn_samples[r].
    std::vector<float> ana_taps;
    std::vector<float> syn_taps;
    // syn_taps for four lanes, two rows to a vector: [pair of rows][hop age j][the pair's two weights x 4].
    std::vector<float> syn_taps_pairs;
    std::vector<int> syn_samples;
    // Rings and frames hold every channel in one vector lane: [hop slot][sample][lane], analysis with
    // in_stride lanes and synthesis with out_stride, so that neither side runs the other's channel count.
    std::size_t in_stride = 0;
    std::size_t out_stride = 0;
    std::vector<float> in_ring;   // last ten input hops
    std::vector<float> out_ring;  // last ten synthesis frames of 2R samples
    std::unique_ptr<LaneRealFft> ana_fft;
    std::unique_ptr<LaneRealFft> syn_fft;
    std::vector<int> fold_rows;  // where sample i of the folded frame goes in the packed transform frame
    std::vector<float> fold;     // [2R][in_stride], packed
    std::vector<float> lane_re;  // analysis bins without the hybrid stage [R + 1][in_stride]
    std::vector<float> lane_im;
    std::vector<float> syn_re;  // synthesis bins [R + 1][out_stride]
    std::vector<float> syn_im;
    std::vector<float> finished;  // one hop of output [R][out_stride]
    std::unique_ptr<LaneHybrid> lane_hybrid;
    int hybrid = 0;
    int n_bands = 0;
    // Band rows for the per-channel calls.
    std::vector<const float*> ana_rows_re, ana_rows_im;
    std::vector<float*> syn_rows_re, syn_rows_im;
};

void tfbank_core_create(tfbank_core** core, int hop, int n_in, int n_out, int low_delay, int hybrid) {
    *core = nullptr;
    if (!hop_is_valid(hop, hybrid != 0) || n_in < 0 || n_out < 0) return;
    auto c = std::make_unique<tfbank_core>();
    const int decimation = 1024 / hop;
    const int len = kTfbankPrototypeTaps / decimation;
    c->hop = hop;
    c->proto_len = len;
    c->low_delay = low_delay;
    c->ana_win.resize(len);
    c->syn_win.resize(len);
    for (int i = 0; i < len; ++i) {
        const std::size_t tap = static_cast<std::size_t>(i) * decimation;
        if (low_delay == 0) {
            c->ana_win[len - 1 - i] = kLinearPhaseScale * tfbank_prototype[tap];
            c->syn_win[len - 1 - i] = c->ana_win[len - 1 - i] / static_cast<float>(hop);
        } else {
            const float w = kLowDelayScale * tfbank_prototype_low_delay[tap];
            c->ana_win[len - 1 - i] = w;
            c->syn_win[i] = w / static_cast<float>(hop);
        }
    }
    c->ana_taps.resize(len);
    // The lane transform leaves the one half of its real split to these products (lane_fft.h); a power of
    // two, it changes no rounding. The synthesis taps follow the inverse's rows, and so its lanes.
    for (int i = 0; i < hop; ++i)
        for (int j = 0; j < kTfbankHopsPerWindow; ++j)
            c->ana_taps[((j % 2) * hop + i) * kHopsPerHalf + j / 2] = 0.5f * c->ana_win[j * hop + i];
    c->hybrid = hybrid != 0 ? 1 : 0;
    c->n_bands = hop + 1 + (c->hybrid ? kHybridBins : 0);
    c->ana_rows_re.resize(c->n_bands);
    c->ana_rows_im.resize(c->n_bands);
    c->syn_rows_re.resize(c->n_bands);
    c->syn_rows_im.resize(c->n_bands);
    tfbank_core_set_channels(c.get(), n_in, n_out);
    *core = c.release();
}

void tfbank_core_destroy(tfbank_core* core) {
    delete core;
}

namespace {

/// Copies the first `count` lanes of a [rows][old_stride] block into a zeroed [rows][new_stride] one, row r
/// to row to_row(r).
template <class RowMap>
std::vector<float> relaned(const std::vector<float>& old, std::size_t rows, std::size_t old_stride,
                           std::size_t new_stride, int count, const RowMap& to_row) {
    std::vector<float> out(rows * new_stride, 0.0f);
    for (std::size_t r = 0; r < rows && old_stride > 0; ++r)
        std::copy_n(old.data() + r * old_stride, count, out.data() + to_row(r) * new_stride);
    return out;
}

std::vector<float> relaned(const std::vector<float>& old, std::size_t rows, std::size_t old_stride,
                           std::size_t new_stride, int count) {
    return relaned(old, rows, old_stride, new_stride, count, [](std::size_t r) { return r; });
}

/// Where each row of a synthesis frame goes when the inverse changes from `old` (null: none yet) to `now`,
/// so that every sample keeps its place in the ring; the padding rows stay.
std::vector<std::size_t> moved_frame_rows(const LaneRealFft* old, const LaneRealFft& now, std::size_t frame_rows,
                                          std::size_t slot_rows) {
    std::vector<std::size_t> to(slot_rows);
    for (std::size_t r = 0; r < slot_rows; ++r) to[r] = r;
    if (old == nullptr) return to;
    for (std::size_t i = 0; i < frame_rows; ++i) {
        const int sample = static_cast<int>(i);
        to[static_cast<std::size_t>(old->inverse_row(sample))] = static_cast<std::size_t>(now.inverse_row(sample));
    }
    return to;
}

}  // namespace

void tfbank_core_forward_rows(tfbank_core* core, const float* const* in, const float** re, const float** im) {
    const std::size_t R = static_cast<std::size_t>(core->hop);
    const std::size_t S = core->in_stride;
    float* ring = core->in_ring.data();
    const std::size_t slot_floats = (R + kRingPadRows) * S;
    simd::lane_gather(in, core->n_in, R, S, ring + static_cast<std::size_t>(core->in_frame) * slot_floats);
    // Window the ten hops, oldest first, and fold them onto 2R samples: hop j lands on half j % 2. The fold
    // goes straight to the rows of the packed transform frame.
    float* fold = core->fold.data();
    for (int half = 0; half < 2; ++half) {
        const float* hops[kHopsPerHalf];
        for (int k = 0; k < kHopsPerHalf; ++k) {
            const int j = 2 * k + half;
            hops[k] = ring + static_cast<std::size_t>((core->in_frame + 1 + j) % kTfbankHopsPerWindow) * slot_floats;
        }
        simd::lane_weighted_sum(hops, core->ana_taps.data() + half * R * kHopsPerHalf, kHopsPerHalf, R, S, fold,
                                core->fold_rows.data() + half * R);
    }
    core->in_frame = (core->in_frame + 1) % kTfbankHopsPerWindow;
    LaneHybrid* hybrid = core->lane_hybrid.get();
    if (hybrid) hybrid->advance();
    float* bins_re = hybrid ? hybrid->next_frame_re() : core->lane_re.data();
    float* bins_im = hybrid ? hybrid->next_frame_im() : core->lane_im.data();
    if (core->n_in > 0) core->ana_fft->forward_packed(fold, bins_re, bins_im);
    if (hybrid) {
        hybrid->analyse(re, im);
        return;
    }
    for (std::size_t k = 0; k <= R; ++k) {
        re[k] = bins_re + k * S;
        im[k] = bins_im + k * S;
    }
}

void tfbank_core_forward(tfbank_core* core, const float* const* in, tfbank_band_pair* out) {
    tfbank_core_forward_rows(core, in, core->ana_rows_re.data(), core->ana_rows_im.data());
    for (int b = 0; b < core->n_bands; ++b) {
        const float* re = core->ana_rows_re[b];
        const float* im = core->ana_rows_im[b];
        for (int ch = 0; ch < core->n_in; ++ch) {
            out[ch].re[b] = re[ch];
            out[ch].im[b] = im[ch];
        }
    }
}

void tfbank_core_synthesis_rows(tfbank_core* core, float** re, float** im) {
    if (core->lane_hybrid) {
        core->lane_hybrid->synthesis_rows(core->syn_re.data(), core->syn_im.data(), re, im);
        return;
    }
    const std::size_t S = core->out_stride;
    for (int k = 0; k < core->n_bands; ++k) {
        re[k] = core->syn_re.data() + static_cast<std::size_t>(k) * S;
        im[k] = core->syn_im.data() + static_cast<std::size_t>(k) * S;
    }
}

void tfbank_core_inverse_rows(tfbank_core* core, float* const* out) {
    const std::size_t R = static_cast<std::size_t>(core->hop);
    const std::size_t S = core->out_stride;
    if (core->n_out == 0) {
        core->out_frame = (core->out_frame + 1) % kTfbankHopsPerWindow;
        return;
    }
    float* bins_re = core->syn_re.data();
    float* bins_im = core->syn_im.data();
    if (core->lane_hybrid) core->lane_hybrid->synthesise(bins_re, bins_im);
    // The low-delay windows meet R samples apart in the folded frame: a sign on the odd bins shifts it.
    if (core->low_delay == 1)
        for (std::size_t k = 1; k < R; k += 2)
            for (std::size_t lane = 0; lane < S; ++lane) {
                bins_re[k * S + lane] = -bins_re[k * S + lane];
                bins_im[k * S + lane] = -bins_im[k * S + lane];
            }
    // The ring keeps the last ten frames; output sample i of this hop is the sum over the frames j hops old
    // of w[j R + i] times sample (j % 2) R + i of that frame.
    float* ring = core->out_ring.data();
    const auto frame_at = [&](int age) {
        const int slot = (core->out_frame - age + kTfbankHopsPerWindow) % kTfbankHopsPerWindow;
        return ring + static_cast<std::size_t>(slot) * (2 * R + kRingPadRows) * S;
    };
    // The frame's rows hold the samples in the inverse's order, which keeps each in its half of the frame.
    core->syn_fft->inverse_unscaled(bins_re, bins_im, frame_at(0));
    const float* terms[kTfbankHopsPerWindow];
    for (int j = 0; j < kTfbankHopsPerWindow; ++j) terms[j] = frame_at(j) + (j & 1) * R * S;
    float* finished = core->finished.data();
    const int* samples = core->syn_samples.data();
    // Rows of four lanes take two to a vector where the hop has whole pairs of rows.
    if (S == kSynthesisLaneGroup && R % 2 == 0)
        simd::lane_weighted_sum_pairs(terms, core->syn_taps_pairs.data(), kTfbankHopsPerWindow, R, finished, samples);
    else
        simd::lane_weighted_sum(terms, core->syn_taps.data(), kTfbankHopsPerWindow, R, S, finished, samples);
    simd::lane_scatter(finished, S, core->n_out, R, out);
    core->out_frame = (core->out_frame + 1) % kTfbankHopsPerWindow;
}

void tfbank_core_inverse(tfbank_core* core, tfbank_band_pair* in, float* const* out) {
    float** re = core->syn_rows_re.data();
    float** im = core->syn_rows_im.data();
    tfbank_core_synthesis_rows(core, re, im);
    for (int b = 0; b < core->n_bands; ++b)
        for (int ch = 0; ch < core->n_out; ++ch) {
            re[b][ch] = in[ch].re[b];
            im[b][ch] = in[ch].im[b];
        }
    // The caller's pairs are merged in place, as the per-channel hybrid stage does.
    if (core->hybrid)
        for (int ch = 0; ch < core->n_out; ++ch) merge_hybrid_halves(in[ch], core->hop);
    tfbank_core_inverse_rows(core, out);
}

namespace {

/// The synthesis window's taps by the rows of the inverse's frames (tfbank_core::syn_taps).
struct SynthesisTaps {
    std::vector<float> taps;
    std::vector<float> pairs;
    std::vector<int> samples;
};

SynthesisTaps synthesis_taps(const std::vector<float>& syn_win, int hop, const LaneRealFft& fft) {
    SynthesisTaps t;
    const auto R = static_cast<std::size_t>(hop);
    constexpr int kHops = kTfbankHopsPerWindow;
    t.samples.resize(R);
    for (int i = 0; i < hop; ++i) t.samples[static_cast<std::size_t>(fft.inverse_row(i))] = i;
    t.taps.resize(R * kHops);
    for (std::size_t r = 0; r < R; ++r)
        for (int j = 0; j < kHops; ++j)
            t.taps[r * kHops + j] =
                0.5f * syn_win[static_cast<std::size_t>(j) * R + static_cast<std::size_t>(t.samples[r])];
    t.pairs.resize(R * kHops * kSynthesisLaneGroup);
    for (std::size_t r = 0; r < R; ++r)
        for (int j = 0; j < kHops; ++j)
            for (std::size_t lane = 0; lane < kSynthesisLaneGroup; ++lane)
                t.pairs[((r / 2 * kHops + j) * 2 + r % 2) * kSynthesisLaneGroup + lane] = t.taps[r * kHops + j];
    return t;
}

/// Lanes for a channel count, in steps of `group`.
std::size_t lanes_for(int channels, std::size_t group) {
    return (static_cast<std::size_t>(std::max(channels, 1)) + group - 1) / group * group;
}

}  // namespace

void tfbank_core_set_channels(tfbank_core* core, int n_in, int n_out) {
    // Remaining channels keep their state, others start from silence. Everything new is made first and
    // moved in at the end, so that a failed allocation leaves the core as it was.
    const std::size_t in_stride = lanes_for(n_in, kAnalysisLaneGroup);
    const std::size_t out_stride = lanes_for(n_out, kSynthesisLaneGroup);
    const auto R = static_cast<std::size_t>(core->hop);
    const std::size_t in_rows = kTfbankHopsPerWindow * (R + kRingPadRows);
    const std::size_t out_rows = kTfbankHopsPerWindow * (2 * R + kRingPadRows);
    const bool new_analysis = !core->ana_fft || core->in_stride != in_stride;
    const bool new_synthesis = !core->syn_fft || core->out_stride != out_stride;
    std::unique_ptr<LaneRealFft> ana_fft, syn_fft;
    if (new_synthesis) syn_fft = std::make_unique<LaneRealFft>(core->hop, out_stride);
    // The inverse's order of the rows in a frame goes with its lanes.
    const std::size_t slot_rows = 2 * R + kRingPadRows;
    const std::vector<std::size_t> moved =
        moved_frame_rows(core->syn_fft.get(), new_synthesis ? *syn_fft : *core->syn_fft, 2 * R, slot_rows);
    auto in_ring = relaned(core->in_ring, in_rows, core->in_stride, in_stride, std::min(core->n_in, n_in));
    auto out_ring = relaned(core->out_ring, out_rows, core->out_stride, out_stride, std::min(core->n_out, n_out),
                            [&](std::size_t r) { return r / slot_rows * slot_rows + moved[r % slot_rows]; });
    std::vector<float> fold, lane_re, lane_im, syn_re, syn_im, finished;
    SynthesisTaps syn_taps;
    std::vector<int> fold_rows;
    if (new_analysis) {
        ana_fft = std::make_unique<LaneRealFft>(core->hop, in_stride);
        fold.assign(2 * R * in_stride, 0.0f);
        lane_re.assign((R + 1) * in_stride, 0.0f);
        lane_im.assign((R + 1) * in_stride, 0.0f);
        fold_rows.resize(2 * R);
        for (std::size_t i = 0; i < 2 * R; ++i) fold_rows[i] = ana_fft->packed_row(static_cast<int>(i));
    }
    if (new_synthesis) {
        syn_re.assign((R + 1) * out_stride, 0.0f);
        syn_im.assign((R + 1) * out_stride, 0.0f);
        finished.assign(R * out_stride, 0.0f);
        syn_taps = synthesis_taps(core->syn_win, core->hop, *syn_fft);
    }
    // The hybrid stage last: its own change is all or nothing.
    if (core->hybrid && !core->lane_hybrid)
        core->lane_hybrid = std::make_unique<LaneHybrid>(core->hop, in_stride, out_stride);
    else if (core->lane_hybrid)
        core->lane_hybrid->set_strides(in_stride, out_stride, std::min(core->n_in, n_in));
    core->in_ring = std::move(in_ring);
    core->out_ring = std::move(out_ring);
    if (new_analysis) {
        core->ana_fft = std::move(ana_fft);
        core->fold = std::move(fold);
        core->lane_re = std::move(lane_re);
        core->lane_im = std::move(lane_im);
        core->fold_rows = std::move(fold_rows);
    }
    if (new_synthesis) {
        core->syn_fft = std::move(syn_fft);
        core->syn_re = std::move(syn_re);
        core->syn_im = std::move(syn_im);
        core->finished = std::move(finished);
        core->syn_taps = std::move(syn_taps.taps);
        core->syn_taps_pairs = std::move(syn_taps.pairs);
        core->syn_samples = std::move(syn_taps.samples);
    }
    core->n_in = n_in;
    core->n_out = n_out;
    core->in_stride = in_stride;
    core->out_stride = out_stride;
}

void tfbank_core_clear(tfbank_core* core) {
    std::fill(core->in_ring.begin(), core->in_ring.end(), 0.0f);
    std::fill(core->out_ring.begin(), core->out_ring.end(), 0.0f);
    if (core->lane_hybrid) core->lane_hybrid->clear();
}

void tfbank_core_hybrid_create(tfbank_core_hybrid** hybrid, int hop, int n_in, int n_out) {
    *hybrid = nullptr;
    if (hop < kHybridBins || n_in < 0 || n_out < 0) return;
    auto h = std::make_unique<tfbank_core_hybrid>();
    h->hop = hop;
    resize_hybrid(h.get(), n_in, n_out);
    *hybrid = h.release();
}

void tfbank_core_hybrid_analyse(tfbank_core_hybrid* hybrid, tfbank_band_pair* bands) {
    const int hop = hybrid->hop;
    const std::size_t bins = static_cast<std::size_t>(hop) + 1;
    hybrid->slot = (hybrid->slot + 1) % kHybridRingSlots;
    const int s = hybrid->slot;
    const auto frame = [&](int hops_back) {
        return static_cast<std::size_t>((s - hops_back + kHybridRingSlots) % kHybridRingSlots) * bins;
    };
    for (int ch = 0; ch < hybrid->n_in; ++ch) {
        HybridChannel& ring = hybrid->ring[ch];
        float* re = bands[ch].re;
        float* im = bands[ch].im;
        std::copy_n(re, bins, ring.re.data() + frame(0));
        std::copy_n(im, bins, ring.im.data() + frame(0));
        // Delayed copy, three hops back; bins 5..R move up by four bands.
        const float* dre = ring.re.data() + frame(3);
        const float* dim = ring.im.data() + frame(3);
        for (int k = hop; k >= 5; --k) {
            re[k + 4] = dre[k];
            im[k + 4] = dim[k];
        }
        re[0] = dre[0];
        im[0] = dim[0];
        for (int k = 1; k <= kHybridBins; ++k) {
            const auto at = [&](int hops_back) {
                const std::size_t f = frame(hops_back) + k;
                return std::complex<float>(ring.re[f], ring.im[f]);
            };
            const std::complex<float> half = 0.5f * at(3);
            const std::complex<float> q =
                kHalfbandA * at(0) + kHalfbandB * at(2) - kHalfbandB * at(4) - kHalfbandA * at(6);
            const std::complex<float> iq(-q.imag(), q.real());
            // The phase of odd bins turns by pi from hop to hop, which swaps the sign of the shifted filter.
            const std::complex<float> lower = (k % 2 == 1) ? half - iq : half + iq;
            const std::complex<float> upper = (k % 2 == 1) ? half + iq : half - iq;
            re[2 * k - 1] = lower.real();
            im[2 * k - 1] = lower.imag();
            re[2 * k] = upper.real();
            im[2 * k] = upper.imag();
        }
    }
}

void tfbank_core_hybrid_synthesise(tfbank_core_hybrid* hybrid, tfbank_band_pair* bands) {
    for (int ch = 0; ch < hybrid->n_out; ++ch) merge_hybrid_halves(bands[ch], hybrid->hop);
}

void tfbank_core_hybrid_destroy(tfbank_core_hybrid* hybrid) {
    delete hybrid;
}

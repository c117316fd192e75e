#include "core/tfbank_core.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <memory>
#include <vector>

#include "core/lane_fft.h"
#include "core/simd/lane_fft_kernels.h"
#include "data/tfbank_prototype.h"

namespace {

constexpr int kHybridRingSlots = 7;
constexpr int kHopsPerHalf = kTfbankHopsPerWindow / 2;
constexpr std::size_t kLaneGroup = 8;
constexpr int kHybridBins = 4;  // bins 1..4 are split in halves
// Seven-tap half-band low-pass (-a, 0, b, 0.5, b, 0, -a), centred on the frame three hops back.
constexpr float kHalfbandA = 0.031273141f;
constexpr float kHalfbandB = 0.28127313f;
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

void clear_hybrid(tfbank_core_hybrid* hybrid) {
    for (auto& r : hybrid->ring) {
        std::fill(r.re.begin(), r.re.end(), 0.0f);
        std::fill(r.im.begin(), r.im.end(), 0.0f);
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
    std::vector<float> syn_win;
    // Rings and frames hold every channel in one vector lane: [hop slot][sample][lane], with `stride` lanes.
    std::size_t stride = 0;
    std::vector<float> in_ring;   // last ten input hops
    std::vector<float> out_ring;  // last ten synthesis frames of 2R samples
    // All channels are transformed together, one in each lane: folded frames [2R][lane], bins [R + 1][lane].
    std::unique_ptr<LaneRealFft> lanes;
    std::vector<float> lane_time;
    std::vector<float> lane_re;
    std::vector<float> lane_im;
    tfbank_core_hybrid* hybrid_state = nullptr;
    int hybrid = 0;

    ~tfbank_core() { tfbank_core_hybrid_destroy(hybrid_state); }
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
            c->ana_win[len - 1 - i] = c->syn_win[len - 1 - i] = kLinearPhaseScale * tfbank_prototype[tap];
        } else {
            const float w = kLowDelayScale * tfbank_prototype_low_delay[tap];
            c->ana_win[len - 1 - i] = w;
            c->syn_win[i] = w;
        }
    }
    c->hybrid = hybrid != 0 ? 1 : 0;
    if (c->hybrid) tfbank_core_hybrid_create(&c->hybrid_state, hop, 0, 0);
    tfbank_core_set_channels(c.get(), n_in, n_out);
    *core = c.release();
}

void tfbank_core_destroy(tfbank_core* core) {
    delete core;
}

namespace {

/// Copies the first `count` lanes of a [rows][old_stride] block into a zeroed [rows][new_stride] one.
std::vector<float> relaned(const std::vector<float>& old, std::size_t rows, std::size_t old_stride,
                           std::size_t new_stride, int count) {
    std::vector<float> out(rows * new_stride, 0.0f);
    for (std::size_t r = 0; r < rows && old_stride > 0; ++r)
        std::copy_n(old.begin() + r * old_stride, count, out.begin() + r * new_stride);
    return out;
}

}  // namespace

void tfbank_core_forward(tfbank_core* core, const float* const* in, tfbank_band_pair* out) {
    const std::size_t R = static_cast<std::size_t>(core->hop);
    const std::size_t S = core->stride;
    float* ring = core->in_ring.data();
    float* newest = ring + core->in_frame * R * S;
    for (int ch = 0; ch < core->n_in; ++ch)
        for (std::size_t i = 0; i < R; ++i) newest[i * S + ch] = in[ch][i];
    // Window the ten hops, oldest first, and fold them onto 2R samples: hop j lands on half j % 2.
    float* fold = core->lane_time.data();
    for (int half = 0; half < 2; ++half) {
        const float* hops[kHopsPerHalf];
        const float* weights[kHopsPerHalf];
        for (int k = 0; k < kHopsPerHalf; ++k) {
            const int j = 2 * k + half;
            hops[k] = ring + static_cast<std::size_t>((core->in_frame + 1 + j) % kTfbankHopsPerWindow) * R * S;
            weights[k] = core->ana_win.data() + j * R;
        }
        simd::lane_weighted_sum(hops, weights, kHopsPerHalf, R, S, fold + half * R * S);
    }
    if (core->n_in > 0) core->lanes->forward(fold, core->lane_re.data(), core->lane_im.data());
    for (int ch = 0; ch < core->n_in; ++ch)
        for (std::size_t k = 0; k <= R; ++k) {
            out[ch].re[k] = core->lane_re[k * S + ch];
            out[ch].im[k] = core->lane_im[k * S + ch];
        }
    core->in_frame = (core->in_frame + 1) % kTfbankHopsPerWindow;
    if (core->hybrid) tfbank_core_hybrid_analyse(core->hybrid_state, out);
}

void tfbank_core_inverse(tfbank_core* core, tfbank_band_pair* in, float* const* out) {
    const std::size_t R = static_cast<std::size_t>(core->hop);
    const std::size_t S = core->stride;
    if (core->hybrid) tfbank_core_hybrid_synthesise(core->hybrid_state, in);
    // The low-delay windows meet R samples apart in the folded frame: a sign on the odd bins shifts it.
    const bool shift = core->low_delay == 1;
    for (int ch = 0; ch < core->n_out; ++ch)
        for (std::size_t k = 0; k <= R; ++k) {
            const float sign = shift && k % 2 == 1 && k < R ? -1.0f : 1.0f;
            core->lane_re[k * S + ch] = sign * in[ch].re[k];
            core->lane_im[k * S + ch] = sign * in[ch].im[k];
        }
    if (core->n_out == 0) {
        core->out_frame = (core->out_frame + 1) % kTfbankHopsPerWindow;
        return;
    }
    // The ring keeps the last ten frames; output sample i of this hop is the sum over the frames j hops old
    // of w[j R + i] times sample (j % 2) R + i of that frame.
    float* ring = core->out_ring.data();
    const auto frame_at = [&](int age) {
        const int slot = (core->out_frame - age + kTfbankHopsPerWindow) % kTfbankHopsPerWindow;
        return ring + static_cast<std::size_t>(slot) * 2 * R * S;
    };
    core->lanes->inverse(core->lane_re.data(), core->lane_im.data(), frame_at(0));
    const float* terms[kTfbankHopsPerWindow];
    const float* weights[kTfbankHopsPerWindow];
    for (int j = 0; j < kTfbankHopsPerWindow; ++j) {
        terms[j] = frame_at(j) + (j & 1) * R * S;
        weights[j] = core->syn_win.data() + j * R;
    }
    float* finished = core->lane_time.data();
    simd::lane_weighted_sum(terms, weights, kTfbankHopsPerWindow, R, S, finished);
    for (int ch = 0; ch < core->n_out; ++ch)
        for (std::size_t i = 0; i < R; ++i) out[ch][i] = finished[i * S + ch];
    core->out_frame = (core->out_frame + 1) % kTfbankHopsPerWindow;
}

void tfbank_core_set_channels(tfbank_core* core, int n_in, int n_out) {
    // Lanes for every channel, in whole vectors of eight; remaining channels keep their state, others start
    // from silence.
    const std::size_t stride =
        (static_cast<std::size_t>(std::max({n_in, n_out, 1})) + kLaneGroup - 1) / kLaneGroup * kLaneGroup;
    const std::size_t rows = static_cast<std::size_t>(core->proto_len);
    core->in_ring = relaned(core->in_ring, rows, core->stride, stride, std::min(core->n_in, n_in));
    core->out_ring = relaned(core->out_ring, 2 * rows, core->stride, stride, std::min(core->n_out, n_out));
    core->stride = stride;
    core->n_in = n_in;
    core->n_out = n_out;
    if (!core->lanes || core->lanes->stride() != stride) {
        const auto R = static_cast<std::size_t>(core->hop);
        core->lanes = std::make_unique<LaneRealFft>(core->hop, stride);
        core->lane_time.assign(2 * R * stride, 0.0f);
        core->lane_re.assign((R + 1) * stride, 0.0f);
        core->lane_im.assign((R + 1) * stride, 0.0f);
    }
    if (core->hybrid) resize_hybrid(core->hybrid_state, n_in, n_out);
}

void tfbank_core_clear(tfbank_core* core) {
    std::fill(core->in_ring.begin(), core->in_ring.end(), 0.0f);
    std::fill(core->out_ring.begin(), core->out_ring.end(), 0.0f);
    if (core->hybrid) clear_hybrid(core->hybrid_state);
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
    const int hop = hybrid->hop;
    for (int ch = 0; ch < hybrid->n_out; ++ch) {
        float* re = bands[ch].re;
        float* im = bands[ch].im;
        for (int k = 1; k <= kHybridBins; ++k) {
            re[k] = re[2 * k - 1] + re[2 * k];
            im[k] = im[2 * k - 1] + im[2 * k];
        }
        for (int k = 5; k <= hop; ++k) {
            re[k] = re[k + 4];
            im[k] = im[k + 4];
        }
    }
}

void tfbank_core_hybrid_destroy(tfbank_core_hybrid* hybrid) {
    delete hybrid;
}

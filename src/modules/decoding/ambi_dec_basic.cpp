/*
 * Turns ambisonic frames into loudspeaker signals through one gain matrix for the whole spectrum.
 * The setters mostly store values or flags in the shared broadband::Decoder, and the frame call
 * acts on them: a due rebuild sizes and clears the storage, update_matrix fills the matrix for
 * moved loudspeakers, and the decoder's mixer applies it. The rebuild must come before the update,
 * which writes into buffers sized there.
 */
#include "modules/decoding/ambi_dec_basic.h"

#include <algorithm>
#include <vector>

#include "core/pinv_workspace.h"
#include "modules/decoding/broadband_decoder.h"
#include "modules/decoding/loudspeaker_designs.h"
#include "spatial/spherical_harmonics.h"

struct ambi_dec_basic_state {
    ~ambi_dec_basic_state() { ambi_pinv_release(&pinv); }

    broadband::Decoder dec;
    // Kept between frames, so that a move rewrites one row and leaves the others valid.
    std::vector<float> Y;             // [count][nSH]: row l = N3D harmonics of loudspeaker l
    std::vector<float> D;             // [count][nSH]
    std::vector<float> maxReWeights;  // nSH, present only when max-rE was on at the last rebuild
    pinv_workspace* pinv = nullptr;   // sized at each rebuild, so that a moved loudspeaker allocates nothing
    std::vector<float> pinvWork;
};

namespace {

// Allocates for the active order and the count in use. Y starts at zero, so a row holds harmonics
// only once its loudspeaker's recompute flag has been served by update_matrix.
void ambi_dec_basic_rebuild(ambi_dec_basic_state& h) {
    broadband::Decoder& d = h.dec;
    const int nSH = d.active_channels();
    const int L = d.inUse;
    h.Y.assign(static_cast<std::size_t>(L) * nSH, 0.0f);
    h.D.assign(static_cast<std::size_t>(L) * nSH, 0.0f);
    // Y read column-major is the nSH x L harmonic matrix with leading dimension nSH.
    const std::size_t bytes = ambi_pinv_alloc(&h.pinv, nSH, L, nSH);
    // The allocator reports bytes, while the vector counts floats.
    h.pinvWork.assign(bytes / sizeof(float), 0.0f);
    // An empty vector means no weighting; update_matrix tests this rather than the maxRE switch.
    h.maxReWeights.clear();
    if (d.maxRE) {
        h.maxReWeights.resize(nSH);
        design_max_re_weights_3d(d.active_order(), 0, h.maxReWeights.data());
    }
    // With both the current and the previous matrix silent, the next one fades in from zero
    // instead of from gains laid out for another order or count.
    d.mix.matrix().fill(0.0f);
    d.mix.clear_previous();
    d.rebuild = false;
}

/// Recomputes the harmonic rows of the loudspeakers that moved, then the whole
/// pseudo-inverse; true when any moved.
bool update_matrix(ambi_dec_basic_state& h) {
    broadband::Decoder& d = h.dec;
    const int L = d.inUse;
    const int nSH = d.active_channels();
    bool changed = false;
    for (int l = 0; l < L; ++l) {
        if (!d.recompute[l]) continue;
        sh_real_n3d_recursive(d.active_order(), d.dirs[l].data(), 1, h.Y.data() + static_cast<std::size_t>(l) * nSH);
        d.recompute[l] = false;
        changed = true;
    }
    // Without a move, the frame skips the pseudo-inverse and starts no new crossfade. With one of
    // five loudspeakers moved, one row of Y is recomputed but all five rows of D, since each gain
    // depends on the whole layout.
    if (!changed) return false;
    // Column-major with leading dimension nSH, the result is pinv(Y) as a row-major [L][nSH] array.
    ambi_pinv_compute(h.pinv, h.pinvWork.data(), nSH, L, h.Y.data(), nSH, h.D.data());
    for (int l = 0; l < L; ++l) {
        // The mixer's rows lie kStride apart while those of D are packed: at 4 channels,
        // loudspeaker 2 is read from offset 8 and written at 2 * kStride.
        float* row = d.mix.matrix().data() + static_cast<std::size_t>(l) * MatrixCrossfade::kStride;
        const float* src = h.D.data() + static_cast<std::size_t>(l) * nSH;
        for (int q = 0; q < nSH; ++q) row[q] = h.maxReWeights.empty() ? src[q] : src[q] * h.maxReWeights[q];
    }
    d.mix.mark_changed();
    return true;
}

}  // namespace

void ambi_dec_basic_alloc(ambi_dec_basic_state** h) {
    *h = new ambi_dec_basic_state();
}

void ambi_dec_basic_release(ambi_dec_basic_state** h) {
    delete *h;
    *h = nullptr;
}

void ambi_dec_basic_set_sample_rate(ambi_dec_basic_state* h, int rate) {
    h->dec.set_sample_rate(rate);
    // Doing a due rebuild here keeps its allocations out of the next frame.
    if (h->dec.rebuild) ambi_dec_basic_rebuild(*h);
}

void ambi_dec_basic_process_frame(ambi_dec_basic_state* h, const float* const* in, float* const* out, int nIn,
                                  int nOut) {
    if (h->dec.rebuild) ambi_dec_basic_rebuild(*h);
    h->dec.gather(in, nIn);
    // Runs before the mix, so that the mixer already holds the new matrix; the result can be
    // dropped because mark_changed has told the mixer.
    update_matrix(*h);
    h->dec.mix_and_deliver(out, nOut);
}

void ambi_dec_basic_set_order(ambi_dec_basic_state* h, int order) {
    h->dec.set_order(order);
}
void ambi_dec_basic_set_loudspeaker_azi(ambi_dec_basic_state* h, int index, float degrees) {
    h->dec.set_azimuth(index, degrees);
}
void ambi_dec_basic_set_loudspeaker_elev(ambi_dec_basic_state* h, int index, float degrees) {
    h->dec.set_elevation(index, degrees);
}
void ambi_dec_basic_set_num_loudspeakers(ambi_dec_basic_state* h, int count) {
    h->dec.set_num_loudspeakers(count);
}
void ambi_dec_basic_load_preset(ambi_dec_basic_state* h, int id) {
    h->dec.load_preset(id);
}
void ambi_dec_basic_set_ch_order(ambi_dec_basic_state* h, int code) {
    // The flag tells the format whether FuMa is allowed, judged by the order stored now, so order
    // 1 must be set before a FuMa code.
    h->dec.format.set_channel_order(code, h->dec.order == 1);
}
void ambi_dec_basic_set_norm(ambi_dec_basic_state* h, int code) {
    h->dec.format.set_normalisation(code, h->dec.order == 1);
}
void ambi_dec_basic_set_input_scaling(ambi_dec_basic_state* h, int on) {
    h->dec.inputScaling = on;
}
void ambi_dec_basic_set_max_re(ambi_dec_basic_state* h, int on) {
    h->dec.maxRE = on;
}
void ambi_dec_basic_set_gain(ambi_dec_basic_state* h, int index, float gain) {
    h->dec.gains[index] = gain;
}
void ambi_dec_basic_solo(ambi_dec_basic_state* h, int index) {
    h->dec.solo(index);
}
void ambi_dec_basic_unmute_all(ambi_dec_basic_state* h) {
    h->dec.unmute_all();
}
void ambi_dec_basic_mark_all_loudspeakers(ambi_dec_basic_state* h) {
    h->dec.mark_all_loudspeakers();
}

int ambi_dec_basic_get_frame_size(const ambi_dec_basic_state*) {
    return broadband::kFrameSamples;
}
int ambi_dec_basic_get_order(const ambi_dec_basic_state* h) {
    return h->dec.order;
}
float ambi_dec_basic_get_loudspeaker_azi(const ambi_dec_basic_state* h, int index) {
    return h->dec.dirs[index][0];
}
float ambi_dec_basic_get_loudspeaker_elev(const ambi_dec_basic_state* h, int index) {
    return h->dec.dirs[index][1];
}
int ambi_dec_basic_get_num_loudspeakers(const ambi_dec_basic_state* h) {
    // The requested count, held apart from inUse, which sizes the matrix.
    return h->dec.requested;
}
int ambi_dec_basic_get_max_num_loudspeakers(const ambi_dec_basic_state*) {
    return broadband::kMaxLoudspeakers;
}
int ambi_dec_basic_get_num_sh(const ambi_dec_basic_state* h) {
    // Follows the stored order, not the active one: order 3 gives 16, and a stored order 8 gives
    // 81 although decoding stops at order 7.
    return (h->dec.order + 1) * (h->dec.order + 1);
}
int ambi_dec_basic_get_ch_order(const ambi_dec_basic_state* h) {
    return h->dec.format.channel_order();
}
int ambi_dec_basic_get_norm(const ambi_dec_basic_state* h) {
    return h->dec.format.normalisation();
}
int ambi_dec_basic_get_max_re(const ambi_dec_basic_state* h) {
    // Reports the switch, which can differ from the weighting in use until the next rebuild.
    return h->dec.maxRE;
}
int ambi_dec_basic_get_input_scaling(const ambi_dec_basic_state* h) {
    return h->dec.inputScaling;
}
int ambi_dec_basic_get_processing_delay(const ambi_dec_basic_state*) {
    return 0;
}

/*
 * Decodes ambisonic channels to loudspeakers through one gain matrix for the whole spectrum. The
 * setters hand their values to a shared broadband::Decoder or store them beside it, and the frame
 * call does the work in a fixed order: a due rebuild, gathering the input, a new design if a
 * recompute flag is up, then the mix. A design is written to a packed scratch buffer first and
 * copied from there into the crossfade's matrix. The method and the custom matrix raise no
 * recompute flag themselves, so they wait for the next design.
 */
#include "modules/decoding/ambi_dec_single.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "modules/decoding/broadband_decoder.h"
#include "modules/decoding/loudspeaker_designs.h"

namespace {
constexpr float kPlanarElevationSumDeg = 5.0f;  // summed |elevation| below this: a planar layout
constexpr int kMinLoudspeakers3d = 4;
constexpr int kMinLoudspeakersAllrad = 3;
}  // namespace

struct ambi_dec_single_state {
    broadband::Decoder dec;
    // Scratch for the designers, packed by the active channel count; the mix never reads it
    // directly.
    std::vector<float> design;  // [count][nSH], sized by the rebuild
    int method = SPK_METHOD_ALLRAD;
    // Borrowed from the caller and not freed here; null means that the next design follows method.
    const float* custom = nullptr;
};

namespace {

void ambi_dec_single_rebuild(ambi_dec_single_state& h) {
    broadband::Decoder& d = h.dec;
    // Sized for the largest case once, so that later rebuilds of another order or count do not allocate.
    h.design.resize(static_cast<std::size_t>(broadband::kMaxLoudspeakers) * 64);
    // Zeroing the matrix and dropping the previous one makes the next design fade in from silence.
    // No recompute flag is raised here, so update_matrix refills the matrix only if one is already
    // up.
    d.mix.matrix().fill(0.0f);
    d.mix.clear_previous();
    d.rebuild = false;
}

// Four loudspeakers at 1 degree elevation sum to 4 and count as planar; at 2 degrees they sum to 8
// and get a three-dimensional design. Up to three loudspeakers count as planar whatever their
// elevations.
bool planar(const broadband::Decoder& d) {
    float sum = 0.0f;
    for (int l = 0; l < d.inUse; ++l) sum += std::abs(d.dirs[l][1]);
    return (sum > -kPlanarElevationSumDeg && sum < kPlanarElevationSumDeg) || d.inUse < kMinLoudspeakers3d;
}

/// Designs the whole matrix when any loudspeaker changed; true when it did.
bool update_matrix(ambi_dec_single_state& h) {
    broadband::Decoder& d = h.dec;
    const int L = d.inUse;
    // One flag is enough to redo every row, since a loudspeaker's gains depend on the whole
    // layout.
    if (std::none_of(d.recompute.begin(), d.recompute.end(), [](bool f) { return f; })) return false;
    d.recompute.fill(false);
    const int o = d.active_order();
    const int nSH = d.active_channels();
    // A waiting custom matrix takes precedence over the method, for this design only: the next
    // flagged change returns to the method. It is read with the count and order in use now, so it
    // must have been laid out for them.
    if (h.custom) {
        design_custom_decoder(h.custom, L, o, d.maxRE, 0, h.design.data());
        h.custom = nullptr;
    } else {
        // The range check comes first, so an unknown method becomes SAD and is left alone by the
        // AllRAD test. With two loudspeakers AllRAD becomes EPAD; h.method keeps the caller's
        // choice.
        int m = h.method < SPK_METHOD_SAD || h.method > SPK_METHOD_ALLRAD ? SPK_METHOD_SAD : h.method;
        if (m == SPK_METHOD_ALLRAD && L < kMinLoudspeakersAllrad) m = SPK_METHOD_EPAD;
        const auto designer = planar(d) ? design_loudspeaker_decoder_2d : design_loudspeaker_decoder_3d;
        designer(&d.dirs[0][0], L, m, o, d.maxRE, h.design.data());
    }
    // The two layouts differ in row length: at order 1 a design row has 4 entries, so loudspeaker
    // 2 starts at entry 8 there but at 2 * kStride in the mix matrix.
    for (int l = 0; l < L; ++l)
        std::copy_n(h.design.data() + static_cast<std::size_t>(l) * nSH, nSH,
                    d.mix.matrix().data() + static_cast<std::size_t>(l) * MatrixCrossfade::kStride);
    d.mix.mark_changed();
    return true;
}

}  // namespace

void ambi_dec_single_alloc(ambi_dec_single_state** h) {
    *h = new ambi_dec_single_state();
}

void ambi_dec_single_release(ambi_dec_single_state** h) {
    delete *h;
    *h = nullptr;
}

void ambi_dec_single_set_sample_rate(ambi_dec_single_state* h, int rate) {
    h->dec.set_sample_rate(rate);
    if (h->dec.rebuild) ambi_dec_single_rebuild(*h);
}

void ambi_dec_single_process_frame(ambi_dec_single_state* h, const float* const* in, float* const* out, int nIn,
                                   int nOut) {
    // Must precede update_matrix: the rebuild sizes the design buffer that the designers write to,
    // and it would wipe a matrix designed before it.
    if (h->dec.rebuild) ambi_dec_single_rebuild(*h);
    h->dec.gather(in, nIn);
    update_matrix(*h);
    h->dec.mix_and_deliver(out, nOut);
}

void ambi_dec_single_set_order(ambi_dec_single_state* h, int order) {
    h->dec.set_order(order);
}
void ambi_dec_single_set_loudspeaker_azi(ambi_dec_single_state* h, int index, float degrees) {
    h->dec.set_azimuth(index, degrees);
}
void ambi_dec_single_set_loudspeaker_elev(ambi_dec_single_state* h, int index, float degrees) {
    h->dec.set_elevation(index, degrees);
}
void ambi_dec_single_set_num_loudspeakers(ambi_dec_single_state* h, int count) {
    h->dec.set_num_loudspeakers(count);
}
void ambi_dec_single_load_preset(ambi_dec_single_state* h, int id) {
    h->dec.load_preset(id);
}
void ambi_dec_single_set_ch_order(ambi_dec_single_state* h, int code) {
    h->dec.format.set_channel_order(code, h->dec.order == 1);
}
void ambi_dec_single_set_norm(ambi_dec_single_state* h, int code) {
    h->dec.format.set_normalisation(code, h->dec.order == 1);
}
void ambi_dec_single_set_input_scaling(ambi_dec_single_state* h, int on) {
    h->dec.inputScaling = on;
}
void ambi_dec_single_set_max_re(ambi_dec_single_state* h, int on) {
    h->dec.maxRE = on;
}
void ambi_dec_single_set_gain(ambi_dec_single_state* h, int index, float gain) {
    h->dec.gains[index] = gain;
}
void ambi_dec_single_solo(ambi_dec_single_state* h, int index) {
    h->dec.solo(index);
}
void ambi_dec_single_unmute_all(ambi_dec_single_state* h) {
    h->dec.unmute_all();
}
void ambi_dec_single_mark_all_loudspeakers(ambi_dec_single_state* h) {
    h->dec.mark_all_loudspeakers();
}
void ambi_dec_single_set_dec_method(ambi_dec_single_state* h, int method) {
    h->method = method;
}
void ambi_dec_single_set_custom_decoder(ambi_dec_single_state* h, const float* matrix) {
    // Only the pointer is stored, so a recompute flag must also go up, for example through
    // ambi_dec_single_mark_all_loudspeakers, before the matrix is used. Passing null withdraws a
    // matrix still waiting.
    h->custom = matrix;
}

int ambi_dec_single_get_frame_size(const ambi_dec_single_state*) {
    return broadband::kFrameSamples;
}
int ambi_dec_single_get_order(const ambi_dec_single_state* h) {
    return h->dec.order;
}
float ambi_dec_single_get_loudspeaker_azi(const ambi_dec_single_state* h, int index) {
    return h->dec.dirs[index][0];
}
float ambi_dec_single_get_loudspeaker_elev(const ambi_dec_single_state* h, int index) {
    return h->dec.dirs[index][1];
}
int ambi_dec_single_get_num_loudspeakers(const ambi_dec_single_state* h) {
    return h->dec.requested;
}
int ambi_dec_single_get_max_num_loudspeakers(const ambi_dec_single_state*) {
    return broadband::kMaxLoudspeakers;
}
int ambi_dec_single_get_num_sh(const ambi_dec_single_state* h) {
    // Follows the stored order, not the active one: order 3 gives 16, and a stored 9 gives 100
    // although decoding stops at order 7 with 64.
    return (h->dec.order + 1) * (h->dec.order + 1);
}
int ambi_dec_single_get_ch_order(const ambi_dec_single_state* h) {
    return h->dec.format.channel_order();
}
int ambi_dec_single_get_norm(const ambi_dec_single_state* h) {
    return h->dec.format.normalisation();
}
int ambi_dec_single_get_max_re(const ambi_dec_single_state* h) {
    return h->dec.maxRE;
}
int ambi_dec_single_get_input_scaling(const ambi_dec_single_state* h) {
    return h->dec.inputScaling;
}
int ambi_dec_single_get_processing_delay(const ambi_dec_single_state*) {
    return 0;
}
int ambi_dec_single_get_dec_method(const ambi_dec_single_state* h) {
    // The method as set, even where the design replaced it with SAD or EPAD.
    return h->method;
}

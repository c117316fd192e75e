/*
 * Decodes ambisonic frames to loudspeakers, or through them to two ears, band by band in a
 * filterbank's domain. A frame passes through analysis, the decoders folded with the input format,
 * an optional binaural mix and synthesis. Setters that alter the design store their value and ask
 * for a rebuild, during which frames come out as zeros; settings that only choose among finished
 * decoders act on the frames directly. Requested values are kept apart from the values in use,
 * which size the processing.
 */
#include "modules/decoding/ambi_dec.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "core/matmul.h"
#include "core/tfbank.h"
#include "modules/common/band_centres.h"
#include "modules/common/band_order_presets.h"
#include "modules/common/frame_gather.h"
#include "modules/decoding/ambi_dec_internal.h"
#include "modules/decoding/loudspeaker_designs.h"
#include "spatial/direction_presets.h"

using namespace spectral;

namespace {

constexpr int kDefaultPreset = PRESET_TDESIGN_24;
constexpr const char* kNoFile = "no_file";

// Set waits for a running rebuild to end before it stores the status, so a setter that comes here
// can block and belongs on the set-up thread.
void request_rebuild(ambi_dec_state* h) {
    h->status.Set(INIT_STATUS_NEEDS_INIT);
}

void zero_outputs(float* const* out, int nOut, int nSamples) {
    for (int j = 0; j < nOut; ++j) std::fill_n(out[j], nSamples, 0.0f);
}

/// The decoders for the input format: D C of every range, order and form, C the conversion at order N.
void fold_input_format(ambi_dec_state& h, int N, int L) {
    h.fold.update(h.format, N);
    const int ldc = (N + 1) * (N + 1);
    for (RangeDecoders& rd : h.decoders)
        for (int o = 1; o <= N; ++o) {
            // Order o reads only the first (o + 1)^2 channels of C, but the stride stays that of
            // order N, at which C was made. One C serves the lower orders because it is block
            // diagonal by degree.
            apply_by_degree(h.fold.matrix(), ldc, o, rd.plain[o].data(), L, rd.foldedPlain[o].data());
            apply_by_degree(h.fold.matrix(), ldc, o, rd.maxRe[o].data(), L, rd.foldedMaxRe[o].data());
        }
}

/// Band output = the selected decoder x band input, band by band, scaled by its normalisation factor, into
/// the rows re and im.
void decode_bands(ambi_dec_state& h, int N, int L, float* const* re, float* const* im) {
    // These three settings are read once, so that the runs of one frame agree on them.
    const std::array<int, kRanges> maxRe = h.maxRe;
    const std::array<int, kRanges> normType = h.normType;
    const float transition = h.transitionHz;
    // A stored order is limited by the requested master order, which can lie above the N in use,
    // so it is held to 1..N before it picks a decoder.
    auto order_of = [&](int b) { return std::max(1, std::min(h.bandOrders[b], N)); };
    // A band centred exactly on the transition frequency belongs to the upper range.
    auto range_of = [&](int b) { return h.bandFreqs[b] >= transition ? 1 : 0; };
    // Consecutive bands of one order and range share their real decoder, stored by channel: one product per
    // run of them, [bands][nSH] complex x [nSH][L] real, straight from the analysis rows into the output rows.
    for (int first = 0; first < kBands;) {
        const int o = order_of(first), r = range_of(first);
        int last = first + 1;
        while (last < kBands && order_of(last) == o && range_of(last) == r) ++last;
        const int nSH = (o + 1) * (o + 1);
        const RangeDecoders& rd = h.decoders[r];
        const float* D = maxRe[r] ? rd.foldedMaxRe[o].data() : rd.foldedPlain[o].data();
        // Each order has four factors: plain then max-rE, each with amplitude first and the other
        // normalisation second. Max-rE with energy normalisation picks 2 * 1 + 1 = 3.
        const float g = rd.factors[o][2 * (maxRe[r] != 0) + (normType[r] != DECODER_NORM_AMPLITUDE)];
        mat_mul_rows_c32_f32(last - first, L, nSH, g, h.inRe.data() + first, h.inIm.data() + first, D, L, re + first,
                             im + first);
        first = last;
    }
}

}  // namespace

ambi_dec_state::ambi_dec_state()
    : outFrame(kMaxChannels * kFrameSamples),
      speakerBands(2 * static_cast<std::size_t>(kBands) * kMaxChannels),
      speakerHrtfs(static_cast<std::size_t>(kMaxChannels) * kBands * 2) {
    for (std::size_t b = 0; b < kBands; ++b) {
        // speakerBands holds the real rows of the bands first and the imaginary rows after them,
        // so band 2's imaginary row starts at (kBands + 2) * kMaxChannels.
        speakerRe[b] = speakerBands.data() + b * kMaxChannels;
        speakerIm[b] = speakerBands.data() + (kBands + b) * kMaxChannels;
    }
    hrtfDirty.fill(true);
    bandOrders.fill(1);
    method.fill(SPK_METHOD_ALLRAD);
    maxRe.fill(1);
    normType.fill(DECODER_NORM_ENERGY);
    int dims = 3;
    presets_load_layout(kDefaultPreset, &dirs[0][0], &requestedCount, &dims);
    dimensionality = dims;
    countInUse = requestedCount;
    // With no filterbank yet, null has the centres worked out from the rate. The order presets and
    // the choice of range read them.
    band_centres_at(nullptr, sampleRate, kBands, bandFreqs.data());
}

void ambi_dec_alloc(ambi_dec_state** h) {
    *h = new ambi_dec_state();
}

void ambi_dec_release(ambi_dec_state** h) {
    if (!*h) return;
    (*h)->status.WaitUntilQuiet();
    // Only after the wait, since a rebuild or a frame still running would go on using the freed
    // state.
    delete *h;
    *h = nullptr;
}

void ambi_dec_set_sample_rate(ambi_dec_state* h, int rate) {
    h->sampleRate = rate;
    // Brings the band centres up to date at once, so order presets and the transition frequency
    // need no rebuild to follow the rate.
    band_centres_at(h->filterbank.get(), rate, kBands, h->bandFreqs.data());
    // The HRTFs are made at the rate that the filterbank runs at, so a loaded set of another rate is stale.
    if (h->hrirFs != 0 && builtin_hrtf_bands_rate(rate) != h->hrirFs) ambi_dec_request_hrir_reload(h);
}

void ambi_dec_reset_filterbank(ambi_dec_state* h) {
    if (h->filterbank) tfbank_clear(h->filterbank.get());
}

void ambi_dec_set_init_status(ambi_dec_state* h, int status) {
    h->status.Set(status);
}

void ambi_dec_process_frame(ambi_dec_state* h, const float* const* in, float* const* out, int nIn, int nOut,
                            int nSamples) {
    // The size is tested first because BeginFrame lowers the idle flag and this path returns
    // without EndFrame. When BeginFrame itself refuses, it has already raised the flag again.
    if (nSamples != kFrameSamples || !h->status.BeginFrame()) {
        zero_outputs(out, nOut, nSamples);
        return;
    }
    // The sizes come from the design in use, since a setter may store a new request while this
    // frame runs.
    const int N = h->orderInUse;
    const int nSH = (N + 1) * (N + 1);
    const int L = h->countInUse;
    const bool binaural = h->binauraliseInUse != 0;

    // At order 3 with 4 host channels, 12 of the 16 rows point at zeros; host channels past nSH
    // are ignored.
    point_frame_rows(in, nIn, nSH, h->zeros.data(), h->inPtrs.data());

    tfbank_forward_rows(h->filterbank.get(), h->inPtrs.data(), h->inRe.data(), h->inIm.data());
    // True after a change of format or order, or once the fold has been invalidated. The frame
    // that finds it so pays for folding every decoder.
    if (!h->fold.matches(h->format, N)) fold_input_format(*h, N, L);
    if (binaural) {
        decode_bands(*h, N, L, h->speakerRe.data(), h->speakerIm.data());
        binaural_mix(*h);
    } else {
        decode_bands(*h, N, L, h->outRe.data(), h->outIm.data());
    }

    // The synthesis writes the caller's frame itself when it has every channel.
    const int C = binaural ? 2 : L;
    // The synthesis needs a row for each of its C channels. With 8 loudspeakers and 2 host
    // outputs, it writes 8 rows of outFrame and the first 2 are copied out.
    const bool direct = nOut >= C;
    for (int j = 0; j < C; ++j)
        h->outPtrs[j] = direct ? out[j] : h->outFrame.data() + static_cast<std::size_t>(j) * kFrameSamples;
    tfbank_inverse_rows(h->filterbank.get(), h->outPtrs.data());
    if (!direct)
        for (int j = 0; j < nOut; ++j) std::copy_n(h->outPtrs[j], kFrameSamples, out[j]);
    if (nOut > C) zero_outputs(out + C, nOut - C, kFrameSamples);
    h->status.EndFrame();
}

void ambi_dec_set_master_order(ambi_dec_state* h, int order) {
    h->masterOrderRequested = std::clamp(order, 1, kMaxOrder);
    request_rebuild(h);
    h->format.follow_order(h->masterOrderRequested == 1);
}

void ambi_dec_set_band_order(ambi_dec_state* h, int order, int band) {
    // Needs no rebuild, since the decoders of each order from 1 to the one in use lie side by side
    // and a frame picks among them.
    h->bandOrders[band] = std::clamp(order, 1, h->masterOrderRequested);
}

void ambi_dec_set_order_all_bands(ambi_dec_state* h, int order) {
    h->bandOrders.fill(std::clamp(order, 1, h->masterOrderRequested));
}

void ambi_dec_set_band_order_preset(ambi_dec_state* h, int type) {
    // Type 1 gives every band the order in use, types 2 to 4 follow a preset capped at that order,
    // and any other type changes nothing.
    if (type == 1) {
        h->bandOrders.fill(h->orderInUse);
        return;
    }
    if (const BandOrderPreset* p = band_order_preset(type))
        band_order_preset_fill(*p, h->bandFreqs.data(), kBands, h->orderInUse, h->bandOrders.data());
}

void ambi_dec_set_loudspeaker_azi(ambi_dec_state* h, int index, float degrees) {
    // A NaN would pass through the clamp and never equal the stored angle, so each call would ask
    // for another rebuild.
    if (!std::isfinite(degrees)) return;
    // 270 becomes -90; a value still out of range after one turn is clamped.
    if (degrees > 180.0f) degrees -= 360.0f;
    degrees = std::clamp(degrees, -180.0f, 180.0f);
    // A host that repeats the same angle causes no rebuild.
    if (h->dirs[index][0] == degrees) return;
    h->dirs[index][0] = degrees;
    h->hrtfDirty[index] = true;
    request_rebuild(h);
}

void ambi_dec_set_loudspeaker_elev(ambi_dec_state* h, int index, float degrees) {
    if (!std::isfinite(degrees)) return;
    // Elevation is not wrapped as azimuth is: 100 becomes 90.
    degrees = std::clamp(degrees, -90.0f, 90.0f);
    if (h->dirs[index][1] == degrees) return;
    h->dirs[index][1] = degrees;
    h->hrtfDirty[index] = true;
    request_rebuild(h);
}

void ambi_dec_set_num_loudspeakers(ambi_dec_state* h, int count) {
    h->requestedCount = std::clamp(count, 1, kMaxChannels);
    // Compared with the count in use, not the last request: with 8 in use, asking for 10 and then
    // 8 adds no second request, but the first still stands.
    if (h->requestedCount == h->countInUse) return;
    h->hrtfDirty.fill(true);
    request_rebuild(h);
}

void ambi_dec_load_preset(ambi_dec_state* h, int id) {
    int count = 0, dims = 0;
    // A refused id leaves the count and dimensionality as they were and asks for no rebuild.
    if (!presets_load_layout(id, &h->dirs[0][0], &count, &dims)) return;
    h->requestedCount = count;
    h->dimensionality = dims;
    h->hrtfDirty.fill(true);
    request_rebuild(h);
}

void ambi_dec_set_binauralise(ambi_dec_state* h, int on) {
    h->binauraliseRequested = on;
    if (on != h->binauraliseInUse) request_rebuild(h);
}

void ambi_dec_set_ch_order(ambi_dec_state* h, int code) {
    // No rebuild is needed: the next processed frame sees that the fold no longer matches and
    // makes it again.
    h->format.set_channel_order(code, h->masterOrderRequested == 1);
}
void ambi_dec_set_norm(ambi_dec_state* h, int code) {
    h->format.set_normalisation(code, h->masterOrderRequested == 1);
}

void ambi_dec_set_dec_method(ambi_dec_state* h, int range, int method) {
    h->method[range] = method;
    request_rebuild(h);
}

void ambi_dec_set_custom_decoder(ambi_dec_state* h, int range, const float* matrix) {
    h->custom[range] = matrix;
    request_rebuild(h);
}

void ambi_dec_set_max_re(ambi_dec_state* h, int range, int on) {
    // Both forms of each decoder are kept, so this only switches which one the next frame reads.
    h->maxRe[range] = on;
}
void ambi_dec_set_dec_norm_type(ambi_dec_state* h, int range, int type) {
    h->normType[range] = type;
}
void ambi_dec_set_transition_freq(ambi_dec_state* h, float hz) {
    // The clamp would let a NaN through, and as no centre compares as at or above NaN, every band
    // would fall into the lower range.
    if (std::isnan(hz)) return;
    h->transitionHz = std::clamp(hz, kMinTransitionHz, kMaxTransitionHz);
}

int ambi_dec_get_frame_size(const ambi_dec_state*) {
    return kFrameSamples;
}
int ambi_dec_get_init_status(const ambi_dec_state* h) {
    return h->status.Get();
}
float ambi_dec_get_progress_fraction(const ambi_dec_state* h) {
    return h->status.GetProgress();
}
void ambi_dec_get_progress_text(const ambi_dec_state* h, char* out) {
    h->status.CopyProgressText(out);
}
int ambi_dec_get_master_order(const ambi_dec_state* h) {
    return h->masterOrderRequested;
}
int ambi_dec_get_band_order(const ambi_dec_state* h, int band) {
    return h->bandOrders[band];
}
int ambi_dec_get_order_all_bands(const ambi_dec_state* h) {
    // Band 0 answers for all, which holds only while the bands share one order.
    return h->bandOrders[0];
}
// The pointers lead into the handle's own arrays: they are valid until its release, and later
// setters change what they show.
void ambi_dec_get_band_freqs_and_orders(ambi_dec_state* h, float** freqs, int** orders, int* n) {
    *freqs = h->bandFreqs.data();
    *orders = h->bandOrders.data();
    *n = kBands;
}
int ambi_dec_get_num_bands(const ambi_dec_state*) {
    return kBands;
}
float ambi_dec_get_loudspeaker_azi(const ambi_dec_state* h, int index) {
    return h->dirs[index][0];
}
float ambi_dec_get_loudspeaker_elev(const ambi_dec_state* h, int index) {
    return h->dirs[index][1];
}
int ambi_dec_get_num_loudspeakers(const ambi_dec_state* h) {
    return h->requestedCount;
}
int ambi_dec_get_max_num_loudspeakers(const ambi_dec_state*) {
    return kMaxChannels;
}
int ambi_dec_get_num_sh(const ambi_dec_state* h) {
    // Follows the order in use, so when order 3 is requested while 1 is in use, this still gives
    // 4.
    return (h->orderInUse + 1) * (h->orderInUse + 1);
}
int ambi_dec_get_binauralise(const ambi_dec_state* h) {
    return h->binauraliseRequested;
}
int ambi_dec_get_ch_order(const ambi_dec_state* h) {
    return h->format.channel_order();
}
int ambi_dec_get_norm(const ambi_dec_state* h) {
    return h->format.normalisation();
}
int ambi_dec_get_dec_method(const ambi_dec_state* h, int range) {
    return h->method[range];
}
int ambi_dec_get_max_re(const ambi_dec_state* h, int range) {
    return h->maxRe[range];
}
int ambi_dec_get_dec_norm_type(const ambi_dec_state* h, int range) {
    return h->normType[range];
}
float ambi_dec_get_transition_freq(const ambi_dec_state* h) {
    return h->transitionHz;
}
int ambi_dec_get_sample_rate(const ambi_dec_state* h) {
    return h->sampleRate;
}
int ambi_dec_get_processing_delay(const ambi_dec_state*) {
    return kDelaySamples;
}

void ambi_dec_request_hrir_reload(ambi_dec_state* h) {
    // The flags are set before the request, because a rebuild may start as soon as the status
    // changes.
    h->hrtfDirty.fill(true);
    h->hrirReload = 1;
    request_rebuild(h);
}

void ambi_dec_set_use_builtin_hrirs(ambi_dec_state* h, int on) {
    // Acts only on the step from off to on; ambi_dec_set_hrir_path is what switches the built-in
    // set off.
    if (h->useBuiltinHrirs != 0 || on == 0) return;
    h->useBuiltinHrirs = on;
    ambi_dec_request_hrir_reload(h);
}

void ambi_dec_set_hrir_path(ambi_dec_state* h, const char* path) {
    if (!path) return;
    // Giving a path also selects it, and the same path given again still asks for a reload.
    h->hrirPath = path;
    h->hasHrirPath = true;
    h->useBuiltinHrirs = 0;
    ambi_dec_request_hrir_reload(h);
}

void ambi_dec_set_hrir_preprocessing(ambi_dec_state* h, int on) {
    if (on == h->hrirPreprocessing) return;
    h->hrirPreprocessing = on;
    ambi_dec_request_hrir_reload(h);
}

int ambi_dec_get_use_builtin_hrirs(const ambi_dec_state* h) {
    return h->useBuiltinHrirs;
}
const char* ambi_dec_get_hrir_path(const ambi_dec_state* h) {
    // The pointer belongs to hrirPath, so a later ambi_dec_set_hrir_path or the release can
    // invalidate it.
    return h->hasHrirPath ? h->hrirPath.c_str() : kNoFile;
}
int ambi_dec_get_hrir_preprocessing(const ambi_dec_state* h) {
    return h->hrirPreprocessing;
}
int ambi_dec_get_hrir_fs(const ambi_dec_state* h) {
    return h->hrirFs;
}

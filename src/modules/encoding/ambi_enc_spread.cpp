/*
 * Pans up to 64 mono sources, each with its own angular width, into an ambisonic frame through a
 * matrix holding one column per source. Direction, width, order and count setters store values and
 * flag columns, and the next frame call does the work. That call first readies the harmonics cache
 * for the order, then copies the inputs, rebuilds flagged columns and applies gains, mixes, and
 * finally scales, converts and copies out. The steps share the buffers inside the state, so their
 * order matters and one encoder cannot serve two threads at once.
 */
#include "modules/encoding/ambi_enc_spread.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>

#include "data/direction_grids.h"
#include "modules/common/ambi_format_setting.h"
#include "modules/common/matrix_crossfade.h"
#include "spatial/direction_presets.h"
#include "spatial/spherical_harmonics.h"

namespace {

constexpr int kFrameSize = MatrixCrossfade::kFrameSamples;
constexpr int kMaxSources = 64;
constexpr int kMaxOrder = 7;
constexpr int kMaxChannels = (kMaxOrder + 1) * (kMaxOrder + 1);
constexpr int kStride = MatrixCrossfade::kStride;
// About the smallest angle between two grid points: a narrower half-width holds at most one point.
constexpr float kMinHalfAngleDeg = 3.8140748f;
constexpr int kShCacheFloats = 1024;
constexpr float kUnityGainTolerance = 1e-6f;

int clamp_order(int order) {
    return std::clamp(order, 0, kMaxOrder);
}
int channels_of(int order) {
    return (order + 1) * (order + 1);
}

// One turn is taken off above 180, so 270 becomes -90; values under -180 are clamped, not wrapped.
float wrap_azimuth(float degrees) {
    return std::clamp(degrees > 180.0f ? degrees - 360.0f : degrees, -180.0f, 180.0f);
}

}  // namespace

struct ambi_enc_spread_state {
    MatrixCrossfade::Frame input{};   // [source][sample]
    MatrixCrossfade::Frame output{};  // [channel][sample]
    MatrixCrossfade mixer;            // holds E, [channel][source], and its previous frame's copy
    int sample_rate = 0;
    // Non-zero means column i is out of date. A source beyond the count keeps its flag until it
    // comes into use.
    std::array<int, kMaxSources> flagged{};
    // Non-zero makes the next frame forget the mixer's previous state before it mixes.
    int rebuild_pending = 1;
    int num_sources = 1;
    int sources_in_use = 1;
    float dirs[kMaxSources][2] = {};
    std::array<float, kMaxSources> half_angle{};
    ambi_enc_spread_cosmap cosmap;
    ambi_enc_spread_shcache shcache;
    AmbiFormatSetting format;
    int order = 1;
    int post_scaling = 1;
    std::array<float, kMaxSources> gains{};
};

namespace {

bool index_ok(int index) {
    return index >= 0 && index < kMaxSources;
}

void flag_all(ambi_enc_spread_state& e) {
    e.flagged.fill(1);
}

// Column of source i: the summed harmonics of the grid points within its half-angle, at the norm of a point
// source, or the point source itself when none or one of them lies there.
void build_column(ambi_enc_spread_state& e, int i, int N, float* v) {
    const int nSH = channels_of(N);
    std::fill(v, v + nSH, 0.0f);
    const float h = e.half_angle[i];
    if (h >= kMinHalfAngleDeg) {
        ambi_enc_spread_cosmap_update(&e.cosmap, e.dirs[i]);
        const float c = std::cos(static_cast<float>(h * std::numbers::pi / 180.0));
        for (int j = 0; j < kSpreadGridPoints; ++j) {
            // A cosine above c means an angle smaller than the half-width; at 180 degrees c is -1,
            // so all but an exactly opposite point pass.
            if (!(e.cosmap.map[j] > c)) continue;
            const float* y = ambi_enc_spread_shcache_get(&e.shcache, j);
            if (y == nullptr) continue;
            for (int q = 0; q < nSH; ++q) v[q] += y[q];
        }
    }
    // v[0] counts the points added, so this branch needs at least two.
    if (v[0] > 1.0f) {
        // Each point adds 1 to v[0]; a point source has norm N + 1 in N3D.
        float energy = 0.0f;
        for (int q = 0; q < nSH; ++q) energy += v[q] * v[q];
        // Brings the column to the norm of a single point, so widening a source does not raise the
        // norm: at order 1 it is sqrt(1 + 3) = 2.
        const float scale = static_cast<float>(N + 1) / std::sqrt(energy);
        for (int q = 0; q < nSH; ++q) v[q] *= scale;
    } else if (v[0] == 0.0f) {
        sh_real_n3d_recursive(N, e.dirs[i], 1, v);
    }
}

// Copies the inputs rather than pointing at them because gains are later applied in place. Rows
// without an input are zeroed, or the previous frame's samples would sound again: with 4 sources
// in use and nIn 2, rows 2 and 3 are silent.
void gather_sources(ambi_enc_spread_state& e, const float* const* in, int nIn) {
    const int S = e.sources_in_use;
    const int n = std::clamp(nIn, 0, S);
    for (int i = 0; i < S; ++i) {
        float* row = e.input.data() + static_cast<size_t>(i) * kFrameSize;
        if (i < n && in[i] != nullptr)
            std::copy(in[i], in[i] + kFrameSize, row);
        else
            std::fill(row, row + kFrameSize, 0.0f);
    }
}

// Must follow gather_sources, since it scales the rows just copied; run twice on one frame, it
// would apply the gains twice.
void update_flagged_columns(ambi_enc_spread_state& e, int N) {
    const int nSH = channels_of(N);
    float column[kMaxChannels];
    auto& E = e.mixer.matrix();
    for (int i = 0; i < e.sources_in_use; ++i) {
        if (e.flagged[i] != 0) {
            build_column(e, i, N, column);
            for (int q = 0; q < nSH; ++q) E[static_cast<size_t>(q) * kStride + i] = column[q];
            e.flagged[i] = 0;
            e.mixer.mark_changed();
        }
        // Gain acts on the samples, not the column, so a gain change needs no rebuild and takes
        // full effect from the frame's first sample.
        if (std::fabs(e.gains[i] - 1.0f) > kUnityGainTolerance) {
            float* row = e.input.data() + static_cast<size_t>(i) * kFrameSize;
            for (int k = 0; k < kFrameSize; ++k) row[k] *= e.gains[i];
        }
    }
}

void deliver(ambi_enc_spread_state& e, int N, float* const* out, int nOut) {
    const int nSH = channels_of(N);
    if (e.post_scaling != 0) {
        const float scale = 1.0f / std::sqrt(static_cast<float>(e.sources_in_use));
        for (int k = 0; k < nSH * kFrameSize; ++k) e.output[k] *= scale;
    }
    // Converts in place, so it has to run before the copy; the rows are in the host's format from
    // here on.
    e.format.from_acn_n3d(e.output.data(), N, kFrameSize);
    const int m = std::min(nSH, nOut);
    for (int c = 0; c < m; ++c) {
        const float* row = e.output.data() + static_cast<size_t>(c) * kFrameSize;
        std::copy(row, row + kFrameSize, out[c]);
    }
    // At order 1 with 6 outputs, the last two are silenced; with 2 outputs, the channels above
    // them are dropped.
    for (int c = std::max(m, 0); c < nOut; ++c) std::fill(out[c], out[c] + kFrameSize, 0.0f);
}

}  // namespace

void ambi_enc_spread_alloc(ambi_enc_spread_state** handle) {
    auto e = std::make_unique<ambi_enc_spread_state>();
    // The grid is built on its first use: use it here, so that the first width set on any encoder of the
    // process costs its frame no allocation, and reserve the map that its first fill, inside a frame, needs.
    grid1026_xyz();
    grid1026_dirs_deg();
    e->cosmap.map.reserve(kSpreadGridPoints);
    e->gains.fill(1.0f);
    flag_all(*e);
    int count = 1;
    if (presets_load_dirs(1, &e->dirs[0][0], &count)) e->num_sources = e->sources_in_use = count;
    *handle = e.release();
}

void ambi_enc_spread_release(ambi_enc_spread_state** handle) {
    if (handle == nullptr) return;
    delete *handle;
    *handle = nullptr;
}

void ambi_enc_spread_set_sample_rate(ambi_enc_spread_state* enc, int rate) {
    if (rate > 0) enc->sample_rate = rate;
    flag_all(*enc);
    if (enc->rebuild_pending != 0) ambi_enc_spread_rebuild(enc);
}

// Drops the mixer's memory of the last frame only; the panning columns are renewed through their
// flags.
void ambi_enc_spread_rebuild(ambi_enc_spread_state* enc) {
    enc->mixer.clear_previous();
    enc->rebuild_pending = 0;
}

void ambi_enc_spread_process_frame(ambi_enc_spread_state* enc, const float* const* in, float* const* out, int nIn,
                                   int nOut) {
    ambi_enc_spread_state& e = *enc;
    const int N = clamp_order(e.order);
    // Cached harmonics belong to one order, so a change of order must reset the cache before any
    // column is built; an empty cache is set up here too.
    if (e.shcache.order != N || e.shcache.len == 0)
        ambi_enc_spread_shcache_init(&e.shcache, N, kShCacheFloats / channels_of(N));
    if (e.rebuild_pending != 0) ambi_enc_spread_rebuild(enc);
    gather_sources(e, in, nIn);
    update_flagged_columns(e, N);
    e.mixer.apply(e.input, e.output, channels_of(N), e.sources_in_use);
    deliver(e, N, out, nOut);
}

void ambi_enc_spread_mark_all_sources(ambi_enc_spread_state* enc) {
    flag_all(*enc);
}

void ambi_enc_spread_set_order(ambi_enc_spread_state* enc, int order) {
    if (order == enc->order) return;
    enc->order = order;
    flag_all(*enc);
    enc->rebuild_pending = 1;
    enc->format.follow_order(order == 1);
}

void ambi_enc_spread_set_source_azi(ambi_enc_spread_state* enc, int index, float degrees) {
    if (!index_ok(index) || !std::isfinite(degrees)) return;
    enc->dirs[index][0] = wrap_azimuth(degrees);
    enc->flagged[index] = 1;
}

void ambi_enc_spread_set_source_elev(ambi_enc_spread_state* enc, int index, float degrees) {
    if (!index_ok(index) || !std::isfinite(degrees)) return;
    enc->dirs[index][1] = std::clamp(degrees, -90.0f, 90.0f);
    enc->flagged[index] = 1;
}

void ambi_enc_spread_set_source_spread(ambi_enc_spread_state* enc, int index, float width) {
    if (!index_ok(index) || !std::isfinite(width)) return;
    // Half the full width is stored: 90 gives 45, and a negative width gives 0 and so a point
    // source.
    enc->half_angle[index] = std::clamp(width / 2.0f, 0.0f, 180.0f);
    enc->flagged[index] = 1;
}

void ambi_enc_spread_set_num_sources(ambi_enc_spread_state* enc, int n) {
    enc->num_sources = enc->sources_in_use = std::clamp(n, 1, kMaxSources);
    flag_all(*enc);
    enc->rebuild_pending = 1;
}

void ambi_enc_spread_load_preset(ambi_enc_spread_state* enc, int presetId) {
    int count = enc->num_sources;
    // When loading fails the old count stays, yet the columns are still flagged and the mixer's
    // history is still dropped.
    if (presets_load_dirs(presetId, &enc->dirs[0][0], &count)) enc->num_sources = count;
    enc->sources_in_use = enc->num_sources;
    flag_all(*enc);
    enc->rebuild_pending = 1;
}

void ambi_enc_spread_set_ch_order(ambi_enc_spread_state* enc, int code) {
    enc->format.set_channel_order(code, enc->order == 1);
}

void ambi_enc_spread_set_norm(ambi_enc_spread_state* enc, int code) {
    enc->format.set_normalisation(code, enc->order == 1);
}

void ambi_enc_spread_set_post_scaling(ambi_enc_spread_state* enc, int flag) {
    enc->post_scaling = flag;
}

void ambi_enc_spread_set_gain(ambi_enc_spread_state* enc, int index, float gain) {
    if (index_ok(index) && std::isfinite(gain)) enc->gains[index] = gain;
}

void ambi_enc_spread_solo(ambi_enc_spread_state* enc, int index) {
    if (!index_ok(index)) return;
    for (int i = 0; i < enc->sources_in_use; ++i) enc->gains[i] = i == index ? 1.0f : 0.0f;
    // Needed for an index past the count, which the loop never reaches: with 4 in use, soloing 10
    // mutes 0 to 3 and leaves source 10 ready at gain 1.
    enc->gains[index] = 1.0f;
}

void ambi_enc_spread_unmute_all(ambi_enc_spread_state* enc) {
    for (int i = 0; i < enc->sources_in_use; ++i) enc->gains[i] = 1.0f;
}

int ambi_enc_spread_get_frame_size(const ambi_enc_spread_state*) {
    return kFrameSize;
}

float ambi_enc_spread_get_source_azi(const ambi_enc_spread_state* enc, int index) {
    return index_ok(index) ? enc->dirs[index][0] : 0.0f;
}

float ambi_enc_spread_get_source_elev(const ambi_enc_spread_state* enc, int index) {
    return index_ok(index) ? enc->dirs[index][1] : 0.0f;
}

float ambi_enc_spread_get_source_spread(const ambi_enc_spread_state* enc, int index) {
    // Doubles the stored half-angle, so a width set as 400 reads back as 360.
    return index_ok(index) ? 2.0f * enc->half_angle[index] : 0.0f;
}

int ambi_enc_spread_get_num_sources(const ambi_enc_spread_state* enc) {
    return enc->num_sources;
}
int ambi_enc_spread_get_max_num_sources(const ambi_enc_spread_state*) {
    return kMaxSources;
}
int ambi_enc_spread_get_order(const ambi_enc_spread_state* enc) {
    return enc->order;
}
int ambi_enc_spread_get_num_sh(const ambi_enc_spread_state* enc) {
    // Uses the stored order without the clamp: order 9 gives 100, while a frame still mixes 64
    // channels.
    return channels_of(enc->order);
}
int ambi_enc_spread_get_ch_order(const ambi_enc_spread_state* enc) {
    return enc->format.channel_order();
}
int ambi_enc_spread_get_norm(const ambi_enc_spread_state* enc) {
    return enc->format.normalisation();
}
int ambi_enc_spread_get_post_scaling(const ambi_enc_spread_state* enc) {
    return enc->post_scaling;
}
int ambi_enc_spread_get_processing_delay(const ambi_enc_spread_state*) {
    return 0;
}

int ambi_enc_spread_get_grid(ambi_enc_spread_grid* out) {
    if (out == nullptr) return -1;
    out->n = grid1026_count;
    // These point into the shared grid instead of copying it, so the caller must not free them.
    out->xyz = grid1026_xyz().data();
    out->dirs_deg = grid1026_dirs_deg().data();
    return 0;
}

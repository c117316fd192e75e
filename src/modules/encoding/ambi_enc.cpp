#include "modules/encoding/ambi_enc.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "core/vector_ops.h"
#include "modules/common/ambi_format_setting.h"
#include "modules/common/matrix_crossfade.h"
#include "spatial/direction_presets.h"
#include "spatial/spherical_harmonics.h"

namespace {

constexpr int kFrameSamples = MatrixCrossfade::kFrameSamples;
constexpr int kMaxSources = 64;
constexpr int kMaxOrder = 7;
constexpr int kMaxChannels = MatrixCrossfade::kMaxChannels;
constexpr float kUnityGainTolerance = 1e-6f;

}  // namespace

struct ambi_enc_state {
    MatrixCrossfade::Frame sources{};  // row = source: the scaled copies of sources whose gain is not 1
    MatrixCrossfade::Frame field{};    // row = ACN channel: the rows that reach no output
    MatrixCrossfade mixer;             // panning matrix: row = ACN channel, column = source
    std::array<const float*, kMaxSources> sourceRows{};  // what the mix reads for each source
    std::array<float*, kMaxChannels> fieldRows{};        // where the mix writes each ACN/N3D row
    std::array<float, kMaxChannels> rowGains{};          // output format and post-scaling of each row
    int sampleRate = 0;
    std::array<bool, kMaxSources> moved{};
    std::array<int, kMaxSources> nonzeroRows{};           // rows of each panning column that may be non-zero
    std::array<float, 2 * kDirectionSlots> directions{};  // (azimuth, elevation) degrees
    std::array<float, kMaxSources> gains{};
    int sourceCount = 1;
    int order = 1;
    int postScaling = 1;
    AmbiFormatSetting format;
};

namespace {

int processing_order(const ambi_enc_state& enc) {
    return std::clamp(enc.order, 0, kMaxOrder);
}

bool valid_index(int index) {
    return index >= 0 && index < kMaxSources;
}

void mark_all(ambi_enc_state& enc) {
    enc.moved.fill(true);
}

// Points the mix at the first n sources where they lie; a source whose gain is not 1 is scaled into a copy.
void point_at_sources(ambi_enc_state& enc, const float* const* in, int n) {
    for (int i = 0; i < n; ++i) {
        const float gain = enc.gains[i];
        if (std::fabs(gain - 1.0f) <= kUnityGainTolerance) {
            enc.sourceRows[i] = in[i];
            continue;
        }
        float* copy = enc.sources.data() + static_cast<std::size_t>(i) * kFrameSamples;
        vec_copy_f32(in[i], kFrameSamples, copy);
        vec_scale_f32(copy, &gain, kFrameSamples, nullptr);
        enc.sourceRows[i] = copy;
    }
}

// Recomputes the panning column of every moved source below the count; the others keep their columns and flags.
void update_moved_columns(ambi_enc_state& enc) {
    const int order = processing_order(enc);
    const int nSH = sh_count(order);
    MatrixCrossfade::Matrix& Y = enc.mixer.matrix();
    std::array<float, kMaxChannels> column{};
    for (int i = 0; i < enc.sourceCount; ++i) {
        if (!enc.moved[i]) continue;
        sh_real_n3d_recursive(order, &enc.directions[2 * i], 1, column.data());
        for (int q = 0; q < nSH; ++q) Y[q * MatrixCrossfade::kStride + i] = column[q];
        for (int q = nSH; q < enc.nonzeroRows[i]; ++q) Y[q * MatrixCrossfade::kStride + i] = 0.0f;
        enc.nonzeroRows[i] = nSH;
        enc.moved[i] = false;
        enc.mixer.mark_changed();
    }
}

// Where each ACN/N3D row of the mix goes, with its gain: the output format and the post-scaling fold into the
// mix, so that it writes the host's channels once. Rows that reach no output go to the field; outputs that
// no row reaches are silent.
void route_rows(ambi_enc_state& enc, float* const* out, int nOut, int order) {
    const int nSH = sh_count(order);
    std::array<int, kMaxChannels> source{};
    std::array<float, kMaxChannels> gain{};
    enc.format.from_acn_n3d_routing(order, source, gain);
    const float scale = enc.postScaling == 0 ? 1.0f : 1.0f / std::sqrt(static_cast<float>(enc.sourceCount));
    for (int q = 0; q < nSH; ++q) enc.fieldRows[q] = enc.field.data() + static_cast<std::size_t>(q) * kFrameSamples;
    const int routed = std::clamp(nOut, 0, nSH);
    for (int c = 0; c < routed; ++c) {
        if (source[c] < 0) {
            std::fill_n(out[c], kFrameSamples, 0.0f);
            continue;
        }
        enc.fieldRows[source[c]] = out[c];
        enc.rowGains[source[c]] = gain[c] * scale;
    }
    for (int c = routed; c < nOut; ++c) std::fill_n(out[c], kFrameSamples, 0.0f);
}

}  // namespace

void ambi_enc_alloc(ambi_enc_state** handle) {
    auto* enc = new ambi_enc_state();
    enc->gains.fill(1.0f);
    presets_load_dirs(PRESET_DEFAULT, enc->directions.data(), &enc->sourceCount);
    mark_all(*enc);
    *handle = enc;
}

void ambi_enc_release(ambi_enc_state** handle) {
    if (handle == nullptr) return;
    delete *handle;
    *handle = nullptr;
}

void ambi_enc_set_sample_rate(ambi_enc_state* enc, int rate) {
    enc->sampleRate = rate;
    enc->mixer.clear_previous();
    mark_all(*enc);
}

void ambi_enc_process_frame(ambi_enc_state* enc, const float* const* in, float* const* out, int nIn, int nOut) {
    const int order = processing_order(*enc);
    const int given = std::clamp(std::min(nIn, enc->sourceCount), 0, kMaxSources);  // the others are silent
    update_moved_columns(*enc);
    point_at_sources(*enc, in, given);
    route_rows(*enc, out, nOut, order);
    // Crossfades when a column moved.
    enc->mixer.apply(enc->sourceRows.data(), enc->fieldRows.data(), sh_count(order), given, enc->rowGains.data());
}

void ambi_enc_mark_all_sources(ambi_enc_state* enc) {
    mark_all(*enc);
}

void ambi_enc_set_order(ambi_enc_state* enc, int order) {
    if (order != enc->order) {
        enc->order = order;
        mark_all(*enc);
    }
    enc->format.follow_order(order == 1);
}

void ambi_enc_set_source_azi(ambi_enc_state* enc, int index, float degrees) {
    if (!valid_index(index) || !std::isfinite(degrees)) return;
    if (degrees > 180.0f) degrees -= 360.0f;
    enc->directions[2 * index] = std::clamp(degrees, -180.0f, 180.0f);
    enc->moved[index] = true;
}

void ambi_enc_set_source_elev(ambi_enc_state* enc, int index, float degrees) {
    if (!valid_index(index) || !std::isfinite(degrees)) return;
    enc->directions[2 * index + 1] = std::clamp(degrees, -90.0f, 90.0f);
    enc->moved[index] = true;
}

void ambi_enc_set_num_sources(ambi_enc_state* enc, int n) {
    enc->sourceCount = std::clamp(n, 1, kMaxSources);
    mark_all(*enc);
}

void ambi_enc_load_preset(ambi_enc_state* enc, int presetId) {
    presets_load_dirs(presetId, enc->directions.data(), &enc->sourceCount);
    mark_all(*enc);
}

void ambi_enc_set_ch_order(ambi_enc_state* enc, int code) {
    enc->format.set_channel_order(code, enc->order == 1);
}

void ambi_enc_set_norm(ambi_enc_state* enc, int code) {
    enc->format.set_normalisation(code, enc->order == 1);
}

void ambi_enc_set_post_scaling(ambi_enc_state* enc, int flag) {
    enc->postScaling = flag;
}

void ambi_enc_set_gain(ambi_enc_state* enc, int index, float gain) {
    if (!valid_index(index) || !std::isfinite(gain)) return;
    enc->gains[index] = gain;
}

void ambi_enc_solo(ambi_enc_state* enc, int index) {
    if (!valid_index(index)) return;
    std::fill(enc->gains.begin(), enc->gains.begin() + enc->sourceCount, 0.0f);
    enc->gains[index] = 1.0f;
}

void ambi_enc_unmute_all(ambi_enc_state* enc) {
    std::fill(enc->gains.begin(), enc->gains.begin() + enc->sourceCount, 1.0f);
}

int ambi_enc_get_frame_size(const ambi_enc_state*) {
    return kFrameSamples;
}
int ambi_enc_get_order(const ambi_enc_state* enc) {
    return enc->order;
}

float ambi_enc_get_source_azi(const ambi_enc_state* enc, int index) {
    return valid_index(index) ? enc->directions[2 * index] : 0.0f;
}

float ambi_enc_get_source_elev(const ambi_enc_state* enc, int index) {
    return valid_index(index) ? enc->directions[2 * index + 1] : 0.0f;
}

int ambi_enc_get_num_sources(const ambi_enc_state* enc) {
    return enc->sourceCount;
}
int ambi_enc_get_max_num_sources(const ambi_enc_state*) {
    return kMaxSources;
}
int ambi_enc_get_num_sh(const ambi_enc_state* enc) {
    return sh_count(enc->order);
}
int ambi_enc_get_ch_order(const ambi_enc_state* enc) {
    return enc->format.channel_order();
}
int ambi_enc_get_norm(const ambi_enc_state* enc) {
    return enc->format.normalisation();
}
int ambi_enc_get_post_scaling(const ambi_enc_state* enc) {
    return enc->postScaling;
}
int ambi_enc_get_processing_delay(const ambi_enc_state*) {
    return 0;
}

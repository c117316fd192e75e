#include "modules/binaural/ambi_bin.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "core/matmul.h"
#include "core/tfbank.h"
#include "data/builtin_hrirs.h"
#include "data/direction_grids.h"
#include "modules/binaural/binaural_corrections.h"
#include "modules/common/ambi_format_setting.h"
#include "modules/common/band_buffer.h"
#include "modules/common/hrtf_bands.h"
#include "modules/decoding/hrtf_processing.h"
#include "spatial/beams.h"
#include "spatial/rotation.h"
#include "spatial/sh_rotation.h"
#include "spatial/spherical_harmonics.h"

namespace {

constexpr int kFrameSamples = 128;
constexpr int kHop = 128;
constexpr int kBands = 133;
constexpr int kMaxChannels = 64;
constexpr int kMaxOrder = 7;
constexpr int kEars = 2;
constexpr int kDelaySamples = 1536;
constexpr int kBandStride = kEars * kMaxChannels;  // c32 per band of the decoder arrays
constexpr float kDegToRad = 3.1415927f / 180.0f;
constexpr double kWaveNumberPerHz = 0.018318324510727655;  // 2 pi / 343 m/s
constexpr double kHeadRadiusM = 0.085;
constexpr int kTruncationTargetOrder = 42;
constexpr float kTruncationLimitDb = 9.0f;
constexpr int kLoudnessDirs = 480;
constexpr float kLoudnessMeanScale = 1.566416e-5f;  // 1 / (480 x 133)
constexpr float kLoudnessEps = 2.23e-6f;
constexpr double kLoudnessTarget = 0.543876542315716;

std::size_t idx(int a, int b) {
    return static_cast<std::size_t>(a) * b;
}

void zero_outputs(float* const* out, int n, int len) {
    for (int j = 0; j < n; ++j) std::fill_n(out[j], len, 0.0f);
}

}  // namespace

struct ambi_bin_state {
    int sampleRate = 0;
    std::vector<float> shFrame = std::vector<float>(idx(kMaxChannels, kFrameSamples));
    std::vector<float> outFrame = std::vector<float>(idx(kEars, kFrameSamples));
    BandBuffer bandIn{kBands, kMaxChannels, 1};
    BandBuffer bandOut{kBands, kEars, 1};
    std::array<const float*, kMaxChannels> inPtrs{};
    std::array<float*, kEars> outPtrs{};
    tfbank* filterbank = nullptr;
    std::array<float, kBands> bandFreqs{};
    std::array<float, kBands> bWeights{};
    InitStatus status;

    // Build data: the decoders per band, ear 0 then ear 1, rows of 64 (columns beyond nSH zero), and the
    // HRTF set they were designed from.
    std::vector<c32> decoder = std::vector<c32>(idx(kBands, kBandStride));
    std::vector<c32> rotatedDecoder = std::vector<c32>(idx(kBands, kBandStride));
    // The rotation works on the decoders transposed, [channel][band x ear], so that each degree's block of
    // the rotation meets all 266 rows of a channel in one wide real product.
    std::vector<c32> decoderByChannel = std::vector<c32>(idx(kMaxChannels, kBands* kEars));
    std::vector<c32> rotatedByChannel = std::vector<c32>(idx(kMaxChannels, kBands* kEars));
    std::vector<float> rotation = std::vector<float>(idx(kMaxChannels, kMaxChannels));  // [nSH][nSH]
    std::string hrirPath;
    bool hasHrirPath = false;
    int hrirCount = 0, hrirLen = 0, hrirFs = 0;
    std::vector<float> itds;
    std::vector<c32> hrtfs;      // [133][2][N], pre-processed
    std::vector<float> weights;  // [N]

    int orderRequested = 1;
    int nSH = 4;
    std::atomic<int> rotationRecompute{1};
    int hrirReload = 1;
    int orderInUse = 1;
    int maxRe = 1;
    int diffuseMatching = 0;
    int truncationEq = 1;
    int loudnessNormalisation = 0;
    int method = BINAURAL_METHOD_MAGLS;
    int useBuiltinHrirs = 1;
    int preprocessing = HRTF_PREP_DIFFUSE_EQ;
    AmbiFormatSetting format;

    // Rotation: written by the host's thread, read by the frames.
    std::atomic<int> rotationEnabled{0};
    std::atomic<float> yaw{0.0f}, roll{0.0f}, pitch{0.0f};  // degrees as set; a flip negates the angle used
    std::atomic<int> flipYaw{0}, flipPitch{0}, flipRoll{0};
    std::atomic<int> rpyOrder{0};

    ~ambi_bin_state() { tfbank_destroy(&filterbank); }
};

namespace {

void request_rebuild(ambi_bin_state* h) {
    h->status.Set(INIT_STATUS_NEEDS_INIT);
}

template <typename T>
void store_and_rebuild(ambi_bin_state* h, T& field, T value) {
    if (field == value) return;
    field = value;
    request_rebuild(h);
}

// The angles are kept in degrees as set, so that a getter returns exactly what was set and a host that sets
// the same angle again causes no recompute; the radians of the rotation carry the flip's sign.
void set_angle(ambi_bin_state* h, std::atomic<float>& angle, float degrees) {
    if (!std::isfinite(degrees)) return;
    angle.store(degrees);
    h->rotationRecompute.store(1);
}

void set_flip(ambi_bin_state* h, std::atomic<int>& flip, int on) {
    const int f = on != 0;
    if (flip.exchange(f) == f) return;
    h->rotationRecompute.store(1);
}

float radians(const std::atomic<float>& angle, const std::atomic<int>& flip) {
    const float rad = angle.load() * kDegToRad;
    return flip.load() ? -rad : rad;
}

void update_band_centres(ambi_bin_state* h) {
    tfbank_band_centre_freqs(h->filterbank, static_cast<float>(h->sampleRate), kBands, h->bandFreqs.data());
    ambi_bin_b_weighting(h->bWeights.data(), h->bandFreqs.data(), kBands);
}

void load_hrirs(ambi_bin_state* h) {
    h->status.Progress("Preparing HRIRs", 0.15f);
    h->useBuiltinHrirs = 1;
    const HrtfBands& set = builtin_hrtf_bands();  // ITDs, band HRTFs and Voronoi weights, shared
    h->hrirCount = set.count;
    h->hrirLen = set.len;
    h->hrirFs = set.fs;
    h->status.Progress("Preparing HRIRs", 0.3f);
    h->itds = set.itds;
    h->status.Progress("Preparing HRIRs", 0.4f);
    h->hrtfs = set.hrtfs;
    h->status.Progress("Preparing HRIRs", 0.6f);
    h->weights = set.weights;
    h->status.Progress("Preparing HRIRs", 0.75f);
    const int mode = h->preprocessing;
    hrtf_preprocess(h->hrirCount, h->itds.data(), h->bandFreqs.data(), kBands, h->weights.data(),
                    mode == HRTF_PREP_DIFFUSE_EQ || mode == HRTF_PREP_BOTH,
                    mode == HRTF_PREP_ITD_PHASE || mode == HRTF_PREP_BOTH, h->hrtfs.data());
    h->hrirReload = 0;
}

/// Per-degree weights of the truncation equalisation: max-rE ones in the degree-wise form when asked.
std::vector<float> truncation_weights(int N, bool maxRe) {
    std::vector<float> w(N + 1, 1.0f);
    if (!maxRe) return w;
    beam_max_re_weights(N, w.data());
    for (int n = 0; n <= N; ++n) w[n] /= std::sqrt(static_cast<float>(2 * n + 1) / 12.566371f);
    const float w0 = w[0];
    for (float& x : w) x /= w0;
    return w;
}

void apply_truncation_eq(const ambi_bin_state& h, int N, std::vector<c32>& D) {
    std::array<double, kBands> kr{};
    for (int b = 0; b < kBands; ++b) kr[b] = static_cast<double>(h.bandFreqs[b]) * kWaveNumberPerHz * kHeadRadiusM;
    const std::vector<float> w = truncation_weights(N, h.maxRe != 0);
    std::array<float, kBands> gains{};
    design_truncation_eq(w.data(), N, kTruncationTargetOrder, kr.data(), kBands, kTruncationLimitDb, gains.data());
    const int nSH = sh_count(N);
    for (int b = 0; b < kBands; ++b)
        for (int k = 0; k < kEars * nSH; ++k) D[idx(b, kEars * nSH) + k] *= gains[b];
}

/// One gain for all bands that gives the decoder a B-weighted mean power set by the library's level.
void normalise_loudness(ambi_bin_state& h, int N) {
    const int nSH = sh_count(N);
    std::vector<float> dirs(idx(kLoudnessDirs, 2)), Y(idx(nSH, kLoudnessDirs));
    for (int d = 0; d < kLoudnessDirs; ++d) {
        dirs[2 * d] = tdesign480_dirs_deg[d][0] * kDegToRad;
        dirs[2 * d + 1] = std::numbers::pi_v<float> / 2.0f - tdesign480_dirs_deg[d][1] * kDegToRad;
    }
    sh_real_orthonormal(N, dirs.data(), kLoudnessDirs, Y.data());
    const std::vector<c32> Yc(Y.begin(), Y.end());
    std::vector<c32> E(idx(kEars, kLoudnessDirs));
    float sum = 0.0f;
    for (int b = 0; b < kBands; ++b) {
        mat_mul_c32(mat_op::none, mat_op::none, kEars, kLoudnessDirs, nSH, 1.0f, h.decoder.data() + idx(b, kBandStride),
                    kMaxChannels, Yc.data(), kLoudnessDirs, 0.0f, E.data(), kLoudnessDirs);
        float p = 0.0f;
        for (const c32& e : E) p += std::norm(e);
        sum += p * h.bWeights[b];
    }
    const float mean = sum * kLoudnessMeanScale + kLoudnessEps;
    const auto g = static_cast<float>((1.0 / std::sqrt(4.0 * std::numbers::pi)) * kLoudnessTarget /
                                      std::sqrt(static_cast<double>(mean)));
    for (c32& x : h.decoder) x *= g;
}

/// rotatedDecoder = decoder x M, degree block by degree block since M is block diagonal: transposed,
/// (decoder M)^T = M^T decoder^T, one real product per degree over the interleaved complex rows.
void rotate_decoders(ambi_bin_state& h, int N) {
    constexpr int kRows = kBands * kEars;
    constexpr int kRealCols = 2 * kRows;
    const int nSH = sh_count(N);
    float R3[3][3];
    rot_ypr_to_matrix(radians(h.yaw, h.flipYaw), radians(h.pitch, h.flipPitch), radians(h.roll, h.flipRoll),
                      h.rpyOrder.load(), R3);
    rot_sh_matrix(R3, h.rotation.data(), N);
    const auto* in = reinterpret_cast<const float*>(h.decoderByChannel.data());
    auto* out = reinterpret_cast<float*>(h.rotatedByChannel.data());
    for (int n = 0; n <= N; ++n) {
        const int first = n * n, width = 2 * n + 1;
        mat_mul_f32(mat_op::transpose, mat_op::none, width, kRealCols, width, 1.0f,
                    h.rotation.data() + idx(first, nSH) + first, nSH, in + idx(first, kRealCols), kRealCols, 0.0f,
                    out + idx(first, kRealCols), kRealCols);
    }
    mat_transpose_c32(nSH, kRows, h.rotatedByChannel.data(), kRows, h.rotatedDecoder.data(), kMaxChannels);
}

void decode_bands(ambi_bin_state& h, const c32* decoders, int nSH) {
    const c32* x0 = h.bandIn.data();
    c32* y = h.bandOut.data();
    for (int b = 0; b < kBands; ++b) {
        const float* x = reinterpret_cast<const float*>(x0 + idx(b, kMaxChannels));
        for (int e = 0; e < kEars; ++e) {
            const float* d = reinterpret_cast<const float*>(decoders + idx(b, kBandStride) + idx(e, kMaxChannels));
            float re = 0.0f, im = 0.0f;
            for (int q = 0; q < 2 * nSH; q += 2) {
                re += d[q] * x[q] - d[q + 1] * x[q + 1];
                im += d[q] * x[q + 1] + d[q + 1] * x[q];
            }
            y[b * kEars + e] = c32(re, im);
        }
    }
}

}  // namespace

void ambi_bin_alloc(ambi_bin_state** h) {
    *h = new ambi_bin_state();
}

void ambi_bin_release(ambi_bin_state** h) {
    if (!*h) return;
    (*h)->status.WaitUntilQuiet();
    delete *h;
    *h = nullptr;
}

void ambi_bin_set_sample_rate(ambi_bin_state* h, int rate) {
    if (rate != h->sampleRate) {
        h->sampleRate = rate;
        h->hrirReload = 1;
        request_rebuild(h);
    }
    update_band_centres(h);
    h->rotationRecompute.store(1);
}

void ambi_bin_reset_filterbank(ambi_bin_state* h) {
    if (h->filterbank) tfbank_clear(h->filterbank);
}

void ambi_bin_set_init_status(ambi_bin_state* h, int status) {
    h->status.Set(status);
}

void ambi_bin_rebuild(ambi_bin_state* h) {
    if (!h->status.BeginRebuild()) return;
    const RebuildScope scope(h->status);
    h->status.Progress("Preparing HRIRs", 0.0f);

    const int N = h->orderRequested;
    const int nSH = sh_count(N);
    if (!h->filterbank) {
        tfbank_create(&h->filterbank, nSH, kEars, kHop, 0, 1, TFBANK_LAYOUT_BAND_CH_TIME);
    } else if (nSH != h->nSH) {
        tfbank_set_channels(h->filterbank, nSH, kEars);
        tfbank_clear(h->filterbank);
    }
    h->nSH = nSH;
    update_band_centres(h);
    if (h->hrirReload) load_hrirs(h);

    h->status.Progress("Computing Decoder", 0.95f);
    const int method =
        h->method < BINAURAL_METHOD_LS || h->method > BINAURAL_METHOD_MAGLS ? BINAURAL_METHOD_LS : h->method;
    std::vector<c32> D(idx(kBands, kEars * nSH));
    design_binaural_decoder(h->hrtfs.data(), &builtin_hrir_dirs[0][0], h->hrirCount, kBands, method, N,
                            h->bandFreqs.data(), h->itds.data(), h->weights.data(), h->diffuseMatching, h->maxRe,
                            D.data());
    if (h->truncationEq && h->method == BINAURAL_METHOD_LS && h->preprocessing != HRTF_PREP_ITD_PHASE &&
        h->preprocessing != HRTF_PREP_BOTH)
        apply_truncation_eq(*h, N, D);

    std::fill(h->decoder.begin(), h->decoder.end(), c32{});
    for (int r = 0; r < kBands * kEars; ++r)
        std::copy_n(D.data() + idx(r, nSH), nSH, h->decoder.data() + idx(r, kMaxChannels));
    h->orderInUse = N;
    h->rotationRecompute.store(1);
    if (h->loudnessNormalisation) normalise_loudness(*h, N);
    mat_transpose_c32(kBands * kEars, nSH, h->decoder.data(), kMaxChannels, h->decoderByChannel.data(), kBands * kEars);
    std::fill(h->rotatedDecoder.begin(), h->rotatedDecoder.end(), c32{});
    h->status.FinishRebuild();
}

void ambi_bin_process_frame(ambi_bin_state* h, const float* const* in, float* const* out, int nIn, int nOut,
                            int nSamples) {
    if (nSamples != kFrameSamples || !h->status.BeginFrame()) {
        zero_outputs(out, nOut, nSamples);
        return;
    }
    const int N = h->orderInUse;
    const int nSH = sh_count(N);
    const int nCopy = std::min(nIn, nSH);
    for (int q = 0; q < nSH; ++q) {
        float* row = h->shFrame.data() + idx(q, kFrameSamples);
        if (q < nCopy)
            std::copy_n(in[q], kFrameSamples, row);
        else
            std::fill_n(row, kFrameSamples, 0.0f);
        h->inPtrs[q] = row;
    }
    h->format.to_acn_n3d(h->shFrame.data(), N, kFrameSamples);
    tfbank_forward_strided(h->filterbank, h->inPtrs.data(), kFrameSamples, kMaxChannels, 1, h->bandIn.tables());

    const bool rotate = h->rotationEnabled.load() != 0;
    // The flag is taken before the angles are read, so an angle set meanwhile marks the next frame.
    if (rotate && N >= 1 && h->rotationRecompute.exchange(0)) rotate_decoders(*h, N);
    decode_bands(*h, rotate ? h->rotatedDecoder.data() : h->decoder.data(), nSH);

    for (int e = 0; e < kEars; ++e) h->outPtrs[e] = h->outFrame.data() + idx(e, kFrameSamples);
    tfbank_inverse_strided(h->filterbank, h->bandOut.tables(), kFrameSamples, kEars, 1, h->outPtrs.data());
    const int nLive = std::min(kEars, nOut);
    for (int e = 0; e < nLive; ++e) std::copy_n(h->outPtrs[e], kFrameSamples, out[e]);
    zero_outputs(out + nLive, nOut - nLive, kFrameSamples);
    h->status.EndFrame();
}

void ambi_bin_b_weighting(float* out, const float* freqs, int n) {
    if (n == 0 || !out || !freqs) return;
    // omega^6 reaches 1e30 at 20 kHz: in single precision the numerator overflows, so the response is
    // formed in double precision.
    constexpr double k = 3.5834353e19, twoPi = 6.2831855;
    const double w1 = twoPi * 20.598997, w2 = twoPi * 158.48932, w3 = twoPi * 12194.217;
    for (int i = 0; i < n; ++i) {
        const double w = twoPi * freqs[i], w_2 = w * w;
        const double a = w_2 + w1 * w1, c = w_2 + w3 * w3;
        out[i] = static_cast<float>(k * w_2 * w_2 * w_2 / (a * a * c * c * (w_2 + w2 * w2)));
    }
}

void ambi_bin_set_input_order(ambi_bin_state* h, int order) {
    const int o = std::clamp(order, 1, kMaxOrder);
    // The last order set holds, even when an earlier one is still waiting for its rebuild.
    if (o != h->orderRequested || o != h->orderInUse) {
        h->orderRequested = o;
        request_rebuild(h);
    }
    h->format.follow_order(h->orderRequested == 1);
}

void ambi_bin_set_dec_method(ambi_bin_state* h, int method) {
    h->method = method;
    request_rebuild(h);
}
void ambi_bin_set_max_re(ambi_bin_state* h, int on) {
    store_and_rebuild(h, h->maxRe, on);
}
void ambi_bin_set_diffuse_matching(ambi_bin_state* h, int on) {
    store_and_rebuild(h, h->diffuseMatching, on);
}
void ambi_bin_set_truncation_eq(ambi_bin_state* h, int on) {
    store_and_rebuild(h, h->truncationEq, on);
}
void ambi_bin_set_loudness_normalisation(ambi_bin_state* h, int on) {
    store_and_rebuild(h, h->loudnessNormalisation, on);
}

void ambi_bin_set_hrir_preprocessing(ambi_bin_state* h, int mode) {
    if (mode == h->preprocessing) return;
    h->preprocessing = mode;
    h->hrirReload = 1;
    request_rebuild(h);
}

void ambi_bin_set_use_builtin_hrirs(ambi_bin_state* h, int on) {
    if (h->useBuiltinHrirs != 0 || on == 0) return;
    h->useBuiltinHrirs = on;
    h->hrirReload = 1;
    request_rebuild(h);
}

void ambi_bin_set_hrir_path(ambi_bin_state* h, const char* path) {
    h->hrirPath = path ? path : "";
    h->hasHrirPath = path != nullptr;
    h->useBuiltinHrirs = 0;
    h->hrirReload = 1;
    request_rebuild(h);
}

void ambi_bin_request_hrir_reload(ambi_bin_state* h) {
    h->hrirReload = 1;
    request_rebuild(h);
}

void ambi_bin_set_ch_order(ambi_bin_state* h, int code) {
    h->format.set_channel_order(code, h->orderRequested == 1);
}
void ambi_bin_set_norm(ambi_bin_state* h, int code) {
    h->format.set_normalisation(code, h->orderRequested == 1);
}

void ambi_bin_set_enable_rotation(ambi_bin_state* h, int on) {
    h->rotationEnabled.store(on);
}
void ambi_bin_set_yaw(ambi_bin_state* h, float degrees) {
    set_angle(h, h->yaw, degrees);
}
void ambi_bin_set_pitch(ambi_bin_state* h, float degrees) {
    set_angle(h, h->pitch, degrees);
}
void ambi_bin_set_roll(ambi_bin_state* h, float degrees) {
    set_angle(h, h->roll, degrees);
}
void ambi_bin_set_flip_yaw(ambi_bin_state* h, int on) {
    set_flip(h, h->flipYaw, on);
}
void ambi_bin_set_flip_pitch(ambi_bin_state* h, int on) {
    set_flip(h, h->flipPitch, on);
}
void ambi_bin_set_flip_roll(ambi_bin_state* h, int on) {
    set_flip(h, h->flipRoll, on);
}
void ambi_bin_set_rpy_order(ambi_bin_state* h, int on) {
    h->rpyOrder.store(on);
    h->rotationRecompute.store(1);
}

int ambi_bin_get_frame_size() {
    return kFrameSamples;
}
int ambi_bin_get_init_status(const ambi_bin_state* h) {
    return h->status.Get();
}
float ambi_bin_get_progress_fraction(const ambi_bin_state* h) {
    return h->status.GetProgress();
}
void ambi_bin_get_progress_text(const ambi_bin_state* h, char* out) {
    h->status.CopyProgressText(out);
}
int ambi_bin_get_use_builtin_hrirs(const ambi_bin_state* h) {
    return h->useBuiltinHrirs;
}
int ambi_bin_get_input_order(const ambi_bin_state* h) {
    return h->orderRequested;
}
int ambi_bin_get_dec_method(const ambi_bin_state* h) {
    return h->method;
}
int ambi_bin_get_ch_order(const ambi_bin_state* h) {
    return h->format.channel_order();
}
int ambi_bin_get_norm(const ambi_bin_state* h) {
    return h->format.normalisation();
}
int ambi_bin_get_max_re(const ambi_bin_state* h) {
    return h->maxRe;
}
int ambi_bin_get_diffuse_matching(const ambi_bin_state* h) {
    return h->diffuseMatching;
}
int ambi_bin_get_truncation_eq(const ambi_bin_state* h) {
    return h->truncationEq;
}
int ambi_bin_get_loudness_normalisation(const ambi_bin_state* h) {
    return h->loudnessNormalisation;
}
int ambi_bin_get_hrir_preprocessing(const ambi_bin_state* h) {
    return h->preprocessing;
}
int ambi_bin_get_enable_rotation(const ambi_bin_state* h) {
    return h->rotationEnabled.load();
}
int ambi_bin_get_flip_yaw(const ambi_bin_state* h) {
    return h->flipYaw.load();
}
int ambi_bin_get_flip_pitch(const ambi_bin_state* h) {
    return h->flipPitch.load();
}
int ambi_bin_get_flip_roll(const ambi_bin_state* h) {
    return h->flipRoll.load();
}
int ambi_bin_get_rpy_order(const ambi_bin_state* h) {
    return h->rpyOrder.load();
}
const char* ambi_bin_get_hrir_path(const ambi_bin_state* h) {
    return h->hasHrirPath ? h->hrirPath.c_str() : "no_file";
}
int ambi_bin_get_num_ears() {
    return kEars;
}
int ambi_bin_get_num_sh(const ambi_bin_state* h) {
    return h->nSH;
}
float ambi_bin_get_yaw(const ambi_bin_state* h) {
    return h->yaw.load();
}
float ambi_bin_get_pitch(const ambi_bin_state* h) {
    return h->pitch.load();
}
float ambi_bin_get_roll(const ambi_bin_state* h) {
    return h->roll.load();
}
int ambi_bin_get_num_hrir_dirs(const ambi_bin_state* h) {
    return h->hrirCount;
}
int ambi_bin_get_hrir_length(const ambi_bin_state* h) {
    return h->hrirLen;
}
int ambi_bin_get_hrir_fs(const ambi_bin_state* h) {
    return h->hrirFs;
}
int ambi_bin_get_sample_rate(const ambi_bin_state* h) {
    return h->sampleRate;
}
int ambi_bin_get_processing_delay() {
    return kDelaySamples;
}

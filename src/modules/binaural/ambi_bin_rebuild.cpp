// The binaural decoder's rebuild: the filterbank for the order, the built-in HRTFs pre-processed as asked,
// the decoders of the chosen design, and the module's own corrections on top: truncation equalisation of
// the least-squares decoder and loudness normalisation.

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "core/matmul.h"
#include "core/tfbank.h"
#include "data/builtin_hrirs.h"
#include "data/direction_grids.h"
#include "modules/binaural/ambi_bin_internal.h"
#include "modules/binaural/binaural_corrections.h"
#include "modules/common/hrtf_bands.h"
#include "modules/decoding/hrtf_processing.h"
#include "spatial/beams.h"
#include "spatial/spherical_harmonics.h"

using namespace binaural;

namespace {

constexpr double kWaveNumberPerHz = 0.018318324510727655;  // 2 pi / 343 m/s
constexpr double kHeadRadiusM = 0.085;
constexpr int kTruncationTargetOrder = 42;
constexpr float kTruncationLimitDb = 9.0f;
constexpr int kLoudnessDirs = 480;
constexpr float kLoudnessMeanScale = 1.566416e-5f;  // 1 / (480 x 133)
constexpr float kLoudnessEps = 2.23e-6f;
constexpr double kLoudnessTarget = 0.543876542315716;

void load_hrirs(ambi_bin_state* h) {
    h->status.Progress("Preparing HRIRs", 0.15f);
    h->useBuiltinHrirs = 1;
    // ITDs, band HRTFs and Voronoi weights of the built-in set at the host rate, shared
    const std::shared_ptr<const HrtfBands> shared = builtin_hrtf_bands_at(h->sampleRate);
    const HrtfBands& set = *shared;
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

void prepare_filterbank(ambi_bin_state* h, int nSH) {
    if (!h->filterbank) {
        h->filterbank = tfbank_make(nSH, kEars, kHop, 0, 1, TFBANK_LAYOUT_TIME_CH_BAND);
    } else if (nSH != h->nSH) {
        tfbank_set_channels(h->filterbank.get(), nSH, kEars);
        tfbank_clear(h->filterbank.get());
    }
    h->nSH = nSH;
    tfbank_synthesis_rows(h->filterbank.get(), h->outRe.data(), h->outIm.data());
    ambi_bin_update_band_centres(h);
}

/// D [133][2][nSH] of the stored design, with the truncation equalisation that only the least-squares
/// decoder of HRTFs with their measured phase takes.
std::vector<c32> design(const ambi_bin_state& h, int N) {
    const int method =
        h.method < BINAURAL_METHOD_LS || h.method > BINAURAL_METHOD_MAGLS ? BINAURAL_METHOD_LS : h.method;
    std::vector<c32> D(idx(kBands, kEars * sh_count(N)));
    design_binaural_decoder(h.hrtfs.data(), &builtin_hrir_dirs[0][0], h.hrirCount, kBands, method, N,
                            h.bandFreqs.data(), h.itds.data(), h.weights.data(), h.diffuseMatching, h.maxRe, D.data());
    if (h.truncationEq && h.method == BINAURAL_METHOD_LS && h.preprocessing != HRTF_PREP_ITD_PHASE &&
        h.preprocessing != HRTF_PREP_BOTH)
        apply_truncation_eq(h, N, D);
    return D;
}

/// The decoders into their rows of 64, the columns beyond nSH zero.
void store_decoders(ambi_bin_state* h, const std::vector<c32>& D, int nSH) {
    std::fill(h->decoder.begin(), h->decoder.end(), c32{});
    for (int r = 0; r < kBands * kEars; ++r)
        std::copy_n(D.data() + idx(r, nSH), nSH, h->decoder.data() + idx(r, kMaxChannels));
}

/// The decoders by channel for the fold and the rotation, [nSH][band][ear][real, imaginary part].
void store_by_channel(ambi_bin_state* h, int nSH) {
    for (int r = 0; r < kBands * kEars; ++r) {
        const c32* from = h->decoder.data() + idx(r, kMaxChannels);
        for (int q = 0; q < nSH; ++q) {
            h->decoderByChannel[idx(q, kDecoderRows) + 2 * r] = from[q].real();
            h->decoderByChannel[idx(q, kDecoderRows) + 2 * r + 1] = from[q].imag();
        }
    }
}

}  // namespace

void ambi_bin_rebuild(ambi_bin_state* h) {
    if (!h->status.BeginRebuild()) return;
    const RebuildScope scope(h->status);
    h->status.Progress("Preparing HRIRs", 0.0f);

    const int N = h->orderRequested;
    const int nSH = sh_count(N);
    prepare_filterbank(h, nSH);
    if (h->hrirReload) load_hrirs(h);

    h->status.Progress("Computing Decoder", 0.95f);
    store_decoders(h, design(*h, N), nSH);
    h->orderInUse = N;
    h->rotationRecompute.store(1);
    if (h->loudnessNormalisation) normalise_loudness(*h, N);
    store_by_channel(h, nSH);
    h->fold.invalidate();
    h->status.FinishRebuild();
}

// The binaural decoder's frame: the analysis of the host's channels, the decoders (rotated first when the
// head has turned since the last frame, and with the input's conversion to ACN/N3D folded in) applied band
// by band, and the synthesis of the two ears.

#include <algorithm>

#include "core/matmul.h"
#include "core/tfbank.h"
#include "core/vector_ops.h"
#include "modules/binaural/ambi_bin_internal.h"
#include "modules/common/frame_gather.h"
#include "modules/common/input_format_fold.h"
#include "spatial/rotation.h"
#include "spatial/sh_rotation.h"
#include "spatial/spherical_harmonics.h"

using namespace binaural;

namespace {

void zero_outputs(float* const* out, int n, int len) {
    for (int j = 0; j < n; ++j) std::fill_n(out[j], len, 0.0f);
}

float radians(const std::atomic<float>& angle, const std::atomic<int>& flip) {
    const float rad = angle.load() * kDegToRad;
    return flip.load() ? -rad : rad;
}

/// The unrotated decoders for the input format, D C, and a mark for the rotated ones.
void fold_input_format(ambi_bin_state& h, int N) {
    h.fold.update(h.format, N);
    const int nSH = sh_count(N);
    apply_by_degree(h.fold.matrix(), nSH, N, h.decoderByChannel.data(), kDecoderRows, h.byChannel.data());
    mat_transpose_f32(nSH, kDecoderRows, h.byChannel.data(), kDecoderRows, h.foldedRows.data(), nSH);
    h.rotationRecompute.store(1);
}

/// The rotated decoders D M C: since M and C are block diagonal, one wide real product per degree over the
/// decoders by channel, (D M C)^T = (M C)^T D^T, whose result then turns into rows, as the fold's does.
void rotate_decoders(ambi_bin_state& h, int N) {
    const int nSH = sh_count(N);
    float R3[3][3];
    rot_ypr_to_matrix(radians(h.yaw, h.flipYaw), radians(h.pitch, h.flipPitch), radians(h.roll, h.flipRoll),
                      h.rpyOrder.load(), R3);
    rot_sh_matrix(R3, h.rotation.data(), N);
    for (int n = 0; n <= N; ++n) {
        const int first = n * n, width = 2 * n + 1;
        const std::size_t block = idx(first, nSH) + first;
        mat_mul_f32(mat_op::none, mat_op::none, width, width, width, 1.0f, h.rotation.data() + block, nSH,
                    h.fold.matrix() + block, nSH, 0.0f, h.rotationFolded.data() + block, nSH);
    }
    apply_by_degree(h.rotationFolded.data(), nSH, N, h.decoderByChannel.data(), kDecoderRows, h.byChannel.data());
    mat_transpose_f32(nSH, kDecoderRows, h.byChannel.data(), kDecoderRows, h.rotatedRows.data(), nSH);
}

}  // namespace

void ambi_bin_process_frame(ambi_bin_state* h, const float* const* in, float* const* out, int nIn, int nOut,
                            int nSamples) {
    if (nSamples != kFrameSamples || !h->status.BeginFrame()) {
        zero_outputs(out, nOut, nSamples);
        return;
    }
    const int N = h->orderInUse;
    const int nSH = sh_count(N);
    point_frame_rows(in, nIn, nSH, h->zeros.data(), h->inPtrs.data());
    tfbank_forward_rows(h->filterbank.get(), h->inPtrs.data(), h->inRe.data(), h->inIm.data());

    if (!h->fold.matches(h->format, N)) fold_input_format(*h, N);
    const bool rotate = h->rotationEnabled.load() != 0;
    // The flag is taken before the angles are read, so an angle set meanwhile marks the next frame.
    if (rotate && N >= 1 && h->rotationRecompute.exchange(0)) rotate_decoders(*h, N);
    // Both ears' band values, y_e(b) = sum_q D_e(b)[q] x_q(b), into the ears' synthesis rows.
    vec_row_dots_c32(kBands, nSH, kEars, h->inRe.data(), h->inIm.data(),
                     rotate ? h->rotatedRows.data() : h->foldedRows.data(), nSH, h->outRe.data(), h->outIm.data());

    // The synthesis writes the caller's frame itself when it has both ears.
    const bool direct = nOut >= kEars;
    for (int e = 0; e < kEars; ++e) h->outPtrs[e] = direct ? out[e] : h->outFrame.data() + idx(e, kFrameSamples);
    tfbank_inverse_rows(h->filterbank.get(), h->outPtrs.data());
    if (!direct)
        for (int e = 0; e < nOut; ++e) std::copy_n(h->outPtrs[e], kFrameSamples, out[e]);
    if (nOut > kEars) zero_outputs(out + kEars, nOut - kEars, kFrameSamples);
    h->status.EndFrame();
}

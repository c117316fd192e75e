#pragma once

// The binaural decoder's state, shared by its settings, its rebuild and its frame processing. Not for other
// modules.

#include <array>
#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "core/complex.h"
#include "core/tfbank.h"
#include "modules/binaural/ambi_bin.h"
#include "modules/common/ambi_format_setting.h"
#include "modules/common/init_status.h"
#include "modules/common/input_format_fold.h"

namespace binaural {

inline constexpr int kFrameSamples = 128;
inline constexpr int kHop = 128;
inline constexpr int kBands = 133;
inline constexpr int kMaxChannels = 64;
inline constexpr int kMaxOrder = 7;
inline constexpr int kEars = 2;
inline constexpr int kDelaySamples = 1536;
inline constexpr int kBandStride = kEars * kMaxChannels;  // c32 per band of the decoder array
inline constexpr int kDecoderRows = kBands * kEars * 2;   // rows of the decoders by row, real and imaginary
inline constexpr float kDegToRad = 3.1415927f / 180.0f;

inline std::size_t idx(int a, int b) {
    return static_cast<std::size_t>(a) * b;
}

}  // namespace binaural

struct ambi_bin_state {
    int sampleRate = 0;
    std::array<float, binaural::kFrameSamples> zeros{};  // the frame of an input channel that the host lacks
    std::vector<float> outFrame = std::vector<float>(binaural::idx(binaural::kEars, binaural::kFrameSamples));
    // The filterbank's band rows, a band of every channel in each (tfbank_forward_rows): the frame's
    // analysis, and the ears' synthesis rows, set with the filterbank.
    std::array<const float*, binaural::kBands> inRe{}, inIm{};
    std::array<float*, binaural::kBands> outRe{}, outIm{};
    std::array<const float*, binaural::kMaxChannels> inPtrs{};
    std::array<float*, binaural::kEars> outPtrs{};
    TfbankPtr filterbank;
    std::array<float, binaural::kBands> bandFreqs{};
    std::array<float, binaural::kBands> bWeights{};
    InitStatus status;

    // Build data: the decoders per band, ear 0 then ear 1, rows of 64 (columns beyond nSH zero), and the
    // HRTF set they were designed from.
    std::vector<c32> decoder = std::vector<c32>(binaural::idx(binaural::kBands, binaural::kBandStride));
    // The frames use the decoders by row, [band][ear][real, imaginary part][nSH] with rows of nSH, the layout
    // of the band rows that they weight, so that each band and ear is one complex dot product along a row.
    // They decode the host's channels as they come, so the input format's conversion is folded into the
    // decoders they apply: foldedRows, or rotatedRows while the head turns.
    std::vector<float> foldedRows = std::vector<float>(2 * decoder.size());
    std::vector<float> rotatedRows = std::vector<float>(foldedRows.size());
    // The fold and the rotation start from the decoders by channel, [nSH][532], the transpose of the rows,
    // where each degree's block meets the 532 values of a channel in one wide real product; byChannel holds
    // the result until it turns into rows.
    std::vector<float> decoderByChannel = std::vector<float>(foldedRows.size());
    std::vector<float> byChannel = std::vector<float>(foldedRows.size());
    InputFormatFold fold;
    // The SH rotation of the order in use, and the same with the input conversion after it, [nSH][nSH].
    std::vector<float> rotation = std::vector<float>(binaural::idx(binaural::kMaxChannels, binaural::kMaxChannels));
    std::vector<float> rotationFolded = std::vector<float>(rotation.size());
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
};

/// Band centres at the stored rate and their B-weights.
void ambi_bin_update_band_centres(ambi_bin_state* h);

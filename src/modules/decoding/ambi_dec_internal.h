#pragma once

// The spectral decoder's state, shared by its set-up, rebuild and binaural parts. Not for other modules.

#include <array>
#include <string>
#include <vector>

#include "core/complex.h"
#include "core/tfbank.h"
#include "modules/common/ambi_format_setting.h"
#include "modules/common/hrtf_bands.h"
#include "modules/common/init_status.h"
#include "modules/common/input_format_fold.h"

namespace spectral {

inline constexpr int kFrameSamples = 128;
inline constexpr int kHop = 128;
inline constexpr int kBands = 133;
inline constexpr int kMaxChannels = 64;  // SH channels and loudspeakers
inline constexpr int kMaxOrder = 7;
inline constexpr int kRanges = 2;
inline constexpr int kDelaySamples = 1536;
inline constexpr float kDefaultTransitionHz = 800.0f;
inline constexpr float kMinTransitionHz = 500.0f;
inline constexpr float kMaxTransitionHz = 2000.0f;

/// Per range and order: the decoder and its max-rE weighted form, real [L][(o+1)^2] and stored by channel,
/// [(o+1)^2][L], as a frame applies them to the complex band values; the same with the input format's
/// conversion folded in, which the frames apply to the host's channels; and the four normalisation factors
/// (amplitude, energy, amplitude max-rE, energy max-rE).
struct RangeDecoders {
    std::array<std::vector<float>, kMaxOrder + 1> plain;
    std::array<std::vector<float>, kMaxOrder + 1> maxRe;
    std::array<std::vector<float>, kMaxOrder + 1> foldedPlain;
    std::array<std::vector<float>, kMaxOrder + 1> foldedMaxRe;
    std::array<std::array<float, 4>, kMaxOrder + 1> factors{};
};

}  // namespace spectral

struct ambi_dec_state {
    ambi_dec_state();

    // Frames and band rows, sized for the largest configuration at creation. A band row holds the band of
    // every channel, one in each lane (tfbank_forward_rows).
    std::array<float, spectral::kFrameSamples> zeros{};  // an input channel that the host lacks
    std::vector<float> outFrame;                         // [64][128]
    std::array<const float*, spectral::kMaxChannels> inPtrs{};
    std::array<float*, spectral::kMaxChannels> outPtrs{};
    std::array<const float*, spectral::kBands> inRe{}, inIm{};  // the frame's analysis
    std::array<float*, spectral::kBands> outRe{}, outIm{};      // the synthesis rows, set with the filterbank
    std::vector<float> speakerBands;                            // binaural: [re, im][133][64] loudspeaker bands
    std::array<float*, spectral::kBands> speakerRe{}, speakerIm{};

    TfbankPtr filterbank;
    int sampleRate = 48000;
    std::array<float, spectral::kBands> bandFreqs{};
    InitStatus status;

    std::array<spectral::RangeDecoders, spectral::kRanges> decoders;
    InputFormatFold fold;  // the conversion folded into the decoders
    int dimensionality = 3;
    int requestedCount = 24;
    int binauraliseRequested = 0;
    int masterOrderRequested = 1;
    int hrirReload = 1;
    std::array<bool, spectral::kMaxChannels> hrtfDirty{};
    int orderInUse = 1;
    std::array<int, spectral::kBands> bandOrders{};
    std::array<int, spectral::kRanges> method{};
    std::array<int, spectral::kRanges> maxRe{};
    std::array<int, spectral::kRanges> normType{};
    float transitionHz = spectral::kDefaultTransitionHz;
    int countInUse = 24;
    std::array<std::array<float, 2>, spectral::kMaxChannels> dirs{};  // degrees
    int useBuiltinHrirs = 1;
    int hrirPreprocessing = 1;
    int binauraliseInUse = 0;
    AmbiFormatSetting format;
    std::array<const float*, spectral::kRanges> custom{};

    // Binaural data: the band HRTFs of the built-in set at the host rate are shared by every instance
    // (hrtf_bands.h) and fetched only when binaural output is used; their moduli and one interpolated pair
    // per loudspeaker are the instance's own.
    std::string hrirPath;
    bool hasHrirPath = false;
    bool hrtfEqualised = true;                 // the diffuse-field equalisation of the last HRIR load
    int hrirFs = 0;                            // the rate of the last HRIR load's set
    std::shared_ptr<const HrtfBands> hrtfSet;  // null until a rebuild with binaural output fetches it
    std::vector<float> hrtfMagnitudes;         // [133][2][directions] of hrtfSet
    std::vector<c32> speakerHrtfs;             // [64][133][2]
};

/// Forces left/right symmetry on D [L][(N+1)^2]: median-plane loudspeakers lose their m < 0 terms, mirror
/// pairs (same elevation, opposite azimuth) get mirrored rows.
void ambi_dec_symmetrise_decoder(const float* dirs_deg, int L, int order, float* D);

namespace spectral {

/// The HRIR stage of the rebuild (progress 0.4 to 0.95).
void prepare_hrirs(ambi_dec_state& h);

/// Makes sure that the shared HRTFs of the last HRIR load exist, so that no frame has to make them.
void fetch_hrtfs(ambi_dec_state& h);

/// Mixes the loudspeaker bands into the two ears; refreshes the HRTF of every loudspeaker marked dirty.
void binaural_mix(ambi_dec_state& h);

}  // namespace spectral

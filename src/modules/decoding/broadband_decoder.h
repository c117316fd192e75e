#pragma once

// What the two broadband loudspeaker decoders share: 64-sample frames decoded by one matrix that is
// recomputed only when a loudspeaker setting changed and crossfaded from the old one over the next frame,
// the input format, the loudspeaker table and the output gains. Each module supplies how it computes its
// matrix. One owner thread; nothing here allocates after construction.

#include <array>

#include "modules/common/ambi_format_setting.h"
#include "modules/common/matrix_crossfade.h"

namespace broadband {

inline constexpr int kFrameSamples = 64;
inline constexpr int kMaxLoudspeakers = 64;
inline constexpr int kMaxProcessedOrder = 7;  // higher orders are decoded at order 7
inline constexpr float kUnityGainTolerance = 1e-6f;

struct Decoder {
    Decoder();

    /// (min(order, 7) + 1)^2.
    int active_channels() const;
    int active_order() const { return order < kMaxProcessedOrder ? order : kMaxProcessedOrder; }

    void mark_all_loudspeakers() { recompute.fill(true); }
    void set_order(int newOrder);
    void set_azimuth(int index, float degrees);
    void set_elevation(int index, float degrees);
    void set_num_loudspeakers(int count);
    void load_preset(int id);
    void set_sample_rate(int rate);
    void solo(int index);
    void unmute_all();

    /// Steps common to a frame: input gathered, scaled and converted to ACN/N3D in `sh`.
    void gather(const float* const* in, int nIn);
    /// Mixes `sh` through the matrix into `out` (crossfading after a change) and delivers the gains.
    void mix_and_deliver(float* const* outputs, int nOut);

    MatrixCrossfade mix;  // D, the previous D and the crossfade
    MatrixCrossfade::Frame sh{};
    MatrixCrossfade::Frame out{};
    int sampleRate = 0;
    std::array<bool, kMaxLoudspeakers> recompute{};
    bool rebuild = true;
    int requested = 1;
    int inUse = 1;
    int maxRE = 1;
    std::array<std::array<float, 2>, kMaxLoudspeakers> dirs{};  // degrees
    AmbiFormatSetting format;                                   // ACN, SN3D
    int order = 1;
    int inputScaling = 1;
    std::array<float, kMaxLoudspeakers> gains{};
};

}  // namespace broadband

#pragma once

// Every codec type and node kind of the interface behind one small face, so that the host-safety tests run
// each of them in the same way. A type or kind that this build does not have is not Present(): a codec type
// registers nothing and a node kind gives a null node.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "orbelane/Orbelane.h"

enum class Family { Codec, Encoder, Decoder, Transformer, PowerMapMeter, DOAMeter };

/// How a codec is configured beyond its type: a decoder for headphones, a cross-coder that raises the order, an
/// encoder that swaps its point-source node for a room.
enum class Variant { Plain, Headphones, Upmix, Room };

struct SubjectId {
    std::string name;
    Family family;
    int kind;  // the codec type for codecs, else the node kind
    Variant variant = Variant::Plain;
};

inline std::vector<SubjectId> AllSubjects() {
    return {{"EncoderCodec", Family::Codec, 1},
            {"DecoderCodec", Family::Codec, 2},
            {"HeadphoneDecoderCodec", Family::Codec, 2, Variant::Headphones},
            {"CrossCoder", Family::Codec, 3},
            {"UpmixCrossCoder", Family::Codec, 3, Variant::Upmix},
            {"PowerMapCodec", Family::Codec, 4},
            {"DOACodec", Family::Codec, 5},
            {"EncoderBasic", Family::Encoder, 0},
            {"EncoderRoom", Family::Encoder, 1},
            {"EncoderSpread", Family::Encoder, 2},
            {"DecoderBasic", Family::Decoder, 0},
            {"DecoderBinaural", Family::Decoder, 1},
            {"DecoderSingle", Family::Decoder, 2},
            {"DecoderSpectral", Family::Decoder, 3},
            {"DecoderOmni", Family::Decoder, 4},
            {"TransformerBypass", Family::Transformer, 0},
            {"TransformerRotator", Family::Transformer, 1},
            {"TransformerUpmix", Family::Transformer, 2},
            {"PowerMapMeter", Family::PowerMapMeter, 0},
            {"DOAMeter", Family::DOAMeter, 0}};
}

/// The test name of a parameter.
inline std::string SubjectName(const testing::TestParamInfo<SubjectId>& info) {
    return info.param.name;
}

/// One codec or node, configured as a host would: third order on the ambisonic side, a few stems or
/// loudspeakers on the other.
class Subject {
public:
    virtual ~Subject() = default;
    virtual bool Present() const = 0;
    /// Sets the channel counts and the rate, and primes the pipeline.
    virtual void Configure(int rate) = 0;
    virtual int Inputs() const = 0;
    virtual int Outputs() const = 0;
    virtual bool Process(const float* const* in, float* const* out, int frames, float gain, float* gainState) = 0;
    /// Changes what the next block picks up without a rebuild: a stem moves, the head turns, a map is read.
    /// With `redesign`, also a setting that makes the next block rebuild (a decoder's max-rE weighting).
    virtual void Touch(int step, bool redesign = false) = 0;
    /// A codec stays registered when the subject goes, for the module's unload to clean up.
    virtual void Abandon() {}
    /// A meter's latest picture holds only finite values (true for what is not a meter).
    virtual bool ReadoutFinite() = 0;
};

inline bool AllFinite(const float* values, int count) {
    if (values == nullptr) return true;
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(values[i])) return false;
    return true;
}

inline bool DOAFinite(const DOAReadout& r) {
    const int n = r.bandCount * r.maxSectors;
    return AllFinite(r.azimuth, n) && AllFinite(r.elevation, n) && AllFinite(r.colour, n) && AllFinite(r.alpha, n);
}

std::unique_ptr<Subject> MakeSubject(OrbelaneInterface& orbelane, const SubjectId& id);

/// Planar channels with guard zones on both sides and data that starts one float past an aligned address,
/// so that a kernel that assumes alignment or writes past the end is caught.
class GuardedChannels {
public:
    static constexpr int kGuard = 64;
    static constexpr float kSentinel = -12345.678f;

    GuardedChannels(int channels, int frames, float fill) : frames_(frames) {
        storage_.assign(static_cast<size_t>(channels), std::vector<float>(frames + 2 * kGuard + 1, kSentinel));
        for (auto& c : storage_) {
            std::fill_n(c.begin() + kGuard + 1, frames, fill);
            pointers_.push_back(c.data() + kGuard + 1);
        }
    }

    float* const* Pointers() { return pointers_.data(); }
    const float* const* ConstPointers() const { return const_cast<const float* const*>(pointers_.data()); }
    float* Channel(int c) { return pointers_[c]; }
    int Frames() const { return frames_; }
    int Count() const { return static_cast<int>(pointers_.size()); }

    /// True while nothing was written into a guard zone.
    bool GuardsIntact() const {
        for (const auto& c : storage_) {
            for (int k = 0; k < kGuard + 1; ++k)
                if (c[k] != kSentinel) return false;
            for (size_t k = kGuard + 1 + frames_; k < c.size(); ++k)
                if (c[k] != kSentinel) return false;
        }
        return true;
    }

    bool AllFinite() const {
        for (const float* p : pointers_)
            for (int k = 0; k < frames_; ++k)
                if (!std::isfinite(p[k])) return false;
        return true;
    }

private:
    int frames_;
    std::vector<std::vector<float>> storage_;
    std::vector<float*> pointers_;
};

/// Deterministic noise in [-0.5, 0.5).
inline void FillNoise(GuardedChannels& channels, std::uint32_t seed) {
    for (int c = 0; c < channels.Count(); ++c) {
        float* p = channels.Channel(c);
        for (int k = 0; k < channels.Frames(); ++k) {
            seed = seed * 1664525u + 1013904223u;
            p[k] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
        }
    }
}

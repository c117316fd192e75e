// The host's arrays of channel pointers, as every codec type meets them: a null entry is a channel the host
// does not want, no entry at or past the count in force is read or written, and a block in place gives what
// separate buffers give. Each run makes its codec and plays it on a fresh thread, so that decoders on
// co-circular layouts draw the same jitter and two runs differ only in the arrays they are handed.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "library.h"

namespace {

constexpr int kEncoder = static_cast<int>(CodecType::Encoder);
constexpr int kDecoder = static_cast<int>(CodecType::Decoder);
constexpr int kCrossCoder = static_cast<int>(CodecType::CrossCoder);
constexpr int kPowerMap = static_cast<int>(CodecType::PowerMapMeter);
constexpr int kDOA = static_cast<int>(CodecType::DOAMeter);
constexpr HostFormat kHeadphones = 29;

// Three blocks of uneven length, reaching past the decoders' latency of 1664 samples.
constexpr int kBlocks[] = {1500, 700, 1900};
constexpr int kTotalFrames = 1500 + 700 + 1900;
constexpr float kUntouched = 0.25f;  // what an output holds before a block, where no input shares it
constexpr float kSentinel = -777.0f;

using Channels = std::vector<std::vector<float>>;

/// A codec as a host sets it up, and the channel counts of its arrays.
struct Rig {
    std::string name;
    std::function<CodecHandle(OrbelaneInterface&)> make;
    int inputs;        // pointers in the input array
    int outputs;       // pointers in the output array
    int nullChannels;  // how many leading host channels (of the outputs) a null test may leave out, each in turn
};

CodecHandle Decoder(OrbelaneInterface& o, int inputs, int outputs, HostFormat format) {
    const CodecHandle h = o.CreateCodec(kDecoder, -1, 0, 0);
    EXPECT_EQ(o.ConfigureDecoder(h, inputs, outputs, format), 1);
    return h;
}

CodecHandle Encoder(OrbelaneInterface& o, int stems, int channels) {
    const CodecHandle h = o.CreateCodec(kEncoder, -1, 0, 0);
    EXPECT_EQ(o.SetCodecIO(h, stems, channels, -1), 1);
    for (int s = 0; s < stems; ++s) o.SetEncoderStem(h, s, 40.0f * s - 70.0f, 10.0f * s, 1.0f);
    return h;
}

CodecHandle CrossCoder(OrbelaneInterface& o, int inputs, int outputs) {
    const CodecHandle h = o.CreateCodec(kCrossCoder, -1, 0, 0);
    EXPECT_EQ(o.SetCodecIO(h, inputs, outputs, -1), 1);
    o.SetCodecRotation(h, 25.0f, -10.0f, 5.0f);
    return h;
}

Rig DecoderRig(int inputs, int outputs, HostFormat format, int hostChannels) {
    return {
        "decoder " + std::to_string(inputs) + " -> " + std::to_string(outputs) + " format " + std::to_string(format),
        [=](OrbelaneInterface& o) { return Decoder(o, inputs, outputs, format); }, inputs, hostChannels, hostChannels};
}

std::vector<Rig> AudioRigs() {
    return {
        DecoderRig(16, 5, 27, 5),  // fixed map, host channel of each stem as listed
        DecoderRig(16, 5, 2, 6),   // fixed map that skips host channel 3 and writes channel 5
        DecoderRig(16, 5, 4, 5),   // fixed map that swaps two stems
        DecoderRig(9, 3, 26, 3),   // fixed map on three channels
        DecoderRig(16, 1, 1, 1),
        DecoderRig(16, 2, 1, 2),
        DecoderRig(16, 5, 1, 5),   // free map
        DecoderRig(16, 7, 22, 7),  // free map with a height pair
        DecoderRig(4, 2, kHeadphones, 2),
        DecoderRig(4, 6, kHeadphones, 6),  // headphones on more channels: the rest are cleared
        {"encoder 2 -> 16", [](OrbelaneInterface& o) { return Encoder(o, 2, 16); }, 2, 16, 4},
        {"cross-coder 16 -> 16", [](OrbelaneInterface& o) { return CrossCoder(o, 16, 16); }, 16, 16, 4},
        {"cross-coder 4 -> 16", [](OrbelaneInterface& o) { return CrossCoder(o, 4, 16); }, 4, 16, 6},
    };
}

/// Deterministic noise in [-0.5, 0.5), one channel after another.
Channels Noise(int channels, std::uint32_t seed) {
    Channels x(static_cast<size_t>(channels), std::vector<float>(kTotalFrames));
    for (auto& c : x)
        for (float& v : c) {
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
        }
    return x;
}

/// How one run hands its arrays over.
struct Arrays {
    int nullChannel = -1;  // this output pointer is null
    bool inPlace = false;  // output c shares input c's buffer, for c below both counts
    int extra = 0;         // pointers past the output count, into sentinel buffers that must stay as they are
};

struct Played {
    Channels out;          // every host channel after each block, blocks one after another
    bool accepted = true;  // every block returned true
    bool sentinelsKept = true;
};

/// Makes the codec and plays the blocks on a thread of its own. Each array is allocated at exactly the size
/// the codec is told (plus `extra`), so that the address sanitizer sees any read past it.
Played Play(OrbelaneInterface& o, const Rig& setup, const Arrays& arrays) {
    Played played;
    std::thread([&] {
        const CodecHandle h = setup.make(o);
        const Channels input = Noise(setup.inputs, 7);
        const int shared = arrays.inPlace ? std::min(setup.inputs, setup.outputs) : 0;
        played.out.assign(static_cast<size_t>(setup.outputs), {});
        std::vector<std::vector<float>> inBuf(static_cast<size_t>(setup.inputs));
        std::vector<std::vector<float>> outBuf(static_cast<size_t>(setup.outputs));
        std::vector<std::vector<float>> sentinels(static_cast<size_t>(arrays.extra));
        const auto in = std::make_unique<const float*[]>(static_cast<size_t>(setup.inputs));
        const auto out = std::make_unique<float*[]>(static_cast<size_t>(setup.outputs + arrays.extra));
        int at = 0;
        for (int frames : kBlocks) {
            for (int c = 0; c < setup.inputs; ++c) {
                inBuf[c].assign(input[c].begin() + at, input[c].begin() + at + frames);
                in[c] = inBuf[c].data();
            }
            // Outputs start as the input they share in place, or as a copy of it with separate buffers.
            for (int c = 0; c < setup.outputs; ++c) {
                if (c < std::min(setup.inputs, setup.outputs))
                    outBuf[c].assign(inBuf[c].begin(), inBuf[c].end());
                else
                    outBuf[c].assign(static_cast<size_t>(frames), kUntouched);
                out[c] = c == arrays.nullChannel ? nullptr : c < shared ? inBuf[c].data() : outBuf[c].data();
            }
            for (int e = 0; e < arrays.extra; ++e) {
                sentinels[e].assign(static_cast<size_t>(frames), kSentinel);
                out[setup.outputs + e] = sentinels[e].data();
            }
            played.accepted &= o.ProcessCodec(h, in.get(), out.get(), frames, 1.0f, nullptr);
            for (int c = 0; c < setup.outputs; ++c) {
                const float* p = c < shared ? inBuf[c].data() : outBuf[c].data();
                played.out[c].insert(played.out[c].end(), p, p + frames);
            }
            for (const auto& s : sentinels)
                played.sentinelsKept &= std::all_of(s.begin(), s.end(), [](float v) { return v == kSentinel; });
            at += frames;
        }
        o.DestroyCodec(h);
    }).join();
    return played;
}

/// The first sample at which two channels differ, or -1.
int FirstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    const auto d = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return d.first == a.end() ? -1 : static_cast<int>(d.first - a.begin());
}

class ChannelArrays : public HostTest {};

TEST_F(ChannelArrays, ANullOutputIsSkippedAndTheOtherChannelsComeOutAsWithABuffer) {
    for (const Rig& setup : AudioRigs()) {
        const Played whole = Play(*orbelane_, setup, {});
        ASSERT_TRUE(whole.accepted) << setup.name;
        for (int skipped = 0; skipped < setup.nullChannels; ++skipped) {
            const Played gap = Play(*orbelane_, setup, {.nullChannel = skipped});
            EXPECT_TRUE(gap.accepted) << setup.name << ", null channel " << skipped;
            for (int c = 0; c < setup.outputs; ++c) {
                if (c == skipped) continue;
                EXPECT_EQ(FirstDifference(gap.out[c], whole.out[c]), -1)
                    << setup.name << ", null channel " << skipped << ": host channel " << c << " differs";
            }
        }
    }
}

TEST_F(ChannelArrays, InPlaceGivesWhatSeparateBuffersGive) {
    for (const Rig& setup : AudioRigs()) {
        const Played apart = Play(*orbelane_, setup, {});
        const Played inPlace = Play(*orbelane_, setup, {.inPlace = true});
        EXPECT_TRUE(apart.accepted && inPlace.accepted) << setup.name;
        for (int c = 0; c < setup.outputs; ++c)
            EXPECT_EQ(FirstDifference(inPlace.out[c], apart.out[c]), -1)
                << setup.name << ": host channel " << c << " differs in place";
    }
}

/// A codec set up one way and then told other counts through SetCodecIO: the arrays it is handed hold the
/// counts in force, `outputs` pointers (six for five outputs in format 2).
struct Reduced {
    std::string name;
    std::function<CodecHandle(OrbelaneInterface&)> make;
    int inputs, outputs;
};

std::vector<Reduced> ReducedRigs() {
    const auto decoder = [](int inputs, int outputs, HostFormat format, int newInputs, int newOutputs) {
        return [=](OrbelaneInterface& o) {
            const CodecHandle h = Decoder(o, inputs, outputs, format);
            EXPECT_EQ(o.SetCodecIO(h, newInputs, newOutputs, -1), 1);
            return h;
        };
    };
    const auto meter = [](int type) {
        return [=](OrbelaneInterface& o) {
            const CodecHandle h = o.CreateCodec(type, -1, 0, 0);
            EXPECT_EQ(o.SetCodecIO(h, 16, 1, -1), 1);
            return h;
        };
    };
    return {
        {"decoder 4 -> 5 format 2, then 2 outputs", decoder(4, 5, 2, 4, 2), 4, 2},
        {"decoder 16 -> 5 format 27, then 3 outputs", decoder(16, 5, 27, 16, 3), 16, 3},
        {"decoder 16 -> 5 format 4, then 4 inputs and 1 output", decoder(16, 5, 4, 4, 1), 4, 1},
        {"decoder 9 -> 3 format 26, then 2 outputs", decoder(9, 3, 26, 9, 2), 9, 2},
        {"decoder 16 -> 5 format 2, then format -1", decoder(16, 5, 2, 16, 5), 16, 5},
        {"decoder 16 -> 5 format 1, a stem routed to channel 4, then 2 outputs",
         [](OrbelaneInterface& o) {
             const CodecHandle h = Decoder(o, 16, 5, 1);
             o.SetDecoderStem(h, 1, 4, -30.0f, 0.0f);
             EXPECT_EQ(o.SetCodecIO(h, 16, 2, -1), 1);
             return h;
         },
         16, 2},
        {"headphones 4 -> 6, then 1 output", decoder(4, 6, kHeadphones, 4, 1), 4, 1},
        {"decoder 16 -> 5 format 2", [](OrbelaneInterface& o) { return Decoder(o, 16, 5, 2); }, 16, 6},
        {"encoder 3 -> 16, then 9 outputs",
         [](OrbelaneInterface& o) {
             const CodecHandle h = Encoder(o, 3, 16);
             EXPECT_EQ(o.SetCodecIO(h, 3, 9, -1), 1);
             return h;
         },
         3, 9},
        {"cross-coder 16 -> 16, then 4 -> 9",
         [](OrbelaneInterface& o) {
             const CodecHandle h = CrossCoder(o, 16, 16);
             EXPECT_EQ(o.SetCodecIO(h, 4, 9, -1), 1);
             return h;
         },
         4, 9},
        {"power map 16", meter(kPowerMap), 16, 1},
        {"direction of arrival 16", meter(kDOA), 16, 1},
    };
}

TEST_F(ChannelArrays, NoPointerPastTheCountsInForceIsReadOrWritten) {
    for (const Reduced& r : ReducedRigs()) {
        const Rig setup{r.name, r.make, r.inputs, r.outputs, 0};
        // Exactly sized arrays: the address sanitizer reports any read past them.
        (void)Play(*orbelane_, setup, {});
        // Pointers past the count into sentinel buffers: any write through them shows in every build.
        EXPECT_TRUE(Play(*orbelane_, setup, {.extra = 6}).sentinelsKept) << r.name << " wrote past its outputs";
    }
}

}  // namespace

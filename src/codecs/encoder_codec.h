#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "codecs/ambisonics_codec.h"
#include "nodes/channel_counts.h"
#include "orbelane/Nodes.h"

/// Codec type 1: the host's stems (mono sources) to an ambisonic bus of (order + 1)^2 channels, ACN/SN3D.
/// Owns one encoder node: point sources, or a simulated room once a room type is set. Host channel counts
/// that fall short of the node's are filled with silent inputs and discarded outputs.
///
/// Threads: a codec lock serialises everything that changes the node against the audio path, which only tries
/// it: a block that collides with a configuration returns false at once and touches nothing. Reads (latency,
/// dump) never take it: they see a copy of the node's stems, latency and type that every change leaves
/// behind, so that a host's interface thread polling them costs no block.
class QZAmbisonicsEncoder final : public AmbisonicsCodec {
public:
    /// The node gets the layout of `inputs` stems and the order of `outputs` channels; it configures itself at
    /// its first block or SetIO. Throws std::bad_alloc when memory runs out.
    QZAmbisonicsEncoder(int inputs, int outputs);
    ~QZAmbisonicsEncoder() override;

    /// Refused with 0 (nothing changes) when inputs lies outside 0 to 64 or outputs outside 1 to 64. Otherwise
    /// stores the counts, sets the host format to -1 whatever was passed, configures the node and returns 1.
    int SetIO(int inputs, int outputs, HostFormat format) override;
    /// Takes effect at the next block, which re-primes the pipeline. Returns 1.
    int SetSampleRate(int rate) override;
    /// The settings and one line per stem, at most 64. [any thread] Never makes a block fail or wait.
    void Dump(CodecHandle handle, int type, int hostA, int hostB, int hostC) override;
    /// Samples: 64 for point sources, 256 in a room. [any thread] Never makes a block fail or wait.
    int GetLatency() override;
    /// One block: `in` holds the codec's input count of pointers, `out` its output count. Outputs beyond the
    /// node's channels are zeroed unless accumulating. False for negative frames, null arrays, a collision with
    /// a configuration, or settings the node cannot take. [audio thread]
    bool Process(const float* const* in, float* const* out, std::int64_t frames, float gain, float* gainState) override;

    /// Points a stem; a distance of exactly 0 keeps its direction and records the distance. Unknown stems are
    /// ignored.
    void SetStem(int stem, float azimuth, float elevation, float distance);
    /// 0 point sources; another value a simulated room, where 1, 2 and 3 also apply the small, medium and
    /// large room presets. Stem directions survive a change of node, also those that SetStem moves on another
    /// thread while the new node is being made.
    void SetRoomType(int roomType);

private:
    const float* const* StemPointers(const float* const* in, int frames);
    float* const* ChannelPointers(float* const* out, int frames);
    void TakeOverSettings(ambisonics::Encoder& fresh);
    void TakeOverMovedStems(ambisonics::Encoder& fresh);
    void Publish();
    void PublishStems();
    void PublishStem(int stem);

    std::unique_ptr<ambisonics::Encoder> node_;
    std::mutex mutex_;          // the codec lock
    std::mutex roomTypeMutex_;  // serialises node swaps; taken before the codec lock
    std::vector<float> zeroInput_;
    std::vector<float> scratchOutput_;
    std::vector<const float*> inputPointers_;
    std::vector<float*> outputPointers_;
    std::atomic<float> lastGain_{0.0f};
    std::atomic<int> roomType_{0};
    std::uint64_t movedStems_ = 0;  // stems moved since a room-type change copied them; under the codec lock

    // What reads show, published by every change while it holds the codec lock. Each field is a relaxed atomic,
    // so that a stem move publishes with plain stores and no second lock; a dump that races a move may show
    // some of one stem's fields from either placement.
    struct ReadableStem {
        std::atomic<float> azimuth{0.0f}, elevation{0.0f}, distance{0.0f};
    };
    std::array<ReadableStem, kMaxChannels> readableStems_;
    std::atomic<bool> readableStale_{true};  // the node reconfigures at its next block and may move its stems
    std::atomic<int> latency_{0};
    std::atomic<const char*> encoderType_{nullptr};
};

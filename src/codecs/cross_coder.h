#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "codecs/ambisonics_codec.h"
#include "orbelane/Nodes.h"

namespace ambisonics {
class TransformerBypass;
class TransformerRotatorImpl;
}  // namespace ambisonics

/// The codec of CodecType 3: a first stage (bypass, or upmix when there are more outputs than inputs) and a
/// rotator in series, both at the order of the output count. Latency: the first stage's plus 64.
class QZAmbisonicsCrossCoder final : public AmbisonicsCodec {
public:
    /// Throws std::bad_alloc when memory is exhausted.
    QZAmbisonicsCrossCoder(int inputs, int outputs);
    ~QZAmbisonicsCrossCoder() override;

    /// Counts of 1 to 64 (else refused with 0 and nothing changes); the format is not kept. Chooses and sets up
    /// the first stage, then restarts the rotator at the output order. Waits for a running block.
    int SetIO(int inputs, int outputs, HostFormat format) override;
    void Dump(CodecHandle handle, int type, int hostA, int hostB, int hostC) override;
    int GetLatency() override;
    /// False at once while SetIO holds the codec, and for null arrays or negative frames. The gain ramp acts on
    /// the first stage. A rotation set before the block takes effect in it, crossfaded over one frame.
    bool Process(const float* const* in, float* const* out, std::int64_t frames, float gain, float* gainState) override;
    /// Degrees. [any thread] Never waits for a block: the angles are handed over to the next block that finds
    /// them free, so none is lost. A non-finite angle is ignored; the others are taken.
    void SetRotation(float yaw, float pitch, float roll) override;

private:
    enum CoderKind { kBypass = 0, kUpmix = 2 };

    struct PendingRotation {
        float yaw = 0.0f;
        float pitch = 0.0f;
        float roll = 0.0f;
        bool fresh = false;
    };

    void TakePendingRotation();
    void PrepareIntermediate(int channels, int frames);

    std::unique_ptr<ambisonics::Transformer> firstStage_;
    ambisonics::TransformerBypass* bypass_ = nullptr;  // the first stage when it is a bypass
    std::unique_ptr<ambisonics::TransformerRotatorImpl> rotator_;
    std::mutex codecMutex_;
    int coderType_ = kBypass;
    std::vector<std::vector<float>> intermediate_;
    std::vector<float*> intermediatePointers_;

    // Written by SetRotation on any thread and read by blocks; blocks only try it.
    std::mutex rotationMutex_;
    PendingRotation rotation_;
};

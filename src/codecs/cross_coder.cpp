/*
 * Runs a block through two stages: a bypass or upmix that applies the gain, then a rotator that
 * writes the host's outputs. SetIO picks and sets up the first stage under the codec mutex, which
 * Process only tries, so a block fails instead of waiting for a configuration. Angles travel
 * separately: SetRotation stores them under their own mutex and the next block that gets it hands
 * them to the rotator.
 */
#include "codecs/cross_coder.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "codecs/debug_print.h"
#include "nodes/channel_counts.h"
#include "nodes/node_factories.h"
#include "nodes/transformer_bypass.h"
#include "nodes/transformer_rotator.h"

namespace {

constexpr int kMinChannels = 1;

bool CountUsable(int n) {
    return n >= kMinChannels && n <= kMaxChannels;
}

}  // namespace

QZAmbisonicsCrossCoder::QZAmbisonicsCrossCoder(int inputs, int outputs)
    : AmbisonicsCodec(inputs, outputs, -1),
      firstStage_(CreateTransformerNode(TransformerKind::Bypass)),
      rotator_(std::make_unique<ambisonics::TransformerRotatorImpl>()) {
    bypass_ = dynamic_cast<ambisonics::TransformerBypass*>(firstStage_.get());
    // This stage is a bypass even when outputs outnumber inputs, so the smaller count sets its
    // order.
    firstStage_->SetOrder(OrderFromChannelCount(std::min(inputs, outputs)));
    rotator_->SetOrder(OrderFromChannelCount(outputs));
}

QZAmbisonicsCrossCoder::~QZAmbisonicsCrossCoder() = default;

int QZAmbisonicsCrossCoder::SetIO(int inputs, int outputs, HostFormat) {
    if (!CountUsable(inputs) || !CountUsable(outputs)) return 0;
    std::lock_guard lock(codecMutex_);
    // 4 inputs and 16 outputs choose the upmix; 16 and 4, or equal counts, choose the bypass.
    const int kind = outputs > inputs ? kUpmix : kBypass;
    std::unique_ptr<ambisonics::Transformer> replacement;
    // Created before any member changes, so an exception here leaves the codec as it was. An
    // unchanged kind reuses the present node.
    if (kind != coderType_) replacement = CreateTransformerNode(static_cast<TransformerKind>(kind));
    ambisonics::Transformer& first = replacement ? *replacement : *firstStage_;

    const int outputOrder = OrderFromChannelCount(outputs);
    if (kind == kUpmix) dynamic_cast<ambisonics::Upmix&>(first).SetInputOrder(OrderFromChannelCount(inputs));
    first.SetOrder(outputOrder);
    first.Reset();
    rotator_->SetOrder(outputOrder);
    rotator_->Reset();

    AmbisonicsCodec::SetIO(inputs, outputs, -1);
    if (replacement) {
        firstStage_ = std::move(replacement);
        // The move destroyed the old node, so this non-owning pointer must be renewed; it becomes
        // null for an upmix.
        bypass_ = dynamic_cast<ambisonics::TransformerBypass*>(firstStage_.get());
    }
    coderType_ = kind;
    return 1;
}

void QZAmbisonicsCrossCoder::Dump(CodecHandle handle, int, int hostA, int hostB, int hostC) {
    PendingRotation angles;
    {
        // Copied under the lock and printed after its release, so slow debug output does not keep
        // blocks from taking new angles.
        std::lock_guard lock(rotationMutex_);
        angles = rotation_;
    }
    DebugPrint("CrossCoder    : %d", handle);
    DebugPrint("          Host: %d, %d, %d", hostA, hostB, hostC);
    DebugPrint("           I/O: %d, %d", GetInputCount(), GetOutputCount());
    DebugPrint("     CoderType: %d", coderType_);
    DebugPrint("           Yaw: %f", static_cast<double>(angles.yaw));
    DebugPrint("         Pitch: %f", static_cast<double>(angles.pitch));
    DebugPrint("          Roll: %f", static_cast<double>(angles.roll));
}

int QZAmbisonicsCrossCoder::GetLatency() {
    return firstStage_->GetLatency() + rotator_->GetLatency();
}

void QZAmbisonicsCrossCoder::SetRotation(float yaw, float pitch, float roll) {
    std::lock_guard lock(rotationMutex_);
    if (std::isfinite(yaw)) rotation_.yaw = yaw;
    if (std::isfinite(pitch)) rotation_.pitch = pitch;
    if (std::isfinite(roll)) rotation_.roll = roll;
    // Set even if every angle was ignored; the next block then just passes the stored angles on
    // again.
    rotation_.fresh = true;
}

void QZAmbisonicsCrossCoder::TakePendingRotation() {
    std::unique_lock lock(rotationMutex_, std::try_to_lock);
    if (!lock.owns_lock() || !rotation_.fresh) return;  // a setter holds it: the next block takes its angles
    rotator_->SetYawPitchRoll(rotation_.yaw, rotation_.pitch, rotation_.roll);
    rotation_.fresh = false;
}

void QZAmbisonicsCrossCoder::PrepareIntermediate(int channels, int frames) {
    // Buffers grow but do not shrink: after a block of 512 frames, one of 256 reuses the same
    // memory.
    if (static_cast<int>(intermediate_.size()) < channels) intermediate_.resize(static_cast<size_t>(channels));
    intermediatePointers_.resize(intermediate_.size());
    for (size_t c = 0; c < intermediate_.size(); ++c) {
        std::vector<float>& buffer = intermediate_[c];
        if (static_cast<int>(buffer.size()) < frames) buffer.resize(static_cast<size_t>(frames), 0.0f);
        // Refreshed on each call because a resize may have moved the buffer.
        intermediatePointers_[c] = buffer.data();
    }
}

bool QZAmbisonicsCrossCoder::Process(const float* const* in, float* const* out, std::int64_t frames, float gain,
                                     float* gainState) {
    std::unique_lock lock(codecMutex_, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    if (!in || !out || frames < 0 || frames > std::numeric_limits<int>::max()) return false;
    const int n = static_cast<int>(frames);
    TakePendingRotation();
    // The intermediate buffers still hold the previous block, so the first stage must overwrite
    // them; only the rotator adds to the host's outputs.
    firstStage_->SetAccumulate(false);
    rotator_->SetAccumulate(Accumulating());

    const int nSH = ChannelCountFromOrder(firstStage_->GetOrder());
    // With nSH at 4 and 6 outputs, channels 4 and 5 are silenced; when accumulating they keep
    // their content.
    if (!Accumulating())
        for (int c = nSH; c < GetOutputCount(); ++c)
            if (out[c]) std::fill_n(out[c], n, 0.0f);
    // Sized on every block, so that once the longest block was seen none allocates, whichever path it takes.
    PrepareIntermediate(nSH, n);
    // A bypass that would copy the host's channels unchanged is skipped: the rotator reads them where they lie.
    if (bypass_ && bypass_->PassesUnchanged(in, n, gain, gainState))
        return rotator_->ProcessWithGain(out, in, n, 1.0f, nullptr);
    if (!firstStage_->ProcessWithGain(intermediatePointers_.data(), in, n, gain, gainState)) return false;
    // Unity gain and no gain state, because the first stage has already applied the ramp.
    return rotator_->ProcessWithGain(out, intermediatePointers_.data(), n, 1.0f, nullptr);
}

#include "codecs/encoder_codec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>

#include "codecs/debug_print.h"
#include "nodes/channel_counts.h"
#include "nodes/encoder_room.h"
#include "nodes/node_factories.h"
#include "platform/float_mode.h"

namespace {

const char* EncoderTypeName(ambisonics::Encoder* node) {
    if (dynamic_cast<ambisonics::Room*>(node)) return "Encoder_Room";
    if (dynamic_cast<ambisonics::SpreadSource*>(node)) return "Encoder_Spread";
    return "Encoder_Basic";
}

struct StemPlacement {
    float azimuth, elevation, distance;
};

}  // namespace

QZAmbisonicsEncoder::QZAmbisonicsEncoder(int inputs, int outputs)
    : AmbisonicsCodec(inputs, outputs, -1), node_(CreateEncoderNode(EncoderKind::Basic)) {
    node_->SetLayout(MakeLayoutCode(inputs, 0, 0));
    node_->SetOrder(OrderFromChannelCount(outputs));
    inputPointers_.reserve(kMaxChannels);
    outputPointers_.reserve(kMaxChannels);
    Publish();
}

QZAmbisonicsEncoder::~QZAmbisonicsEncoder() = default;

int QZAmbisonicsEncoder::SetIO(int inputs, int outputs, HostFormat) {
    if (inputs < 0 || inputs > kMaxChannels || outputs < 1 || outputs > kMaxChannels) return 0;
    std::lock_guard lock(mutex_);
    inputs_ = inputs;
    outputs_ = outputs;
    hostFormat_ = -1;
    node_->SetLayout(MakeLayoutCode(inputs, 0, 0));
    node_->SetOrder(OrderFromChannelCount(outputs));
    node_->Reset();
    Publish();
    return 1;
}

int QZAmbisonicsEncoder::SetSampleRate(int rate) {
    node_->SetSampleRate(rate);
    readableStale_.store(true, std::memory_order_relaxed);  // the layout's directions return at the next block
    return 1;
}

int QZAmbisonicsEncoder::GetLatency() {
    return latency_.load(std::memory_order_relaxed);
}

void QZAmbisonicsEncoder::Dump(CodecHandle handle, int, int hostA, int hostB, int hostC) {
    DebugPrint("Encoder     : %d", handle);
    DebugPrint("          Host: %d, %d, %d", hostA, hostB, hostC);
    DebugPrint("           I/O: %d, %d", inputs_, outputs_);
    DebugPrint("          Gain: %f", static_cast<double>(lastGain_.load(std::memory_order_relaxed)));
    DebugPrint("      RoomType: %d", roomType_.load(std::memory_order_relaxed));
    DebugPrint("   EncoderType: %s", encoderType_.load(std::memory_order_relaxed));
    for (int i = 0; i < std::min(inputs_, kMaxChannels); ++i)
        DebugPrint("        Stem: %d -> %f, %f, %f", i,
                   static_cast<double>(readableStems_[i].azimuth.load(std::memory_order_relaxed)),
                   static_cast<double>(readableStems_[i].elevation.load(std::memory_order_relaxed)),
                   static_cast<double>(readableStems_[i].distance.load(std::memory_order_relaxed)));
}

bool QZAmbisonicsEncoder::Process(const float* const* in, float* const* out, std::int64_t frames, float gain,
                                  float* gainState) {
    if (frames < 0 || frames > INT_MAX || (!in && inputs_ > 0) || !out) return false;
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    platform::ScopedFlushDenormals flush;

    const int n = static_cast<int>(frames);
    const bool accumulate = Accumulating();
    node_->SetAccumulate(accumulate);
    const float* const* stems = StemPointers(in, n);
    float* const* channels = ChannelPointers(out, n);
    if (!accumulate)
        for (int c = ChannelCountFromOrder(node_->GetOrder()); c < outputs_; ++c)
            if (out[c]) std::fill_n(out[c], n, 0.0f);
    lastGain_.store(gain, std::memory_order_relaxed);
    const bool handled = node_->ProcessWithGain(channels, stems, n, gain, gainState);
    // A block that reconfigured the node (after a rate change, or the first) may have moved its stems. The
    // rate is set under the exclusive registry lock, never during a block, so the flag cannot change meanwhile.
    if (n > 0 && readableStale_.load(std::memory_order_relaxed)) {
        readableStale_.store(false, std::memory_order_relaxed);
        PublishStems();
    }
    return handled;
}

// The host's stems, followed by silent ones for the stems the node has and the host does not.
const float* const* QZAmbisonicsEncoder::StemPointers(const float* const* in, int frames) {
    const int stems = std::min(node_->GetChannelCount(), kMaxChannels);
    if (inputs_ >= stems) return in;
    if (zeroInput_.size() < static_cast<size_t>(frames)) zeroInput_.resize(static_cast<size_t>(frames), 0.0f);
    inputPointers_.assign(in, in + inputs_);
    inputPointers_.resize(static_cast<size_t>(stems), zeroInput_.data());
    return inputPointers_.data();
}

// The host's channels, followed by a discarded one for each channel of the node beyond the host's count.
float* const* QZAmbisonicsEncoder::ChannelPointers(float* const* out, int frames) {
    const int channels = ChannelCountFromOrder(node_->GetOrder());
    if (outputs_ >= channels) return out;
    if (scratchOutput_.size() < static_cast<size_t>(frames)) scratchOutput_.resize(static_cast<size_t>(frames));
    outputPointers_.assign(out, out + outputs_);
    outputPointers_.resize(static_cast<size_t>(channels), scratchOutput_.data());
    return outputPointers_.data();
}

void QZAmbisonicsEncoder::SetStem(int stem, float azimuth, float elevation, float distance) {
    std::lock_guard lock(mutex_);
    if (distance == 0.0f) {
        azimuth = node_->GetAzimuth(stem);
        elevation = node_->GetElevation(stem);
    }
    node_->SetDirection(stem, azimuth, elevation, distance);
    if (stem < 0 || stem >= kMaxChannels) return;
    movedStems_ |= std::uint64_t{1} << stem;
    PublishStem(stem);
}

void QZAmbisonicsEncoder::SetRoomType(int roomType) {
    std::lock_guard swapping(roomTypeMutex_);
    const int stored = roomType_.load();
    if ((roomType != 0) != (stored != 0)) {
        std::unique_ptr<ambisonics::Encoder> fresh =
            CreateEncoderNode(roomType != 0 ? EncoderKind::Room : EncoderKind::Basic);
        TakeOverSettings(*fresh);
        if (ambisonics::ApplyRoomPreset(dynamic_cast<ambisonics::Room*>(fresh.get()), roomType)) fresh->Reset();
        std::lock_guard lock(mutex_);
        TakeOverMovedStems(*fresh);
        node_.swap(fresh);
        roomType_.store(roomType);
        Publish();
    } else if (roomType != stored) {
        std::lock_guard lock(mutex_);
        if (ambisonics::ApplyRoomPreset(dynamic_cast<ambisonics::Room*>(node_.get()), roomType)) node_->Reset();
        roomType_.store(roomType);
        Publish();  // a room of another size holds its stems at other distances
    }
}

// Gives a new node the layout, order, rate and stem directions of the current one. The new node is not
// visible to the audio path until the swap, so only reading the current one needs the lock.
void QZAmbisonicsEncoder::TakeOverSettings(ambisonics::Encoder& fresh) {
    LayoutCode layout;
    int order, rate, stemCount;
    std::array<StemPlacement, kMaxChannels> stems{};
    {
        std::lock_guard lock(mutex_);
        layout = node_->GetLayout();
        order = node_->GetOrder();
        rate = node_->GetSampleRate();
        stemCount = std::clamp(node_->GetChannelCount(), 0, kMaxChannels);
        for (int i = 0; i < stemCount; ++i)
            stems[i] = {node_->GetAzimuth(i), node_->GetElevation(i), node_->GetDistance(i)};
        movedStems_ = 0;
    }
    fresh.SetLayout(layout);
    fresh.SetOrder(order);
    fresh.SetSampleRate(rate);
    fresh.Reset();
    for (int i = 0; i < stemCount; ++i) fresh.SetDirection(i, stems[i].azimuth, stems[i].elevation, stems[i].distance);
}

// The stems that SetStem moved on the current node while the new one was being made, which would otherwise
// stay behind on the node that the swap deletes. The caller holds the codec lock.
void QZAmbisonicsEncoder::TakeOverMovedStems(ambisonics::Encoder& fresh) {
    for (std::uint64_t moved = movedStems_; moved != 0; moved &= moved - 1) {
        const int i = std::countr_zero(moved);
        fresh.SetDirection(i, node_->GetAzimuth(i), node_->GetElevation(i), node_->GetDistance(i));
    }
    movedStems_ = 0;
}

// Leaves what reads show after a change of the node or its settings. The caller holds the codec lock, or is
// the constructor.
void QZAmbisonicsEncoder::Publish() {
    PublishStems();
    latency_.store(node_->GetLatency(), std::memory_order_relaxed);
    encoderType_.store(EncoderTypeName(node_.get()), std::memory_order_relaxed);
}

void QZAmbisonicsEncoder::PublishStems() {
    for (int i = 0; i < kMaxChannels; ++i) PublishStem(i);
}

// The caller holds the codec lock.
void QZAmbisonicsEncoder::PublishStem(int stem) {
    ReadableStem& shown = readableStems_[stem];
    shown.azimuth.store(node_->GetAzimuth(stem), std::memory_order_relaxed);
    shown.elevation.store(node_->GetElevation(stem), std::memory_order_relaxed);
    shown.distance.store(node_->GetDistance(stem), std::memory_order_relaxed);
}

#include "codecs/decoder_codec.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>

#include "codecs/debug_print.h"
#include "nodes/channel_counts.h"
#include "nodes/node_factories.h"

namespace {

constexpr HostFormat kBinauralFormat = 29;
constexpr int kMaxHostChannels = 64;
constexpr float kStemElevationLimitDeg = 45.0f;
// Five outputs in format 2 leave host channel 3 (the LFE) alone and write channel 5: six pointers.
constexpr HostFormat kFormat2 = 2;
constexpr int kFormat2Outputs = 5;
constexpr int kFormat2HostChannels = 6;

struct StemRoute {
    int stem;
    int hostChannel;
};

/// What an output count and host format mean to the node: a layout and, for some formats, a fixed map.
struct HostLayout {
    int outputs;
    std::span<const HostFormat> formats;  // empty: any format
    int variant;
    bool fixed;
    std::span<const StemRoute> routes;
};

constexpr HostFormat k26[] = {26};
constexpr HostFormat k31[] = {31};
constexpr HostFormat k2[] = {2};
constexpr HostFormat k4or33[] = {4, 33};
constexpr HostFormat k27[] = {27};
constexpr HostFormat k22or50[] = {22, 50};
constexpr HostFormat k6or25or52[] = {6, 25, 52};
constexpr StemRoute kRoutes3f26[] = {{0, 2}, {1, 0}, {2, 1}};
constexpr StemRoute kRoutes3f31[] = {{0, 1}, {1, 0}, {2, 2}};
constexpr StemRoute kRoutes5f2[] = {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {4, 5}};
constexpr StemRoute kRoutes5f4[] = {{0, 0}, {1, 2}, {2, 1}, {3, 3}, {4, 4}};
constexpr StemRoute kRoutes5f27[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}};

// First match wins; a row with an empty format list matches any format of its output count.
constexpr HostLayout kHostLayouts[] = {
    {1, {}, 2, true, {}},
    {2, {}, 2, true, {}},
    {3, k26, 2, true, kRoutes3f26},
    {3, k31, 2, true, kRoutes3f31},
    {3, {}, 2, false, {}},
    {5, k2, 1, true, kRoutes5f2},
    {5, k4or33, 1, true, kRoutes5f4},
    {5, k27, 1, true, kRoutes5f27},
    {5, {}, 1, false, {}},
    {7, k22or50, 1, false, {}},
    {9, k6or25or52, 1, false, {}},
};

const HostLayout* find_host_layout(int outputs, HostFormat format) {
    for (const HostLayout& row : kHostLayouts) {
        if (row.outputs != outputs) continue;
        if (row.formats.empty() || std::find(row.formats.begin(), row.formats.end(), format) != row.formats.end())
            return &row;
    }
    return nullptr;
}

/// An elevation of exactly +-90 stays; any other is limited to +-45, and one that compares false becomes -45.
float stem_elevation(float elevation) {
    if (elevation == 90.0f || elevation == -90.0f) return elevation;
    if (elevation > kStemElevationLimitDeg) return kStemElevationLimitDeg;
    if (elevation >= -kStemElevationLimitDeg) return elevation;
    return -kStemElevationLimitDeg;
}

bool count_ok(int n) {
    return n >= 1 && n <= kMaxHostChannels;
}

}  // namespace

const char* DecoderTypeName(DecoderKind kind) {
    constexpr std::array<const char*, 5> kNames = {"Basic", "Binaural", "Single", "Spectral", "Omni"};
    const int i = static_cast<int>(kind);
    return i >= 0 && i < static_cast<int>(kNames.size()) ? kNames[i] : "";
}

QZAmbisonicsDecoder::QZAmbisonicsDecoder(int inputs, int outputs, HostFormat format)
    : AmbisonicsCodec(inputs, outputs, format), ioInputs_(inputs), ioOutputs_(outputs), ioFormat_(format) {
    node_.store(std::shared_ptr<ambisonics::Decoder>(CreateDecoderNode(DecoderKind::Spectral)));
    if (format != -1) Configure(inputs, outputs, format);
}

QZAmbisonicsDecoder::~QZAmbisonicsDecoder() = default;

int QZAmbisonicsDecoder::SetIO(int inputs, int outputs, HostFormat format) {
    if (inputs < 0 || inputs > kMaxHostChannels || outputs < 0 || outputs > kMaxHostChannels) return 0;
    StoreIO(inputs, outputs, format);
    return 1;
}

void QZAmbisonicsDecoder::StoreIO(int inputs, int outputs, HostFormat format) {
    AmbisonicsCodec::SetIO(inputs, outputs, format);
    ioInputs_.store(inputs);
    ioOutputs_.store(outputs);
    ioFormat_.store(format);
}

int QZAmbisonicsDecoder::SetSampleRate(int rate) {
    if (const auto node = Node()) node->SetSampleRate(rate);
    return 1;
}

int QZAmbisonicsDecoder::GetLatency() {
    const auto node = Node();
    return node ? node->GetLatency() : 0;
}

void QZAmbisonicsDecoder::SetRotation(float yaw, float pitch, float roll) {
    if (kind_.load() != DecoderKind::Binaural) return;
    // The node is held for the whole call: a configuration on another thread may replace it meanwhile.
    const auto node = Node();
    if (auto* rotation = dynamic_cast<ambisonics::Rotation*>(node.get())) rotation->SetYawPitchRoll(yaw, pitch, roll);
}

bool QZAmbisonicsDecoder::Configure(int inputs, int outputs, HostFormat format) {
    if (!count_ok(inputs) || !count_ok(outputs)) return false;
    gate_.EnterConfiguration();
    struct LeaveOnExit {
        ConfigurationGate& gate;
        ~LeaveOnExit() { gate.LeaveConfiguration(); }
    } leave{gate_};

    const DecoderKind wanted = format == kBinauralFormat ? DecoderKind::Binaural : DecoderKind::Spectral;
    if (wanted != kind_.load()) {
        // The old node lives on while a rotation, latency or dump call still holds it.
        node_.store(std::shared_ptr<ambisonics::Decoder>(CreateDecoderNode(wanted)));
        kind_.store(wanted);
    }
    StoreIO(inputs, outputs, format);
    fixedFormat_ = false;
    stemMap_.clear();

    LayoutCode layout = MakeLayoutCode(outputs, 0, 0);
    if (const HostLayout* row = find_host_layout(outputs, format)) {
        layout = MakeLayoutCode(outputs, row->variant, 0);
        fixedFormat_ = row->fixed;
        for (const StemRoute& r : row->routes) stemMap_[r.stem] = r.hostChannel;
    }
    if (const auto node = Node()) {
        node->SetLayout(layout);
        node->SetOrder(OrderFromChannelCount(inputs));
        node->Reset();
    }
    return true;
}

int QZAmbisonicsDecoder::SetStem(int stem, int hostChannel, float azimuth, float elevation) {
    gate_.Enter();
    const GateHold hold(gate_);
    const auto node = Node();
    if (!node || fixedFormat_ || !std::isfinite(azimuth)) return 0;
    // No node has more than 64 outputs: an entry for a stem beyond them would never be used, and storing any
    // index a host sends would let the map grow without bound.
    if (stem < 0 || stem >= kMaxHostChannels) return 0;
    stemMap_[stem] = hostChannel;
    node->SetDirection(stem, azimuth, stem_elevation(elevation), 1.0f);
    return 0;
}

bool QZAmbisonicsDecoder::Process(const float* const* in, float* const* out, std::int64_t frames, float gain,
                                  float* gainState) {
    if (!gate_.TryEnterBlock()) return false;
    const GateHold hold(gate_);
    const auto node = Node();
    if (!node || node->GetOrder() < 0 || node->GetOrder() > kMaxOrder) return false;
    if (frames < 0 || frames > INT32_MAX || !in || !out) return false;
    const int n = static_cast<int>(frames);
    inPtrs_.clear();
    node->SetAccumulate(Accumulating());

    const int nSH = ChannelCountFromOrder(node->GetOrder());
    if (nSH > inputs_) {
        if (zeros_.size() < static_cast<std::size_t>(n)) zeros_.assign(n, 0.0f);
        inPtrs_.assign(in, in + std::max(0, inputs_));
        inPtrs_.resize(nSH, zeros_.data());
    }
    const int nOut = node->GetChannelCount();
    float* const* routed = RouteOutputs(out, nOut, n);
    lastGain_.store(gain);
    const bool ran = node->ProcessWithGain(routed, inPtrs_.empty() ? in : inPtrs_.data(), n, gain, gainState);
    // After the node: in place, the host channels to clear may hold the node's inputs.
    if (!Accumulating()) ClearUnreached(out, nOut, n, ran);
    return ran;
}

// The buffer of each node output: the host channel it reaches, or the scratch buffer. Only host channels below
// the count in force are reached, and channel 5 as well for five outputs in format 2, whose map skips channel 3.
float* const* QZAmbisonicsDecoder::RouteOutputs(float* const* out, int nOut, int frames) {
    outPtrs_.clear();
    const int H = outputs_;
    if (stemMap_.empty() && nOut <= H) return out;
    if (scratch_.size() < static_cast<std::size_t>(frames)) scratch_.resize(frames);
    if (stemMap_.empty()) {
        outPtrs_.assign(out, out + std::max(0, H));
        outPtrs_.resize(nOut, scratch_.data());
        return outPtrs_.data();
    }
    const int reach = H == kFormat2Outputs && hostFormat_ == kFormat2 ? kFormat2HostChannels : H;
    outPtrs_.assign(nOut, scratch_.data());
    for (const auto& [stem, channel] : stemMap_)
        if (stem >= 0 && stem < nOut && channel >= 0 && channel < reach) outPtrs_[stem] = out[channel];
    return outPtrs_.data();
}

// Without a map, the host channels past the node's outputs are cleared. With one, the node has overwritten every
// channel it reaches, and only a node that refused the block leaves them to clear; the rest stay as they are.
// Null channels are the host's to skip.
void QZAmbisonicsDecoder::ClearUnreached(float* const* out, int nOut, int frames, bool nodeRan) {
    if (stemMap_.empty()) {
        for (int c = nOut; c < outputs_; ++c)
            if (out[c]) std::fill_n(out[c], frames, 0.0f);
    } else if (!nodeRan) {
        for (float* p : outPtrs_)
            if (p) std::fill_n(p, frames, 0.0f);
    }
}

void QZAmbisonicsDecoder::Dump(CodecHandle handle, int, int hostA, int hostB, int hostC) {
    // The stem directions are read from the node, which a configuration rewrites, so they are copied under the
    // codec lock; the printing, which may be slow on the debug channel, happens once a block may run again.
    struct Direction {
        float azimuth, elevation;
    };
    std::array<Direction, kMaxHostChannels> stems{};
    int stemCount = 0;
    std::array<float, 3> rotation{};  // yaw, pitch, roll
    bool rotates = false;
    bool hasNode = false;
    DecoderKind kind{};
    {
        gate_.Enter();
        const GateHold hold(gate_);
        kind = kind_.load();
        if (const auto node = Node()) {
            hasNode = true;
            stemCount = std::clamp(node->GetChannelCount(), 0, kMaxHostChannels);
            for (int stem = 0; stem < stemCount; ++stem)
                stems[stem] = {node->GetAzimuth(stem), node->GetElevation(stem)};
            const auto* r =
                kind == DecoderKind::Binaural ? dynamic_cast<const ambisonics::Rotation*>(node.get()) : nullptr;
            if (r) {
                rotates = true;
                rotation = {r->GetYaw(), r->GetPitch(), r->GetRoll()};
            }
        }
    }
    const CodecText text = Text();
    DebugPrint("Decoder     : %d", handle);
    if (text[0] != '\0') DebugPrint("            : %s", text.data());
    DebugPrint("        Host: %d, %d, %d", hostA, hostB, hostC);
    DebugPrint("        Type: %s", DecoderTypeName(kind));
    DebugPrint("         I/O: %d, %d", ioInputs_.load(), ioOutputs_.load());
    DebugPrint("        Gain: %f", static_cast<double>(lastGain_.load()));
    if (!hasNode) return;
    if (rotates) {
        DebugPrint("         Yaw: %f", static_cast<double>(rotation[0]));
        DebugPrint("       Pitch: %f", static_cast<double>(rotation[1]));
        DebugPrint("        Roll: %f", static_cast<double>(rotation[2]));
    }
    for (int stem = 0; stem < stemCount; ++stem)
        DebugPrint("        Stem: %d -> %f, %f", stem, static_cast<double>(stems[stem].azimuth),
                   static_cast<double>(stems[stem].elevation));
}

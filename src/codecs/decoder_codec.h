#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <vector>

#include "codecs/ambisonics_codec.h"
#include "codecs/configuration_gate.h"
#include "orbelane/Nodes.h"

/// The decoder codec: an ambisonic block in, loudspeaker or headphone channels out, through one decoder node
/// (binaural for host format 29, spectral otherwise). It turns the host's output count and format into the
/// node's layout and a map from node outputs (stems) to host channels.
///
/// Threads: Configure, SetStem, Dump and Process take the codec lock in turn (Dump only to copy the stem
/// table, and prints after); a block that arrives while a configuration is called or runs, or sees one called
/// while it waits, returns false at once, so it waits for no configuration at all. SetRotation and GetLatency
/// take no codec lock and hold the node alive while they use it, so a configuration that replaces the node
/// never frees it under them, and a head tracker's rotation never waits for a rebuild.
///
/// A configuration that changes to or from the binaural format makes a new node, which starts from its own
/// defaults: 48 kHz, whatever rate the host set before, until the host sets the rate again.
class QZAmbisonicsDecoder final : public AmbisonicsCodec {
public:
    QZAmbisonicsDecoder(int inputs, int outputs, HostFormat format);
    ~QZAmbisonicsDecoder() override;

    /// Stores the counts and format (the node keeps its configuration). Counts below 0 or above 64 are
    /// refused with 0 and change nothing.
    int SetIO(int inputs, int outputs, HostFormat format) override;
    /// [any thread] The counts and format last stored; safe beside a configuration on another thread.
    int GetInputCount() const override { return ioInputs_.load(); }
    int GetOutputCount() const override { return ioOutputs_.load(); }
    HostFormat GetHostFormat() const override { return ioFormat_.load(); }
    /// Forwards to the node, which takes it at its next block. Returns 1.
    int SetSampleRate(int rate) override;
    void Dump(CodecHandle handle, int type, int hostA, int hostB, int hostC) override;
    int GetLatency() override;
    /// False while configuring or before the first configuration, and for what the node refuses. Reads at most
    /// the input and output counts in force of pointers (six for five outputs in format 2); a null output is
    /// skipped. In place gives what separate buffers give.
    bool Process(const float* const* in, float* const* out, std::int64_t frames, float gain, float* gainState) override;
    /// Degrees; reaches a binaural node only.
    void SetRotation(float yaw, float pitch, float roll) override;

    /// Chooses the node, its layout and the stem map for the counts and format, then rebuilds the node on this
    /// thread. Counts outside 1 to 64 are refused: false, nothing changed.
    bool Configure(int inputs, int outputs, HostFormat format);
    /// Routes a stem to a host channel and points it (degrees): an elevation of exactly +-90 stays, any other is
    /// limited to +-45. Ignored with a format that fixes the map, for a non-finite azimuth and for a stem outside
    /// 0 to 63. Returns 0.
    int SetStem(int stem, int hostChannel, float azimuth, float elevation);

private:
    std::shared_ptr<ambisonics::Decoder> Node() const { return node_.load(); }
    void StoreIO(int inputs, int outputs, HostFormat format);
    float* const* RouteOutputs(float* const* out, int nOut, int frames);
    void ClearUnreached(float* const* out, int nOut, int frames, bool nodeRan);

    std::atomic<DecoderKind> kind_{DecoderKind::Spectral};
    std::atomic<std::shared_ptr<ambisonics::Decoder>> node_;
    ConfigurationGate gate_;
    std::map<int, int> stemMap_;  // stem -> host channel
    bool fixedFormat_ = false;
    std::vector<float> zeros_;
    std::vector<float> scratch_;
    std::vector<const float*> inPtrs_;
    std::vector<float*> outPtrs_;
    std::atomic<float> lastGain_{0.0f};
    // Copies of the base's counts for the getters, which the registry calls beside a configuration.
    std::atomic<int> ioInputs_{0};
    std::atomic<int> ioOutputs_{0};
    std::atomic<HostFormat> ioFormat_{-1};
};

/// "Basic", "Binaural", "Single", "Spectral", "Omni" for kinds 0 to 4, else "".
const char* DecoderTypeName(DecoderKind kind);

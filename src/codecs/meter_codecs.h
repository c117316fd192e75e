#pragma once

#include <memory>

#include "codecs/ambisonics_codec.h"
#include "orbelane/Nodes.h"
#include "orbelane/Readouts.h"

/// Channel counts a meter codec takes, inputs and outputs alike.
inline constexpr int kMeterMinChannels = 1;
inline constexpr int kMeterMaxChannels = 64;

/// What both meter codecs share: an ambisonic bus in, read by a meter node. The node runs at 48 kHz whatever
/// the host's rate; the output buffers are never touched. No mutex of its own: the registry lock orders its
/// calls, and the read-out may run beside a block.
template <class MeterNode>
class MeterCodec : public AmbisonicsCodec {
public:
    /// Counts outside 1 to 64 are refused with 0 and change nothing; otherwise the order follows the inputs.
    int SetIO(int inputs, int outputs, HostFormat format) override;
    int GetLatency() override;
    /// Feeds the inputs to the meter; false for negative frames or a null input array.
    bool Process(const float* const* in, float* const* out, std::int64_t frames, float gain, float* gainState) override;

protected:
    MeterCodec(int inputs, int outputs, std::unique_ptr<MeterNode> node);

    std::unique_ptr<MeterNode> node_;
};

/// The power-map meter codec (CodecType 4): a map out through ReadPowerMap.
class QZAmbisonicsMeterCoder final : public MeterCodec<ambisonics::PowerMapMeter> {
public:
    QZAmbisonicsMeterCoder(int inputs, int outputs);

    /// Writes the record when a map is ready and returns 1; otherwise 0, the record untouched.
    int ReadPowerMap(PowerMapReadout* out);
    void SetDisplayWidth(int points);
    void SetHorizontalFieldOfView(int degrees);
    void SetReservedPair(float first, float second);
};

/// The direction-of-arrival meter codec (CodecType 5): sectors per band out through ReadDOA.
class QZAmbisonicsMeterDOA final : public MeterCodec<ambisonics::DOAMeter> {
public:
    QZAmbisonicsMeterDOA(int inputs, int outputs);

    /// Fills the record with the display set the meter has been writing; returns 1.
    int ReadDOA(DOAReadout* out);
};

#pragma once

#include <memory>

#include "codecs/ambisonics_codec.h"
#include "orbelane/Nodes.h"
#include "orbelane/Readouts.h"

/// Channel counts a meter codec takes, inputs and outputs alike.
inline constexpr int kMeterMinChannels = 1;
inline constexpr int kMeterMaxChannels = 64;

/// The power-map meter codec (CodecType 4): an ambisonic bus in, a map out through ReadPowerMap. Its node
/// runs at 48 kHz whatever the host's rate; the output buffers are never touched. No mutex of its own: the
/// registry lock orders its calls, and the read-out may run beside a block.
class QZAmbisonicsMeterCoder final : public AmbisonicsCodec {
public:
    QZAmbisonicsMeterCoder(int inputs, int outputs);

    /// Counts outside 1 to 64 are refused with 0 and change nothing; otherwise the order follows the inputs.
    int SetIO(int inputs, int outputs, HostFormat format) override;
    int GetLatency() override;
    /// Feeds the inputs to the meter; false for negative frames or a null input array.
    bool Process(const float* const* in, float* const* out, std::int64_t frames, float gain, float* gainState) override;

    /// Writes the record when a map is ready and returns 1; otherwise 0, the record untouched.
    int ReadPowerMap(PowerMapReadout* out);
    void SetDisplayWidth(int points);
    void SetHorizontalFieldOfView(int degrees);
    void SetReservedPair(float first, float second);

private:
    std::unique_ptr<ambisonics::PowerMapMeter> node_;
};

/// The direction-of-arrival meter codec (CodecType 5); as QZAmbisonicsMeterCoder, read through ReadDOA.
class QZAmbisonicsMeterDOA final : public AmbisonicsCodec {
public:
    QZAmbisonicsMeterDOA(int inputs, int outputs);

    int SetIO(int inputs, int outputs, HostFormat format) override;
    int GetLatency() override;
    bool Process(const float* const* in, float* const* out, std::int64_t frames, float gain, float* gainState) override;

    /// Fills the record with the display set the meter has been writing; returns 1.
    int ReadDOA(DOAReadout* out);

private:
    std::unique_ptr<ambisonics::DOAMeter> node_;
};

#pragma once

#include "modules/meters/ambi_doa.h"
#include "nodes/meter_node.h"
#include "orbelane/Nodes.h"

namespace ambisonics {

/// The direction-of-arrival meter: per band, up to 16 sectors (band order at most 4), whatever the input
/// order. The module gathers its own frames, so the node has no queues and no output; it configures the
/// module at its first Reset or block after a change of order or rate, on that thread. The read-out may
/// come from another thread than the blocks.
class DOAMeterImpl final : public MeterNode<DOAMeter, DOAMeterImpl> {
public:
    DOAMeterImpl();
    ~DOAMeterImpl() override;
    DOAMeterImpl(const DOAMeterImpl&) = delete;
    DOAMeterImpl& operator=(const DOAMeterImpl&) = delete;

    /// The module's processing delay, 2048 samples.
    int GetLatency() const override;

    /// 133.
    int GetBandCount() const override;
    int ReadDisplay(float** azimuth, float** elevation, float** colour, float** alpha, const int** sectorsPerBand,
                    int* maxSectors, int* firstBand, int* lastBand) override;

    void Reconfigure();
    void Analyse(const float* const* in, int nCh, int frames);

private:
    ambi_doa module_ = nullptr;
};

}  // namespace ambisonics

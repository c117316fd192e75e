#pragma once

#include <atomic>

#include "modules/meters/ambi_powermap.h"
#include "nodes/meter_node.h"
#include "orbelane/Nodes.h"

namespace ambisonics {

/// The power-map meter: a steered-response-power map at band order at most 2, whatever the input order,
/// normalised for display. The module gathers its own frames, so the node has no queues and no output; it
/// configures the module at its first Reset or block after a change of order, rate, display width or field
/// of view, on that thread. The read-out and the display settings may come from another thread than the
/// blocks.
class PowerMapMeterImpl final : public MeterNode<PowerMapMeter, PowerMapMeterImpl> {
public:
    PowerMapMeterImpl();
    ~PowerMapMeterImpl() override;
    PowerMapMeterImpl(const PowerMapMeterImpl&) = delete;
    PowerMapMeterImpl& operator=(const PowerMapMeterImpl&) = delete;

    /// The module's processing delay, 2560 samples.
    int GetLatency() const override;

    int ReadMap(const float** dirs, const float** map, int* pointCount, int* width, int* hfov, int* aspect) override;
    void SetNormalisationType(int type) override;
    void SetMaximum(float value) override;
    void SetMinimum(float value) override;
    int GetNormalisationType() const override;
    float GetMaximum() const override;
    float GetMinimum() const override;
    /// 1 to 1024 points; another value, or the present width, changes nothing.
    void SetDisplayWidth(int points) override;
    void SetHorizontalFieldOfView(int degrees) override;
    void SetReservedPair(float first, float second) override;

    void Reconfigure();
    void Analyse(const float* const* in, int nCh, int frames);

private:
    std::atomic<int> displayWidth_{kPowerMapDefaultDisplayWidth};
    ambi_powermap module_ = nullptr;
};

}  // namespace ambisonics

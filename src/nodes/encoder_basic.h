#pragma once

#include <array>
#include <memory>
#include <optional>

#include "nodes/framed_node.h"

struct ambi_enc_state;

namespace ambisonics {

/// Point-source encoder node: each stem is panned to its direction, 64-sample frames, latency 64.
/// Stems follow the layout: codes with built-in directions place them at the next reconfiguration, and
/// SetDirection moves them until then. Distances are recorded for the host; processing ignores them.
class EncoderBasic final : public FramedNode<Encoder, EncoderBasic> {
public:
    /// Throws std::bad_alloc when memory runs out.
    EncoderBasic();
    ~EncoderBasic() override;

    int GetLatency() const override;
    void SetDirection(int index, float azimuth, float elevation, float distance) override;
    float GetAzimuth(int index) const override;
    float GetElevation(int index) const override;
    float GetDistance(int index) const override;

private:
    friend class FramedNode<Encoder, EncoderBasic>;
    void Reconfigure();
    void ProcessFrame(const float* const* in, float* const* out, int nIn, int nOut);
    void PlaceLayoutStems();
    bool IsStem(int index) const;

    struct ModuleRelease {
        void operator()(ambi_enc_state* module) const;
    };
    std::unique_ptr<ambi_enc_state, ModuleRelease> module_;
    std::array<std::optional<float>, kMaxChannels> distances_{};
};

}  // namespace ambisonics

#pragma once

#include "nodes/framed_transformer.h"
#include "orbelane/Nodes.h"

struct ambi_upmix_state;

namespace ambisonics {

/// Raises a sound field from its input order to the node's order (the output order), 1 to 7, in 128-sample
/// frames. Latency 1792 samples. Until both orders are set and the input order is at most the output order,
/// its blocks return false.
class TransformerUpmix final : public FramedTransformer<TransformerUpmix>, public Upmix {
public:
    /// Throws std::bad_alloc when memory is exhausted.
    TransformerUpmix();
    ~TransformerUpmix() override;
    TransformerUpmix(const TransformerUpmix&) = delete;
    TransformerUpmix& operator=(const TransformerUpmix&) = delete;

    int GetLatency() const override;
    void SetInputOrder(int order) override { state_.Store(inputOrder_, order); }
    int GetInputOrder() const override { return inputOrder_; }

    /// Rebuilds the module on the calling thread.
    void Reconfigure();
    void ProcessFrame(const float* const* in, float* const* out, int nIn, int nOut);

private:
    int inputOrder_ = -1;
    ambi_upmix_state* module_ = nullptr;
};

}  // namespace ambisonics

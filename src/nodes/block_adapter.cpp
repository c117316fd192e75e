#include "nodes/block_adapter.h"

namespace ambisonics {

void BlockAdapter::Configure(int inputs, int outputs, int frameSize) {
    const auto capacity = static_cast<Queue::capacity_type>(frameSize);
    std::vector<Queue> newInputs(static_cast<size_t>(inputs), Queue(capacity));
    std::vector<Queue> newOutputs(static_cast<size_t>(outputs), Queue(capacity));
    std::vector<const float*> newMovingIn(newInputs.size()), newFrameIn(newInputs.size());
    std::vector<float*> newMovingOut(newOutputs.size()), newFrameOut(newOutputs.size());

    inputs_.swap(newInputs);
    outputs_.swap(newOutputs);
    movingIn_.swap(newMovingIn);
    frameIn_.swap(newFrameIn);
    movingOut_.swap(newMovingOut);
    frameOut_.swap(newFrameOut);
    frameSize_ = frameSize;
    Reset();
}

void BlockAdapter::Reset() {
    const auto frame = static_cast<Queue::capacity_type>(frameSize_);
    for (Queue& q : inputs_) q.clear();
    for (Queue& q : outputs_) q.assign(frame, frame, 0.0f);
}

}  // namespace ambisonics

#include "nodes/block_adapter.h"

#include <functional>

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

bool BlockAdapter::OutputsMeetInputs(const float* const* in, int nIn, float* const* out, int nOut, int frames) {
    if (nIn == 0) return false;
    // std::less orders unrelated pointers, which the built-in comparisons do not promise.
    const std::less<> before;
    const auto meet = [&](const float* a, const float* aEnd, const float* b, const float* bEnd) {
        return before(a, bEnd) && before(b, aEnd);
    };
    const float* low = in[0];
    const float* high = in[0] + frames;
    for (int c = 1; c < nIn; ++c) {
        if (before(in[c], low)) low = in[c];
        if (before(high, in[c] + frames)) high = in[c] + frames;
    }
    for (int o = 0; o < nOut; ++o) {
        const float* d = out[o];
        if (!d || !meet(d, d + frames, low, high)) continue;
        for (int c = 0; c < nIn; ++c)
            if (meet(d, d + frames, in[c], in[c] + frames)) return true;
    }
    return false;
}

}  // namespace ambisonics

#include "nodes/block_adapter.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>

namespace ambisonics {

void BlockAdapter::Configure(int inputs, int outputs, int frameSize, FrameOutputs frameOutputs) {
    const auto frame = static_cast<Queue::size_type>(frameSize);
    std::vector<Queue> newInputs(static_cast<std::size_t>(inputs), Queue(frame, frame, 0.0f));
    std::vector<Queue> newOutputs(static_cast<std::size_t>(outputs), Queue(frame, frame, 0.0f));
    std::vector<const float*> newMovingIn(static_cast<std::size_t>(inputs)), newFrameIn(newMovingIn.size());
    std::vector<float*> newMovingOut(static_cast<std::size_t>(outputs)), newFrameOut(newMovingOut.size());

    inputs_.swap(newInputs);
    outputs_.swap(newOutputs);
    movingIn_.swap(newMovingIn);
    frameIn_.swap(newFrameIn);
    movingOut_.swap(newMovingOut);
    frameOut_.swap(newFrameOut);
    inputCount_ = inputs;
    outputCount_ = outputs;
    frameSize_ = frameSize;
    frameOutputs_ = frameOutputs;
    Reset();
}

void BlockAdapter::Reset() {
    position_ = 0;
    for (Queue& q : outputs_) std::fill(q.begin(), q.end(), 0.0f);
}

bool BlockAdapter::OutputsMeetInputs(const float* const* in, int nIn, float* const* out, int nOut, int frames) {
    // std::less orders unrelated pointers, which the built-in comparisons do not promise.
    const std::less<> before;
    // Every channel spans the same frames samples, so an output meets an input exactly when the last input
    // to start before the output's end reaches past the output's start: one search per output among the
    // sorted starts, instead of a test against every input.
    constexpr int kSortedInputs = 64;
    std::array<const float*, kSortedInputs> starts{};
    for (int first = 0; first < nIn; first += kSortedInputs) {
        const auto sorted = starts.begin() + std::min(kSortedInputs, nIn - first);
        std::copy_n(in + first, sorted - starts.begin(), starts.begin());
        std::sort(starts.begin(), sorted, before);
        for (int o = 0; o < nOut; ++o) {
            const float* d = out[o];
            if (!d) continue;
            const auto after = std::lower_bound(starts.begin(), sorted, d + frames, before);
            if (after != starts.begin() && before(d, *(after - 1) + frames)) return true;
        }
    }
    return false;
}

bool BlockAdapter::OutputsLieApart(float* const* out, int nOut, int frames) {
    const std::less<> before;
    // Apart exactly when each start, in sorted order, lies a whole channel past the one before.
    constexpr int kMaxSorted = 64;
    if (nOut > kMaxSorted) return false;
    std::array<float*, kMaxSorted> starts{};
    const auto sorted = std::copy_n(out, nOut, starts.begin());
    if (std::find(starts.begin(), sorted, nullptr) != sorted) return false;
    std::sort(starts.begin(), sorted, before);
    for (auto s = starts.begin(); s + 1 < sorted; ++s)
        if (before(*(s + 1), *s + frames)) return false;
    return true;
}

}  // namespace ambisonics

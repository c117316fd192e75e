#pragma once

#include <algorithm>
#include <boost/circular_buffer.hpp>
#include <vector>

#include "nodes/gain_ramp.h"

namespace ambisonics {

/// Lets a module that works on fixed frames of F samples take host blocks of any length. Each input channel
/// gathers in a queue until a whole frame is there; each output channel holds the samples of the last frame
/// that the host has not taken yet. Input and output queues together always hold F samples, so every sample
/// leaves exactly F samples after it entered, and no queue ever grows past F.
///
/// The output passes through the gain ramp on its way to the host. Once configured, a block allocates nothing.
class BlockAdapter {
public:
    /// Sizes `inputs` input and `outputs` output queues for frames of `frameSize` samples and primes them as
    /// Reset does. May throw std::bad_alloc, leaving the adapter as it was.
    void Configure(int inputs, int outputs, int frameSize);

    /// Empties the input queues and fills every output queue with one frame of zeros.
    void Reset();

    /// False until the first Configure (and after one with no inputs or no outputs).
    bool HasQueues() const { return !inputs_.empty() && !outputs_.empty(); }
    int InputCount() const { return static_cast<int>(inputs_.size()); }
    int OutputCount() const { return static_cast<int>(outputs_.size()); }
    int FrameSize() const { return frameSize_; }

    /// Runs frames > 0 samples. `in` must hold InputCount() pointers valid for `frames` samples and `out`
    /// OutputCount() pointers, any of which may be null (that channel is skipped). Calls
    /// frame(const float* const* in, float* const* out, int nIn, int nOut) once per gathered frame; it must
    /// overwrite F samples of every output. The output is ramped towards `gain` from *gainState (see
    /// GainRamp::Begin), added to the host's buffers when `accumulate` is set, and the gain reached goes back
    /// into *gainState. Returns false only when a queue lost its contiguity, which the invariants rule out.
    template <typename Frame>
    bool Run(float* const* out, const float* const* in, int frames, float gain, float* gainState, bool accumulate,
             Frame&& frame);

private:
    using Queue = boost::circular_buffer<float>;

    // Appends a run of samples. An empty queue takes them as one block copy from the start of its storage;
    // only the first chunk of a block, which continues a partial frame, goes through the ring's insert.
    static void Append(Queue& q, const float* samples, int n) {
        if (q.empty())
            q.assign(q.capacity(), samples, samples + n);
        else
            q.insert(q.end(), samples, samples + n);
    }

    // True when an output channel (null ones aside) shares memory with an input channel, each `frames` long.
    static bool OutputsMeetInputs(const float* const* in, int nIn, float* const* out, int nOut, int frames);

    // Runs the module on the gathered frame: from the input queues, or from frameIn_ when inputFromHost.
    template <typename Frame>
    void RunFrame(Frame& frame, bool inputFromHost);

    std::vector<Queue> inputs_;
    std::vector<Queue> outputs_;
    GainRamp ramp_;
    std::vector<const float*> movingIn_;
    std::vector<float*> movingOut_;
    std::vector<const float*> frameIn_;
    std::vector<float*> frameOut_;
    int frameSize_ = 0;
};

template <typename Frame>
bool BlockAdapter::Run(float* const* out, const float* const* in, int frames, float gain, float* gainState,
                       bool accumulate, Frame&& frame) {
    const int nIn = InputCount();
    const int nOut = OutputCount();
    ramp_.Begin(gain, gainState);
    std::copy_n(in, nIn, movingIn_.begin());
    std::copy_n(out, nOut, movingOut_.begin());
    // Delivering a chunk writes the host's outputs before its frame runs, so the module may read its input
    // from the host's buffers only when no output can overwrite them (a host may process in place). A block
    // shorter than a frame never hands one over whole, and is spared the comparison.
    const bool inputStaysIntact = frames >= frameSize_ && !OutputsMeetInputs(in, nIn, out, nOut, frames);

    for (int remaining = frames; remaining > 0;) {
        const int len = std::min(remaining, static_cast<int>(outputs_[0].size()));
        // A whole frame that the host holds in one piece goes to the module from the host's buffers; the
        // input queues stay empty, as they would after that frame.
        const bool wholeFrame = inputStaysIntact && len == frameSize_ && inputs_[0].empty();
        for (int c = 0; c < nIn; ++c) {
            if (wholeFrame)
                frameIn_[c] = movingIn_[c];
            else
                Append(inputs_[c], movingIn_[c], len);
            movingIn_[c] += len;
        }
        for (int c = 0; c < nOut; ++c) {
            const auto run = outputs_[c].array_one();
            if (static_cast<int>(run.second) < len) {
                ramp_.End(gainState);
                return false;
            }
            frameOut_[c] = run.first;
        }
        if (accumulate)
            ramp_.AccumulateMultichannel(movingOut_.data(), frameOut_.data(), nOut, len, 0, 0);
        else
            ramp_.CopyMultichannel(movingOut_.data(), frameOut_.data(), nOut, len, 0, 0);
        for (int c = 0; c < nOut; ++c) {
            outputs_[c].erase_begin(static_cast<Queue::size_type>(len));
            if (movingOut_[c]) movingOut_[c] += len;
        }
        if (outputs_[0].empty()) RunFrame(frame, wholeFrame);
        remaining -= len;
    }
    ramp_.End(gainState);
    return true;
}

template <typename Frame>
void BlockAdapter::RunFrame(Frame& frame, bool inputFromHost) {
    const auto gathered = inputFromHost ? static_cast<Queue::size_type>(frameSize_) : inputs_[0].size();
    if (!inputFromHost)
        for (size_t c = 0; c < inputs_.size(); ++c) frameIn_[c] = inputs_[c].linearize();
    for (size_t c = 0; c < outputs_.size(); ++c) {
        Queue& q = outputs_[c];
        if (q.empty()) {
            q.assign(std::max(q.capacity(), gathered), gathered, 0.0f);
        } else {
            if (q.capacity() < gathered) q.set_capacity(gathered);
            if (q.size() < gathered)
                q.resize(gathered, 0.0f);
            else
                q.erase_end(q.size() - gathered);
        }
        frameOut_[c] = q.linearize();
    }
    frame(frameIn_.data(), frameOut_.data(), InputCount(), OutputCount());
    for (Queue& q : inputs_) q.clear();
}

}  // namespace ambisonics

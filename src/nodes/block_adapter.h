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
/// As the two sides always hold one frame between them, both queues of a channel share one position: the input
/// queue holds the samples before it, the output queue the last frame's samples from it on. Each queue is a
/// ring of F samples that stays full and is never rotated, so its storage is one linear run: appending and
/// delivering are block copies at the position, never sample by sample, and a frame always lies in one piece.
///
/// The output passes through the gain ramp on its way to the host. Once configured, a block allocates nothing.
class BlockAdapter {
public:
    /// Where the frames may write. Every frame function overwrites the F samples of each output; one that never
    /// reads an output before it has written it may also write into the host's buffers, which spares the copy
    /// out of the queues for every frame whose output the same block takes whole.
    enum class FrameOutputs { kQueues, kHostWhenWhole };

    /// Sizes `inputs` input and `outputs` output queues for frames of `frameSize` samples and primes them as
    /// Reset does. May throw std::bad_alloc, leaving the adapter as it was.
    void Configure(int inputs, int outputs, int frameSize, FrameOutputs frameOutputs = FrameOutputs::kQueues);

    /// Empties the input queues and fills every output queue with one frame of zeros.
    void Reset();

    /// False until the first Configure (and after one with no inputs or no outputs).
    bool HasQueues() const { return inputCount_ > 0 && outputCount_ > 0; }
    int InputCount() const { return inputCount_; }
    int OutputCount() const { return outputCount_; }
    int FrameSize() const { return frameSize_; }

    /// Runs frames > 0 samples. `in` must hold InputCount() pointers valid for `frames` samples and `out`
    /// OutputCount() pointers, any of which may be null (that channel is skipped). Calls
    /// frame(const float* const* in, float* const* out, int nIn, int nOut) once per gathered frame; it must
    /// overwrite F samples of every output. The output is ramped towards `gain` from *gainState (see
    /// GainRamp::Begin), added to the host's buffers when `accumulate` is set, and the gain reached goes back
    /// into *gainState. Returns true.
    template <typename Frame>
    bool Run(float* const* out, const float* const* in, int frames, float gain, float* gainState, bool accumulate,
             Frame&& frame);

private:
    using Queue = boost::circular_buffer<float>;

    // The first sample of a queue's run (see the class comment).
    float* InputQueue(int c) { return inputs_[c].array_one().first; }
    float* OutputQueue(int c) { return outputs_[c].array_one().first; }

    // True when an output channel (null ones aside) shares memory with an input channel, each `frames` long.
    static bool OutputsMeetInputs(const float* const* in, int nIn, float* const* out, int nOut, int frames);

    // True when no output channel is null and no two share memory, each `frames` long.
    static bool OutputsLieApart(float* const* out, int nOut, int frames);

    // Runs the module on the gathered frame: from the input queues, or from frameIn_ when inputFromHost; into the
    // output queues, or into the host's buffers at the moving output pointers when outputToHost.
    template <typename Frame>
    void RunFrame(Frame& frame, bool inputFromHost, bool outputToHost);

    std::vector<Queue> inputs_;   // InputCount() queues, each holding F samples
    std::vector<Queue> outputs_;  // OutputCount() queues, each holding F samples
    int inputCount_ = 0;
    int outputCount_ = 0;
    int position_ = 0;  // samples of the frame that the input queues have gathered
    GainRamp ramp_;
    std::vector<const float*> movingIn_;
    std::vector<float*> movingOut_;
    std::vector<const float*> frameIn_;
    std::vector<float*> frameOut_;
    int frameSize_ = 0;
    FrameOutputs frameOutputs_ = FrameOutputs::kQueues;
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
    // A frame whose output the same block takes whole may write it into the host's buffers, where the ramp then
    // scales it in place, when those buffers are the frame's alone and what they hold is to be replaced.
    const bool outputsToHost = frameOutputs_ == FrameOutputs::kHostWhenWhole && frames > frameSize_ && !accumulate &&
                               inputStaysIntact && OutputsLieApart(out, nOut, frames);
    bool frameInHost = false;  // the last frame's output waits in the host's buffers for this chunk

    for (int remaining = frames; remaining > 0;) {
        const int len = std::min(remaining, frameSize_ - position_);
        // A whole frame that the host holds in one piece goes to the module from the host's buffers; the
        // input queues stay empty, as they would after that frame.
        const bool wholeFrame = inputStaysIntact && len == frameSize_;
        for (int c = 0; c < nIn; ++c) {
            if (wholeFrame)
                frameIn_[c] = movingIn_[c];
            else
                std::copy_n(movingIn_[c], len, InputQueue(c) + position_);
            movingIn_[c] += len;
        }
        if (frameInHost) {
            ramp_.ScaleInPlaceMultichannel(movingOut_.data(), nOut, len, 0);
        } else {
            for (int c = 0; c < nOut; ++c) frameOut_[c] = OutputQueue(c) + position_;
            if (accumulate)
                ramp_.AccumulateMultichannel(movingOut_.data(), frameOut_.data(), nOut, len, 0, 0);
            else
                ramp_.CopyMultichannel(movingOut_.data(), frameOut_.data(), nOut, len, 0, 0);
        }
        for (int c = 0; c < nOut; ++c)
            if (movingOut_[c]) movingOut_[c] += len;
        remaining -= len;
        position_ += len;
        if (position_ == frameSize_) {
            position_ = 0;
            frameInHost = outputsToHost && remaining >= frameSize_;
            RunFrame(frame, wholeFrame, frameInHost);
        }
    }
    ramp_.End(gainState);
    return true;
}

template <typename Frame>
void BlockAdapter::RunFrame(Frame& frame, bool inputFromHost, bool outputToHost) {
    if (!inputFromHost)
        for (int c = 0; c < inputCount_; ++c) frameIn_[c] = InputQueue(c);
    if (outputToHost)
        std::copy(movingOut_.begin(), movingOut_.end(), frameOut_.begin());
    else
        for (int c = 0; c < outputCount_; ++c) frameOut_[c] = OutputQueue(c);
    frame(frameIn_.data(), frameOut_.data(), InputCount(), OutputCount());
}

}  // namespace ambisonics

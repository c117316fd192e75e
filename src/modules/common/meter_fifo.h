#pragma once

#include <vector>

// The input FIFO of the meters: gathers the channels of blocks of any length into frames of a fixed length.
// [audio thread] Allocates only when constructed.
class MeterFifo {
public:
    /// Room for `channels` rows of `frameSamples` samples, all zero.
    MeterFifo(int channels, int frameSamples);

    /// Appends samples offset .. offset + count - 1 of the block, up to the end of the frame, and returns how
    /// many it took. Rows 0 .. min(nIn, nSH) - 1 come from in[row]; the rows from there up to nSH get zeros.
    /// A sample that is not finite enters as 0, so that one bad sample cannot stay in a meter's averages.
    int append(const float* const* in, int nIn, int nSH, int offset, int count);

    /// Appends a whole block of `count` samples; each time a frame fills, starts the next one and calls
    /// onFrame(), which reads the frame just filled through rows().
    template <class OnFrame>
    void feed(const float* const* in, int nIn, int nSH, int count, OnFrame&& onFrame) {
        for (int done = 0; done < count;) {
            done += append(in, nIn, nSH, done, count - done);
            if (!full()) break;
            restart();
            onFrame();
        }
    }

    bool full() const { return index_ == frameSamples_; }
    /// Starts the next frame.
    void restart() { index_ = 0; }
    int index() const { return index_; }
    int frame_samples() const { return frameSamples_; }

    /// Row pointers of the frame, one per channel.
    const float* const* rows() const { return rows_.data(); }

private:
    int channels_;
    int frameSamples_;
    int index_ = 0;
    std::vector<float> samples_;
    std::vector<float*> rows_;
};

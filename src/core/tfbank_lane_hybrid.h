#pragma once

#include <cstddef>
#include <vector>

/// The hybrid stage of the filterbank core for all channels at once, one channel in each vector lane: the
/// four lowest non-zero bins of each channel are split into a lower and an upper half by a seven-tap
/// half-band filter across hops, and the other bins are delayed to match. A row holds one bin or band of
/// every lane, as many floats as the lanes of its side (analysis or synthesis); a band is read through row
/// pointers:
///   band 0: bin 0;  bands 2k - 1, 2k (k = 1..4): the halves of bin k;  bands 9 .. R + 4: bins 5 .. R.
/// [one thread per object] Allocates at construction and on a stride change only.

/// Seven-tap half-band low-pass (-a, 0, b, 0.5, b, 0, -a), centred on the frame three hops back.
inline constexpr float kTfbankHalfbandA = 0.031273141f;
inline constexpr float kTfbankHalfbandB = 0.28127313f;
/// Frames of bins that the analysis keeps; the bands come from the frame three hops back.
inline constexpr int kTfbankHybridRingSlots = 7;
/// Bins 1 .. kTfbankHybridBins are split in halves.
inline constexpr int kTfbankHybridBins = 4;

class LaneHybrid {
public:
    LaneHybrid(int hop, std::size_t in_stride, std::size_t out_stride);

    /// Changes the lane counts; the first `keep` analysis lanes keep their frames, the others start from
    /// silence.
    void set_strides(std::size_t in_stride, std::size_t out_stride, int keep);
    void clear();

    /// Moves the ring on by one frame and gives the rows [R + 1][in_stride] of the new one, to be filled with
    /// the bins of this hop before analyse.
    float* next_frame_re() { return frame_re(0); }
    float* next_frame_im() { return frame_im(0); }
    void advance();
    /// Points re[b], im[b] at the R + 5 band rows of this hop (three hops late); valid until the next advance.
    void analyse(const float** re, const float** im);

    /// Points re[b], im[b] at writable rows for the R + 5 synthesis bands; the bins follow from them in
    /// bins_re, bins_im [R + 1][out_stride], whose rows 0 and 5 .. R the bands 0 and 9 .. R + 4 are.
    void synthesis_rows(float* bins_re, float* bins_im, float** re, float** im);
    /// Sums the halves of bins 1 to 4 into their rows of bins_re, bins_im.
    void synthesise(float* bins_re, float* bins_im) const;

private:
    float* frame_re(int hops_back);
    float* frame_im(int hops_back);

    int hop_;
    std::size_t in_stride_ = 0;
    std::size_t out_stride_ = 0;
    int slot_ = 0;
    std::vector<float> ring_re_, ring_im_;    // [slot][R + 1][in_stride]
    std::vector<float> split_re_, split_im_;  // the eight half bands of analysis [8][in_stride]
    std::vector<float> merge_re_, merge_im_;  // the eight half bands of synthesis [8][out_stride]
};

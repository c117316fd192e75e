/*
 * Keeps a ring of the last seven hops of bins and turns it into band rows, then folds band rows
 * back into bins. For each hop the caller advances the ring, fills the newest frame and runs the
 * analysis, which filters across the stored hops. On the way back it asks for the synthesis rows,
 * writes the bands there, and then has the halves summed into the same bin arrays. Most bands are
 * plain pointers into existing storage; just the eight half bands have buffers of their own.
 * Changing the strides replaces those buffers, so row pointers taken before are no longer valid.
 */
#include "core/tfbank_lane_hybrid.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/simd/lane_fft_kernels.h"

namespace {

constexpr int kHalves = 2 * kTfbankHybridBins;

// Copies the first `keep` lanes of each row into a buffer with another row stride and leaves the
// remaining lanes zero. With strides 4 and 8 and keep 4, row 2 moves from offset 8 to offset 16.
// An old stride of 0 means there are no frames yet, so nothing is copied.
std::vector<float> relaned(const std::vector<float>& old, std::size_t rows, std::size_t old_stride,
                           std::size_t new_stride, int keep) {
    std::vector<float> out(rows * new_stride, 0.0f);
    for (std::size_t r = 0; r < rows && old_stride > 0; ++r)
        std::copy_n(old.begin() + static_cast<std::ptrdiff_t>(r * old_stride), keep,
                    out.begin() + static_cast<std::ptrdiff_t>(r * new_stride));
    return out;
}

}  // namespace

// The strides are still 0 here, so nothing is kept and the ring starts as zeros. hop_ must be set
// first, because set_strides sizes the ring from it.
LaneHybrid::LaneHybrid(int hop, std::size_t in_stride, std::size_t out_stride) : hop_(hop) {
    set_strides(in_stride, out_stride, 0);
}

void LaneHybrid::set_strides(std::size_t in_stride, std::size_t out_stride, int keep) {
    const std::size_t rows = kTfbankHybridRingSlots * (static_cast<std::size_t>(hop_) + 1);
    // A lane can be kept only if it exists both before and after the change, as copying more would
    // run into the next row.
    keep = std::min(keep, static_cast<int>(std::min(in_stride, in_stride_)));
    // Made first and moved in, so that a failed allocation changes nothing.
    auto ring_re = relaned(ring_re_, rows, in_stride_, in_stride, keep);
    auto ring_im = relaned(ring_im_, rows, in_stride_, in_stride, keep);
    std::vector<float> split_re(kHalves * in_stride, 0.0f), split_im(kHalves * in_stride, 0.0f);
    std::vector<float> merge_re(kHalves * out_stride, 0.0f), merge_im(kHalves * out_stride, 0.0f);
    // From here on there are only moves and assignments. slot_ stays as it is, so the kept lanes
    // go on at the same place in the ring.
    ring_re_ = std::move(ring_re);
    ring_im_ = std::move(ring_im);
    split_re_ = std::move(split_re);
    split_im_ = std::move(split_im);
    merge_re_ = std::move(merge_re);
    merge_im_ = std::move(merge_im);
    in_stride_ = in_stride;
    out_stride_ = out_stride;
}

// The half-band buffers need no clearing for the analysis, which rewrites its own on each call.
void LaneHybrid::clear() {
    std::fill(ring_re_.begin(), ring_re_.end(), 0.0f);
    std::fill(ring_im_.begin(), ring_im_.end(), 0.0f);
}

float* LaneHybrid::frame_re(int hops_back) {
    // Adding the ring size keeps the left side of % from going negative for up to seven hops back:
    // slot_ 2 and six hops back give (2 - 6 + 7) % 7 = 3.
    const int slot = (slot_ - hops_back + kTfbankHybridRingSlots) % kTfbankHybridRingSlots;
    return ring_re_.data() + static_cast<std::size_t>(slot) * (static_cast<std::size_t>(hop_) + 1) * in_stride_;
}

float* LaneHybrid::frame_im(int hops_back) {
    const int slot = (slot_ - hops_back + kTfbankHybridRingSlots) % kTfbankHybridRingSlots;
    return ring_im_.data() + static_cast<std::size_t>(slot) * (static_cast<std::size_t>(hop_) + 1) * in_stride_;
}

void LaneHybrid::advance() {
    slot_ = (slot_ + 1) % kTfbankHybridRingSlots;
}

void LaneHybrid::analyse(const float** re, const float** im) {
    const std::size_t S = in_stride_;
    const float* delayed_re = frame_re(3);
    const float* delayed_im = frame_im(3);
    re[0] = delayed_re;
    im[0] = delayed_im;
    for (int k = 5; k <= hop_; ++k) {
        re[k + 4] = delayed_re + static_cast<std::size_t>(k) * S;
        im[k + 4] = delayed_im + static_cast<std::size_t>(k) * S;
    }
    for (int k = 1; k <= kTfbankHybridBins; ++k) {
        const std::size_t row = static_cast<std::size_t>(k) * S;
        // Hops 1 and 5 are left out because their filter taps are zero. Rows up to 4 are read, so
        // hop_ must be at least 4.
        const float* bin_re[] = {frame_re(0) + row, frame_re(2) + row, frame_re(3) + row, frame_re(4) + row,
                                 frame_re(6) + row};
        const float* bin_im[] = {frame_im(0) + row, frame_im(2) + row, frame_im(3) + row, frame_im(4) + row,
                                 frame_im(6) + row};
        // Bin k fills rows 2k - 2 and 2k - 1; bin 3 uses rows 4 and 5, which become bands 5 and 6
        // below.
        float* lower_re = split_re_.data() + static_cast<std::size_t>(2 * k - 2) * S;
        float* lower_im = split_im_.data() + static_cast<std::size_t>(2 * k - 2) * S;
        // The phase of odd bins turns by pi from hop to hop, which swaps the sign of the shifted filter.
        const float turn = k % 2 == 1 ? -1.0f : 1.0f;
        simd::lane_halfband_split(bin_re, bin_im, kTfbankHalfbandA, kTfbankHalfbandB, turn, S, lower_re, lower_im,
                                  lower_re + S, lower_im + S);
    }
    for (int h = 0; h < kHalves; ++h) {
        re[h + 1] = split_re_.data() + static_cast<std::size_t>(h) * S;
        im[h + 1] = split_im_.data() + static_cast<std::size_t>(h) * S;
    }
}

void LaneHybrid::synthesis_rows(float* bins_re, float* bins_im, float** re, float** im) {
    const std::size_t S = out_stride_;
    re[0] = bins_re;
    im[0] = bins_im;
    for (int h = 0; h < kHalves; ++h) {
        re[h + 1] = merge_re_.data() + static_cast<std::size_t>(h) * S;
        im[h + 1] = merge_im_.data() + static_cast<std::size_t>(h) * S;
    }
    for (int k = 5; k <= hop_; ++k) {
        re[k + 4] = bins_re + static_cast<std::size_t>(k) * S;
        im[k + 4] = bins_im + static_cast<std::size_t>(k) * S;
    }
}

void LaneHybrid::synthesise(float* bins_re, float* bins_im) const {
    const std::size_t S = out_stride_;
    // Only rows 1 to 4 are written, since the caller has already put the other bands straight into
    // the bins through the pointers from synthesis_rows. Both calls therefore need the same bin
    // arrays.
    for (int k = 1; k <= kTfbankHybridBins; ++k) {
        const std::size_t lower = static_cast<std::size_t>(2 * k - 2) * S;
        const std::size_t upper = lower + S;
        // __restrict promises that the real and imaginary output rows overlap neither each other
        // nor the merge buffers.
        float* __restrict out_re = bins_re + static_cast<std::size_t>(k) * S;
        float* __restrict out_im = bins_im + static_cast<std::size_t>(k) * S;
        for (std::size_t lane = 0; lane < S; ++lane) {
            out_re[lane] = merge_re_[lower + lane] + merge_re_[upper + lane];
            out_im[lane] = merge_im_[lower + lane] + merge_im_[upper + lane];
        }
    }
}

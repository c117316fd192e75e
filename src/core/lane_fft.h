#pragma once

#include <cstddef>
#include <vector>

/// Real transforms of 2N points for many channels at once, one channel in each vector lane: the data of a
/// block is [sample][lane] with a row stride of `stride` floats, so every butterfly runs over whole rows and
/// the bins come out [bin][lane], the order in which the band-domain modules read them. The scaling is that
/// of real_dft_plan: the forward transform is unscaled, the inverse divides by 2N.
/// The packed calls work in the caller's frame, with no copy: a frame [2N][stride] whose row 2m + 0/1 holds
/// the real/imaginary part of the complex point m, the even and odd samples of the real signal.
/// [one thread per object] Allocates at construction only.
class LaneRealFft {
public:
    /// N a power of two, at least 2; stride the number of lanes (channels rounded up as the caller likes).
    LaneRealFft(int n, std::size_t stride);

    std::size_t stride() const { return stride_; }
    /// x[2N][stride] -> re, im [N + 1][stride].
    void forward(const float* x, float* re, float* im);
    /// re, im [N + 1][stride] -> x[2N][stride]; the imaginary parts of bins 0 and N are ignored.
    void inverse(const float* re, const float* im, float* x);

    /// The row of a packed frame that sample i (< 2N) of the signal goes to for forward_packed: the points
    /// in bit-reversed order, as the butterflies take them.
    int packed_row(int i) const { return packed_rows_[static_cast<std::size_t>(i)]; }
    /// The forward transform of a frame filled through packed_row with half of each sample (the caller folds
    /// the one half into the product that fills the frame); the frame is overwritten.
    void forward_packed(float* frame, float* re, float* im);
    /// The row of inverse_unscaled's frame that sample i (< 2N) of the signal lands in: i itself, or with
    /// the transform in halves, i with its two lowest bits swapped (samples 4p .. 4p + 3 in rows 4p, 4p + 2,
    /// 4p + 1, 4p + 3), which keeps every sample in its own half of the frame and its own group of four.
    int inverse_row(int i) const { return inverse_rows_[static_cast<std::size_t>(i)]; }
    /// The inverse transform into a frame [2N][stride], sample i in row inverse_row(i), 2N times `inverse`'s
    /// result (the caller folds the 1 / (2N) into what it does next).
    void inverse_unscaled(const float* re, const float* im, float* frame);

private:
    int n_;
    std::size_t stride_;
    std::vector<int> bit_reversed_;
    std::vector<int> packed_rows_;            // 2N rows
    std::vector<float> tw_re_, tw_im_;        // e^(-2 pi i j / N), j < N/2
    std::vector<float> split_re_, split_im_;  // e^(-i pi k / N), k <= N
    // Strides of four lanes past a multiple of eight run the inverse as two transforms of N / 2 points side
    // by side, 2 stride lanes wide, so that no vector of eight is left half idle.
    bool inverse_in_halves_;
    std::vector<int> inverse_rows_;               // 2N rows
    std::vector<int> half_bit_reversed_;          // N / 2 points
    std::vector<float> half_tw_re_, half_tw_im_;  // e^(-2 pi i j / (N / 2)), j < N / 4
    std::vector<float> frame_;                    // [2N][stride] for the unpacked calls
};

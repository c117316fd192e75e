#pragma once

#include <cstddef>
#include <vector>

/// Real transforms of 2N points for many channels at once, one channel in each vector lane: the data of a
/// block is [sample][lane] with a row stride of `stride` floats, so every butterfly runs over whole rows and
/// the bins come out [bin][lane], the order in which the band-domain modules read them. The scaling is that
/// of real_dft_plan: the forward transform is unscaled, the inverse divides by 2N.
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

private:
    void transform(bool inverse);  // the N-point complex FFT of zr, zi in place

    int n_;
    std::size_t stride_;
    std::vector<int> bit_reversed_;
    std::vector<float> tw_re_, tw_im_;        // e^(-2 pi i j / N), j < N/2
    std::vector<float> split_re_, split_im_;  // e^(-i pi k / N), k <= N
    std::vector<float> zr_, zi_;              // [N][stride]
};

#pragma once

#include <array>

// The matrix mix of the frame modules that pan or decode with one matrix (the encoders, the broadband
// decoders, the rotator): out = M x in over one 64-sample frame. When the matrix has changed since the last
// frame, that frame fades linearly from the previous matrix's output to the new one's, so that a move never
// clicks: sample k takes (k+1)/64 of the new output and 1 - (k+1)/64 of the old, and the last sample is the new
// output alone.
//
// Matrices are row-major with 64 columns (row = output channel, column = input channel); frames are
// float[64][64], row = channel. Nothing here allocates after construction. One owner thread.
class MatrixCrossfade {
public:
    static constexpr int kFrameSamples = 64;
    static constexpr int kMaxChannels = 64;
    static constexpr int kStride = kMaxChannels;  // leading dimension of matrices and frames

    using Matrix = std::array<float, kMaxChannels * kStride>;
    using Frame = std::array<float, kMaxChannels * kFrameSamples>;

    /// Both matrices zero and no change pending.
    MatrixCrossfade();

    /// The matrix to mix with; a caller that changes it calls mark_changed().
    Matrix& matrix() { return current_; }
    const Matrix& matrix() const { return current_; }

    /// The next frame crossfades from the previous matrix to the current one.
    void mark_changed() { changed_ = true; }

    /// Zeroes the previous matrix, so that the next crossfade starts from silence.
    void clear_previous();

    /// out rows 0..rows-1 = M[0..rows-1][0..inner-1] x in rows 0..inner-1, crossfaded when a change is pending;
    /// then the previous matrix becomes the current one. rows and inner: 0..64 (0 gives nothing to mix).
    void apply(const Frame& in, Frame& out, int rows, int inner);

    /// As apply, over channels that lie in buffers of their own, 64 samples each: in[0..inner-1] and
    /// out[0..rows-1], where output row r is also scaled by gains[r] (null: by 1). No output may overlap an
    /// input or another output.
    void apply(const float* const* in, float* const* out, int rows, int inner, const float* gains);

    /// As the channel apply over the first (order+1)^2 rows, for a matrix that is block diagonal by harmonic
    /// degree (one (2l+1)-square block at rows and columns l^2.. for each degree l <= order, as a rotation of
    /// harmonics is): only the blocks are multiplied, everything off them is taken as zero. The matrix's rows
    /// from (order+1)^2 on must be zero, so that only the rows in use need become the previous matrix.
    /// order: 0..7; in and out hold (order+1)^2 channels of 64 samples, gains as many values or null.
    void apply_by_degree(const float* const* in, float* const* out, int order, const float* gains);

private:
    // out = diag(gains) x m x in over the degree blocks up to order.
    static void multiply_by_degree(const Matrix& m, const float* const* in, float* const* out, int order,
                                   const float* gains);
    // out rows = fade-in x out rows + fade-out x previousOut_ rows; no change is pending afterwards.
    void crossfade(float* const* out, int rows);
    // The previous matrix becomes the current one, whose rows from `rows` on are zero.
    void settle(int rows);

    Matrix current_{};
    Matrix previous_{};
    Frame previousOut_{};
    std::array<float, kFrameSamples> fadeIn_{};
    std::array<float, kFrameSamples> fadeOut_{};
    bool changed_ = false;
    int previousRows_ = 0;  // the rows of previous_ that may hold anything but zeros
};

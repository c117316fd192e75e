#pragma once

// Least-squares fits of functions sampled on a fixed grid onto the leading spherical harmonics of that grid.
//
// The fit of rows F[rows][points] onto the first n harmonics Y_n[n][points] is F·pinv(Y_n). Where Y_n has full
// row rank, as the harmonics of a grid much denser than their order do, pinv(Y_n) = Y_nᵀ·(Y_n·Y_nᵀ)⁻¹, and the
// Gram matrix of every n is a leading block of the Gram matrix of all the harmonics: one product over the grid
// serves the fits of every order, and each fit is one product and one small solve, where a pseudo-inverse by
// singular values would decompose the n × points matrix of each order.

#include <vector>

class HarmonicFit {
public:
    /// Y float[channels][points], row-major: the harmonics in channel order. Keeps a pointer to Y, which must
    /// outlive the fit. Throws std::bad_alloc.
    HarmonicFit(const float* Y, int channels, int points);

    /// coefficients[rows][n] = functions[rows][points] · pinv(first n rows of Y), for 1 <= n <= channels.
    /// Throws std::bad_alloc.
    void fit(const float* functions, int rows, int n, float* coefficients) const;

private:
    const float* Y_;
    int channels_;
    int points_;
    std::vector<float> gram_;  // [channels][channels] = Y·Yᵀ
};

/*
 * Forms the Gram matrix of the harmonics once, then serves each fit by cutting out its leading
 * block, solving against the projected functions and transposing the result.
 */
#include "modules/meters/harmonic_fit.h"

#include <algorithm>

#include "core/linalg_solve.h"
#include "core/matmul.h"

HarmonicFit::HarmonicFit(const float* Y, int channels, int points)
    : Y_(Y), channels_(channels), points_(points), gram_(static_cast<std::size_t>(channels) * channels) {
    mat_mul_f32(mat_op::none, mat_op::transpose, channels, channels, points, 1.0f, Y, points, Y, points, 0.0f,
                gram_.data(), channels);
}

void HarmonicFit::fit(const float* functions, int rows, int n, float* coefficients) const {
    // (F·Y_nᵀ·G_n⁻¹)ᵀ = G_n⁻¹·(Y_n·Fᵀ), as G_n is symmetric: solve G_n·X = Y_n·Fᵀ, then transpose X.
    std::vector<float> projections(static_cast<std::size_t>(n) * rows);
    mat_mul_f32(mat_op::none, mat_op::transpose, n, rows, points_, 1.0f, Y_, points_, functions, points_, 0.0f,
                projections.data(), rows);
    std::vector<float> G(static_cast<std::size_t>(n) * n);
    // Rows of the full matrix lie channels_ apart but those of G only n apart, so the block is
    // copied row by row: with channels_ 4 and n 2 it takes elements 0, 1, 4 and 5.
    for (int i = 0; i < n; ++i)
        std::copy_n(gram_.data() + static_cast<std::size_t>(i) * channels_, n,
                    G.data() + static_cast<std::size_t>(i) * n);
    std::vector<float> X(projections.size());
    linalg_solve_posdef_f32(nullptr, G.data(), n, projections.data(), rows, X.data());
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < n; ++c)
            coefficients[static_cast<std::size_t>(r) * n + c] = X[static_cast<std::size_t>(c) * rows + r];
}

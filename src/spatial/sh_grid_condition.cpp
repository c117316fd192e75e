#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "core/linalg_decompose.h"
#include "core/matmul.h"
#include "spatial/spherical_harmonics.h"

namespace {

constexpr float kConditionGuard = 2.23e-7f;  // keeps a singular Gram matrix finite

}  // namespace

void sh_grid_condition_numbers(int order, const float* dirs_rad, int nDirs, const float* w, float* cond) {
    const int nSH = sh_count(order);
    std::vector<float> Y(static_cast<std::size_t>(nSH) * nDirs);
    sh_real_orthonormal(order, dirs_rad, nDirs, Y.data());
    // Y W: the harmonics with each direction's column weighted.
    std::vector<float> YW = Y;
    if (w != nullptr) {
        for (int q = 0; q < nSH; ++q)
            for (int d = 0; d < nDirs; ++d) YW[static_cast<std::size_t>(q) * nDirs + d] *= w[d];
    }
    // The Gram matrix of every lower order is the leading block of the highest one's, so one product serves.
    std::vector<float> gram(static_cast<std::size_t>(nSH) * nSH);
    mat_mul_f32(mat_op::none, mat_op::transpose, nSH, nSH, nDirs, 1.0f, YW.data(), nDirs, Y.data(), nDirs, 0.0f,
                gram.data(), nSH);
    // G is symmetric, so its singular values are the moduli of its eigenvalues, which need no vectors.
    std::vector<float> block(gram.size()), eigenvalues(nSH);
    for (int k = 0; k <= order; ++k) {
        const int nk = sh_count(k);
        for (int r = 0; r < nk; ++r)
            std::copy_n(gram.data() + static_cast<std::size_t>(r) * nSH, nk,
                        block.data() + static_cast<std::size_t>(r) * nk);
        linalg_eigvals_sym_f32(block.data(), nk, eigenvalues.data());
        float smallest = std::abs(eigenvalues[0]), largest = smallest;
        for (int i = 1; i < nk; ++i) {
            smallest = std::min(smallest, std::abs(eigenvalues[i]));
            largest = std::max(largest, std::abs(eigenvalues[i]));
        }
        cond[k] = largest / (smallest + kConditionGuard);
    }
}

#include <algorithm>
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
    std::vector<float> gram(static_cast<std::size_t>(nSH) * nSH), singular(nSH);
    for (int k = 0; k <= order; ++k) {
        const int nk = sh_count(k);
        mat_mul_f32(mat_op::none, mat_op::transpose, nk, nk, nDirs, 1.0f, YW.data(), nDirs, Y.data(), nDirs, 0.0f,
                    gram.data(), nk);
        linalg_svd_f32(nullptr, gram.data(), nk, nk, nullptr, nullptr, nullptr, singular.data());
        const auto [smallest, largest] = std::minmax_element(singular.begin(), singular.begin() + nk);
        cond[k] = *largest / (*smallest + kConditionGuard);
    }
}

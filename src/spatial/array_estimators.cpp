#include "spatial/array_estimators.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/linalg_decompose.h"
#include "core/linalg_solve.h"
#include "core/matmul.h"
#include "spatial/angular_momentum.h"
#include "spatial/coordinates.h"
#include "spatial/spherical_harmonics.h"

namespace {

using c32 = std::complex<float>;
using c64 = std::complex<double>;

constexpr float kRadiansPerDegree = 3.1415927f / 180.0f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kNotchConcentration = 50.0f;  // von Mises-Fisher kappa of the notch around a found peak
constexpr float kNotchFloor = 1e-5f;

int count(int order) {
    return (order + 1) * (order + 1);
}

}  // namespace

// The grid shared by the two map estimators.
struct array_grid {
    int order = 0;
    int nSH = 0;
    int nGrid = 0;
    std::vector<c32> steering;  // [nSH][nGrid]
    std::vector<float> units;   // [nGrid][3]
    std::vector<float> power;   // [nGrid]
    std::vector<c32> work;      // [nGrid][max(nSH, columns)]

    array_grid(int N, const float* gridDirs, int n) : order(N), nSH(count(N)), nGrid(n) {
        std::vector<float> radians(2 * static_cast<std::size_t>(n));
        for (int g = 0; g < n; ++g) {
            radians[2 * g] = gridDirs[2 * g] * kRadiansPerDegree;
            radians[2 * g + 1] = kHalfPi - gridDirs[2 * g + 1] * kRadiansPerDegree;
        }
        std::vector<float> Y(static_cast<std::size_t>(nSH) * n);
        sh_real_orthonormal(N, radians.data(), n, Y.data());
        steering.assign(Y.begin(), Y.end());
        units.resize(3 * static_cast<std::size_t>(n));
        geo_dirs_to_unit(gridDirs, n, 1, units.data());
        power.resize(n);
        work.resize(static_cast<std::size_t>(n) * nSH);
    }

    // Copies the map out when asked; then finds each peak and notches the map around it before the next.
    void pick(int nPeaks, float* map, int* peaks) {
        if (map) std::copy(power.begin(), power.end(), map);
        if (nGrid < 1) return;
        const float scale = kNotchConcentration / (2.0f * std::numbers::pi_v<float>);
        for (int p = 0; p < nPeaks; ++p) {
            int best = 0;
            for (int g = 1; g < nGrid; ++g)
                if (std::abs(power[g]) > std::abs(power[best])) best = g;
            if (peaks) peaks[p] = best;
            const float* at = &units[3 * best];
            for (int g = 0; g < nGrid; ++g) {
                const float* u = &units[3 * g];
                // kappa / (2 pi (e^kappa - e^-kappa)) e^(kappa u.at), kept in range as e^(kappa (u.at - 1)).
                const float density =
                    scale * std::exp(kNotchConcentration * (u[0] * at[0] + u[1] * at[1] + u[2] * at[2] - 1.0f));
                power[g] /= density + kNotchFloor;
            }
        }
    }
};

struct array_pwd : array_grid {
    using array_grid::array_grid;
};

struct array_music : array_grid {
    using array_grid::array_grid;
};

void array_pwd_create(array_pwd** h, int N, const float* gridDirs, int nGrid) {
    *h = new array_pwd(N, gridDirs, nGrid);
}

void array_pwd_process(array_pwd* h, const c32* Cx, int nPeaks, float* map, int* peaks) {
    // (Cx Y) [nSH][nGrid], then per grid point the sum over i of y_i (Cx y)_i.
    mat_mul_c32(mat_op::none, mat_op::none, h->nSH, h->nGrid, h->nSH, c32{1, 0}, Cx, h->nSH, h->steering.data(),
                h->nGrid, c32{}, h->work.data(), h->nGrid);
    std::fill(h->power.begin(), h->power.end(), 0.0f);
    for (int i = 0; i < h->nSH; ++i)
        for (int g = 0; g < h->nGrid; ++g) {
            const std::size_t at = static_cast<std::size_t>(i) * h->nGrid + g;
            h->power[g] += (h->steering[at] * h->work[at]).real();
        }
    h->pick(nPeaks, map, peaks);
}

void array_pwd_destroy(array_pwd** h) {
    delete *h;
    *h = nullptr;
}

void array_music_create(array_music** h, int N, const float* gridDirs, int nGrid) {
    *h = new array_music(N, gridDirs, nGrid);
}

void array_music_process(array_music* h, const c32* Vn, int nSources, float* map, int* peaks) {
    const int columns = std::max(h->nSH - nSources, 0);
    // T = Y^T Vn, [nGrid][columns].
    mat_mul_c32(mat_op::transpose, mat_op::none, h->nGrid, columns, h->nSH, c32{1, 0}, h->steering.data(), h->nGrid, Vn,
                columns, c32{}, h->work.data(), columns);
    for (int g = 0; g < h->nGrid; ++g) {
        float sum = 0.0f;
        for (int j = 0; j < columns; ++j) sum += std::norm(h->work[static_cast<std::size_t>(g) * columns + j]);
        h->power[g] = 1.0f / sum;
    }
    h->pick(nSources, map, peaks);
}

void array_music_destroy(array_music** h) {
    delete *h;
    *h = nullptr;
}

// The recurrences of complex orthonormal harmonics, for each (n, m) with n < N:
//   cos(incl) Y_n^m         =  z+ Y_{n+1}^m     + z- Y_{n-1}^m
//   sin(incl) e^(+i az) Y_n^m = -p+ Y_{n+1}^{m+1} + p- Y_{n-1}^{m+1}
//   sin(incl) e^(-i az) Y_n^m =  m+ Y_{n+1}^{m-1} - m- Y_{n-1}^{m-1}
// A source's steering vector satisfies them, and so, with the same change of basis, does the signal
// subspace: each right-hand side equals U0 Psi, with the sources' values as Psi's eigenvalues.
struct array_esprit {
    struct Term {
        int row;     // row of the left-hand side (degree < N)
        int source;  // row of the full subspace on the right
        double coefficient;
    };

    int order = 0;
    int nSH = 0;
    int nRows = 0;  // N^2
    std::vector<Term> z, plus, minus;

    explicit array_esprit(int N) : order(N), nSH(count(N)), nRows(N * N) {
        const int K = N;
        std::vector<double> diagonal(static_cast<std::size_t>(nRows) * nRows);
        std::vector<int> first(nRows), second(nRows);
        // One shifted block: rows shifted by (dn, dm), coefficients from the given diagonal and sign.
        auto add = [&](std::vector<Term>& terms, int dn, int dm, double sign) {
            const int pairs = sh_recur_index_pairs(K, dn, dm, first.data(), second.data());
            for (int p = 0; p < pairs; ++p) {
                const double c = diagonal[static_cast<std::size_t>(first[p]) * nRows + first[p]];
                if (c != 0.0 && std::isfinite(c)) terms.push_back({first[p], second[p], sign * c});
            }
        };
        sh_recur_diag_z(K, 1, 0, diagonal.data());
        add(z, 1, 0, 1.0);
        sh_recur_diag_z(K, 0, 0, diagonal.data());
        add(z, -1, 0, 1.0);
        sh_recur_diag_xy(K, 0, 1, -1, diagonal.data());
        add(plus, 1, 1, -1.0);
        sh_recur_diag_xy(K, 1, 0, 0, diagonal.data());
        add(plus, -1, 1, 1.0);
        sh_recur_diag_xy(K, 1, 1, -1, diagonal.data());
        add(minus, 1, -1, 1.0);
        sh_recur_diag_xy(K, 0, 0, 0, diagonal.data());
        add(minus, -1, -1, -1.0);
    }

    // The right-hand side [nRows][k] of one recurrence applied to the subspace U [nSH][k].
    std::vector<c64> shifted(const std::vector<Term>& terms, const c64* U, int k) const {
        std::vector<c64> out(static_cast<std::size_t>(nRows) * k);
        for (const Term& t : terms)
            for (int c = 0; c < k; ++c)
                out[static_cast<std::size_t>(t.row) * k + c] +=
                    t.coefficient * U[static_cast<std::size_t>(t.source) * k + c];
        return out;
    }
};

void array_esprit_create(array_esprit** h, int N) {
    *h = new array_esprit(N);
}

void array_esprit_process(array_esprit* h, const c64* Us, int nSources, float* dirs) {
    const int k = nSources;
    std::fill(dirs, dirs + 2 * static_cast<std::size_t>(k), 0.0f);
    if (k < 1 || h->order < 1 || k > h->nRows) return;
    // U0: the rows of degree < N.
    const std::vector<c64> U0(Us, Us + static_cast<std::size_t>(h->nRows) * k);
    const std::vector<c64> Zp = h->shifted(h->plus, Us, k), Zm = h->shifted(h->minus, Us, k),
                           Zz = h->shifted(h->z, Us, k);
    // Psi+ from the pencil (U0^H Z+, U0^H U0); its eigenvectors V also diagonalise Psi- and Psi_z.
    std::vector<c64> A(static_cast<std::size_t>(k) * k), B(A.size()), V(A.size()), D(A.size());
    mat_mul_c64(mat_op::conj_transpose, mat_op::none, k, k, h->nRows, c64{1, 0}, U0.data(), k, Zp.data(), k, c64{},
                A.data(), k);
    mat_mul_c64(mat_op::conj_transpose, mat_op::none, k, k, h->nRows, c64{1, 0}, U0.data(), k, U0.data(), k, c64{},
                B.data(), k);
    linalg_geneig_c64(nullptr, A.data(), B.data(), k, nullptr, V.data(), D.data());

    std::vector<c64> pinv(static_cast<std::size_t>(k) * h->nRows), psi(A.size()), psiV(A.size()), lambda(A.size());
    linalg_pinv_c64(nullptr, U0.data(), h->nRows, k, pinv.data());
    // The eigenvalues of Psi = pinv(U0) Z in the basis V: the diagonal of V^-1 Psi V.
    auto in_basis = [&](const std::vector<c64>& Z, int i) {
        mat_mul_c64(mat_op::none, mat_op::none, k, k, h->nRows, c64{1, 0}, pinv.data(), h->nRows, Z.data(), k, c64{},
                    psi.data(), k);
        mat_mul_c64(mat_op::none, mat_op::none, k, k, k, c64{1, 0}, psi.data(), k, V.data(), k, c64{}, psiV.data(), k);
        linalg_solve_c64(nullptr, V.data(), k, psiV.data(), k, lambda.data());
        return lambda[static_cast<std::size_t>(i) * k + i];
    };
    for (int i = 0; i < k; ++i) {
        const c64 lp = D[static_cast<std::size_t>(i) * k + i];
        const c64 lm = in_basis(Zm, i);
        const c64 lz = in_basis(Zz, i);
        const double x = (lp + lm).real() / 2.0;
        const double y = ((lp - lm) / c64(0, 2)).real();
        dirs[2 * i] = static_cast<float>(std::atan2(y, x));
        dirs[2 * i + 1] = static_cast<float>(std::min(std::numbers::pi / 2, std::atan2(lz.real(), std::hypot(x, y))));
    }
}

void array_esprit_destroy(array_esprit** h) {
    delete *h;
    *h = nullptr;
}

#include "modules/meters/power_spectra.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/linalg_decompose.h"
#include "core/linalg_solve.h"
#include "core/matmul.h"
#include "core/vector_ops.h"

namespace {

constexpr float kSpectrumFloor = 2.23e-10f;  // keeps 1 / power finite where a direction sees no energy
constexpr float kMinNormFloor = 2.23e-9f;

/// A linear-algebra work record kept for the last sizes asked for.
template <class W, auto Destroy>
class Record {
public:
    Record() = default;
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    ~Record() { Destroy(&record_); }

    template <class Make>
    W* get(int a, int b, Make make) {
        if (!record_ || a != a_ || b != b_) {
            Destroy(&record_);
            make(&record_);
            a_ = a;
            b_ = b;
        }
        return record_;
    }

private:
    W* record_ = nullptr;
    int a_ = -1;
    int b_ = -1;
};

int sh_count_of(int order) {
    return (order + 1) * (order + 1);
}

float ln_if(int logFlag, float value) {
    return logFlag ? std::log(value) : value;
}

}  // namespace

struct pmap_work {
    pmap_work(int maxOrder, int maxDirs)
        : nSHMax(sh_count_of(std::max(maxOrder, 1))),
          nDirsMax(maxDirs),
          wide1(static_cast<std::size_t>(nSHMax) * maxDirs),
          wide2(wide1.size()),
          wide3(wide1.size()),
          square1(static_cast<std::size_t>(nSHMax) * nSHMax),
          square2(square1.size()),
          square3(square1.size()),
          realValues(nSHMax),
          small(4 * static_cast<std::size_t>(nSHMax) + 8),
          power(maxDirs),
          den(maxDirs) {}

    bool fits(int nSH, int nDirs) const { return nSH <= nSHMax && nDirs <= nDirsMax; }

    int nSHMax;
    int nDirsMax;
    std::vector<c32> wide1, wide2, wide3;        // nSH x nDirs; wide3 holds the weights
    std::vector<c32> square1, square2, square3;  // nSH x nSH
    std::vector<float> realValues;
    std::vector<c32> small;  // the per-direction systems of the cross-pattern refinement
    std::vector<float> power;
    std::vector<c32> den;
    Record<linalg_solve_posdef_c32_work, linalg_solve_posdef_c32_destroy> solveMany, solveTwo;
    Record<linalg_solve_c32_work, linalg_solve_c32_destroy> solveSmall;
    Record<linalg_eig_herm_c32_work, linalg_eig_herm_c32_destroy> eigHerm;
};

void pmap_work_deleter::operator()(pmap_work* work) const {
    delete work;
}

pmap_work_ptr pmap_work_create(int maxOrder, int maxDirs) {
    return pmap_work_ptr(new pmap_work(maxOrder, maxDirs));
}

namespace {

/// The record of the call's own when the caller's is missing or too small.
class WorkFor {
public:
    WorkFor(pmap_work* given, int order, int nDirs) {
        if (given && given->fits(sh_count_of(order), nDirs)) {
            work_ = given;
        } else {
            own_ = pmap_work_create(order, nDirs);
            work_ = own_.get();
        }
    }
    pmap_work& operator*() const { return *work_; }

private:
    pmap_work_ptr own_;
    pmap_work* work_ = nullptr;
};

void pwd(int nSH, const c32* Cx, const c32* Y, int nDirs, float* P, pmap_work& w) {
    c32* T = w.wide1.data();
    mat_mul_c32(mat_op::none, mat_op::none, nSH, nDirs, nSH, 1.0f, Cx, nSH, Y, nDirs, 0.0f, T, nDirs);
    std::fill(P, P + nDirs, 0.0f);
    for (int i = 0; i < nSH; ++i) {
        const c32* y = Y + static_cast<std::size_t>(i) * nDirs;
        const c32* t = T + static_cast<std::size_t>(i) * nDirs;
        for (int d = 0; d < nDirs; ++d) P[d] += y[d].real() * t[d].real() - y[d].imag() * t[d].imag();
    }
}

/// Cx with trace(Cx) / nSH * regPar added to the real part of its diagonal.
void load_diagonal(int nSH, const c32* Cx, float regPar, c32* out) {
    float trace = 0.0f;
    for (int i = 0; i < nSH; ++i) trace += Cx[i * nSH + i].real();
    const float lambda = trace / static_cast<float>(nSH) * regPar;
    std::copy(Cx, Cx + nSH * nSH, out);
    for (int i = 0; i < nSH; ++i) out[i * nSH + i] += lambda;
}

/// The MVDR weights into W (nSH x nDirs) and their power on Cx into P.
void mvdr(int nSH, const c32* Cx, const c32* Y, int nDirs, float regPar, float* P, c32* W, pmap_work& w) {
    c32* loaded = w.square1.data();
    c32* Z = w.wide2.data();
    load_diagonal(nSH, Cx, regPar, loaded);
    linalg_solve_posdef_c32(
        w.solveMany.get(nSH, nDirs, [&](auto** r) { linalg_solve_posdef_c32_create(r, nSH, nDirs); }), loaded, nSH, Y,
        nDirs, Z);
    c32* den = w.den.data();  // den_d = sum_i y_i conj(z_i)
    std::fill(den, den + nDirs, c32{});
    for (int i = 0; i < nSH; ++i) {
        const c32* y = Y + static_cast<std::size_t>(i) * nDirs;
        const c32* z = Z + static_cast<std::size_t>(i) * nDirs;
        for (int d = 0; d < nDirs; ++d) den[d] += y[d] * std::conj(z[d]);
    }
    // A failed solve leaves Z zero: its directions get zero weights, not 0 / 0.
    for (int i = 0; i < nSH; ++i) {
        const c32* z = Z + static_cast<std::size_t>(i) * nDirs;
        c32* out = W + static_cast<std::size_t>(i) * nDirs;
        for (int d = 0; d < nDirs; ++d) out[d] = den[d] == c32{} ? c32{} : z[d] / den[d];
    }
    pwd(nSH, Cx, W, nDirs, P, w);
}

/// Inverse power of the projections onto the noise subspace, columns K .. nSH - 1 of V.
void subspace_spectrum(int nSH, const c32* V, const c32* Y, int nSources, int nDirs, int logFlag, float* P,
                       pmap_work& w) {
    const int K = std::clamp(std::min(nSources, nSH / 2), 0, nSH);
    const int nNoise = nSH - K;
    c32* T = w.wide1.data();
    mat_mul_c32(mat_op::transpose, mat_op::none, nNoise, nDirs, nSH, 1.0f, V + K, nSH, Y, nDirs, 0.0f, T, nDirs);
    std::fill(P, P + nDirs, 0.0f);
    for (int j = 0; j < nNoise; ++j) {
        const c32* t = T + static_cast<std::size_t>(j) * nDirs;
        for (int d = 0; d < nDirs; ++d) P[d] += std::norm(t[d]);
    }
    for (int d = 0; d < nDirs; ++d) P[d] = ln_if(logFlag, 1.0f / (P[d] + kSpectrumFloor));
}

}  // namespace

void pmap_pwd(int order, const c32* Cx, const c32* Y, int nDirs, float* P, pmap_work* work) {
    WorkFor w(work, order, nDirs);
    pwd(sh_count_of(order), Cx, Y, nDirs, P, *w);
}

void pmap_mvdr(int order, const c32* Cx, const c32* Y, int nDirs, float regPar, float* P, c32* W, pmap_work* work) {
    WorkFor w(work, order, nDirs);
    const int nSH = sh_count_of(order);
    c32* weights = (*w).wide3.data();
    mvdr(nSH, Cx, Y, nDirs, regPar, P, weights, *w);
    if (W) std::copy(weights, weights + static_cast<std::size_t>(nSH) * nDirs, W);
}

void pmap_cross_pattern_lcmv(int order, const c32* Cx, const c32* Y, int nDirs, float regPar, float floor, float* P,
                             pmap_work* work) {
    WorkFor wf(work, order, nDirs);
    pmap_work& w = *wf;
    const int nSH = sh_count_of(order);
    c32* W = w.wide3.data();
    float* Pmvdr = w.power.data();
    mvdr(nSH, Cx, Y, nDirs, regPar, Pmvdr, W, w);

    c32* CY = w.wide1.data();
    mat_mul_c32(mat_op::none, mat_op::none, nSH, nDirs, nSH, 1.0f, Cx, nSH, Y, nDirs, 0.0f, CY, nDirs);
    c32* loaded = w.square1.data();
    load_diagonal(nSH, Cx, regPar, loaded);

    c32* A = w.small.data();      // nSH x 2
    c32* Z2 = A + 2 * nSH;        // nSH x 2
    c32* M = w.square2.data();    // 2 x 2
    c32* Z2t = w.square3.data();  // 2 x nSH
    c32* G = M + 4;               // 2 x nSH; its first row is the refined weight vector
    auto* solveTwo = w.solveTwo.get(nSH, 2, [&](auto** r) { linalg_solve_posdef_c32_create(r, nSH, 2); });
    auto* solveSmall = w.solveSmall.get(2, nSH, [&](auto** r) { linalg_solve_c32_create(r, 2, nSH); });
    for (int d = 0; d < nDirs; ++d) {
        for (int i = 0; i < nSH; ++i) {
            const c32 y = Y[static_cast<std::size_t>(i) * nDirs + d];
            A[2 * i] = y;
            A[2 * i + 1] = y * Cx[i * nSH + i];
        }
        linalg_solve_posdef_c32(solveTwo, loaded, nSH, A, 2, Z2);
        // M = A^H conj(Z2)
        for (int a = 0; a < 2; ++a)
            for (int b = 0; b < 2; ++b) {
                c32 sum{};
                for (int i = 0; i < nSH; ++i) sum += std::conj(A[2 * i + a]) * std::conj(Z2[2 * i + b]);
                M[2 * a + b] = sum;
            }
        for (int i = 0; i < nSH; ++i) {
            Z2t[i] = Z2[2 * i];
            Z2t[nSH + i] = Z2[2 * i + 1];
        }
        linalg_solve_c32(solveSmall, M, 2, Z2t, nSH, G);
        c32 z{};
        for (int i = 0; i < nSH; ++i) z += G[i] * CY[static_cast<std::size_t>(i) * nDirs + d];
        const float p = Pmvdr[d];
        const float gain = std::max(floor, std::sqrt(std::min(std::abs(z), p) / (p + kSpectrumFloor)));
        for (int i = 0; i < nSH; ++i) W[static_cast<std::size_t>(i) * nDirs + d] *= gain;
    }
    pwd(nSH, Cx, W, nDirs, P, w);
}

void pmap_music(int order, const c32* Cx, const c32* Y, int nSources, int nDirs, int logFlag, float* P,
                pmap_work* work) {
    WorkFor wf(work, order, nDirs);
    pmap_work& w = *wf;
    const int nSH = sh_count_of(order);
    c32* V = w.square1.data();
    linalg_eig_herm_c32(w.eigHerm.get(nSH, 0, [&](auto** r) { linalg_eig_herm_c32_create(r, nSH); }), Cx, nSH, 1, V,
                        w.square2.data(), w.realValues.data());
    subspace_spectrum(nSH, V, Y, nSources, nDirs, logFlag, P, w);
}

void pmap_min_norm(int order, const c32* Cx, const c32* Y, int nSources, int nDirs, int logFlag, float* P,
                   pmap_work* work) {
    WorkFor wf(work, order, nDirs);
    pmap_work& w = *wf;
    const int nSH = sh_count_of(order);
    // The Hermitian solver: orthonormal eigenvectors by falling eigenvalue, so that the noise subspace is
    // spanned by an orthonormal basis also where its eigenvalues (nearly) coincide, which they do for a
    // field of few sources. A general solver's vectors within such a cluster are neither ordered nor
    // orthogonal, and the spectrum then depends on the basis it happened to pick.
    c32* V = w.square2.data();
    linalg_eig_herm_c32(w.eigHerm.get(nSH, 0, [&](auto** r) { linalg_eig_herm_c32_create(r, nSH); }), Cx, nSH, 1, V,
                        w.square3.data(), w.realValues.data());

    const int K = std::clamp(std::min(nSources, nSH / 2), 0, nSH);
    const int nNoise = nSH - K;
    const c32* r = V + K;  // row 0 of the noise subspace
    c32 q{};
    for (int j = 0; j < nNoise; ++j) q += r[j] * r[j];
    q += kMinNormFloor;
    c32* u = w.small.data();
    for (int i = 0; i < nSH; ++i) {
        c32 sum{};
        const c32* row = V + i * nSH + K;
        for (int j = 0; j < nNoise; ++j) sum += row[j] * std::conj(r[j]);
        u[i] = std::conj(sum / q);  // conjugated here, as t_d = sum_i conj(u_i) Y[i][d]
    }
    c32* t = w.wide1.data();
    mat_mul_c32(mat_op::none, mat_op::none, 1, nDirs, nSH, 1.0f, u, nSH, Y, nDirs, 0.0f, t, nDirs);
    for (int d = 0; d < nDirs; ++d) P[d] = ln_if(logFlag, 1.0f / (std::norm(t[d]) + kMinNormFloor));
}

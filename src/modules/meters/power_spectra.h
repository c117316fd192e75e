#pragma once

// Directional power spectra: each estimator turns a spherical-harmonic covariance Cx (nSH x nSH, row-major,
// Hermitian, never modified) and steering vectors Y (nSH x nDirs, row-major, column d for direction d) into
// one value per direction, P[nDirs]. nSH = (N + 1)^2 for order N, at most 64.
//
// Every estimator takes an optional work record as its last argument. Without one the call allocates its
// temporaries and frees them before it returns; with one made by pmap_work_create for at least the order
// and direction count of the call, it allocates nothing while the order, method and source count stay the
// same (the linear-algebra records are remade when they change). A record serves one thread at a time.

#include <memory>

#include "core/complex.h"

/// Map method codes of the power map.
inline constexpr int PMAP_METHOD_PWD = 1;
inline constexpr int PMAP_METHOD_MVDR = 2;
inline constexpr int PMAP_METHOD_CROSS_PATTERN = 3;
inline constexpr int PMAP_METHOD_MUSIC = 4;
inline constexpr int PMAP_METHOD_LOG_MUSIC = 5;
inline constexpr int PMAP_METHOD_MIN_NORM = 6;
inline constexpr int PMAP_METHOD_LOG_MIN_NORM = 7;

struct pmap_work;
struct pmap_work_deleter {
    void operator()(pmap_work* work) const;
};
using pmap_work_ptr = std::unique_ptr<pmap_work, pmap_work_deleter>;

/// Scratch for estimators up to maxOrder over at most maxDirs directions. Throws std::bad_alloc.
pmap_work_ptr pmap_work_create(int maxOrder, int maxDirs);

/// Steered response power: P_d = Re(sum_i Y[i][d] (Cx Y)[i][d]).
void pmap_pwd(int order, const c32* Cx, const c32* Y, int nDirs, float* P, pmap_work* work = nullptr);

/// Minimum-variance distortionless response with diagonal loading trace(Cx) / nSH * regPar: the output power of
/// the weights on the unloaded covariance. W (nSH x nDirs), when not null, receives the weights. Where the
/// loaded covariance cannot be solved (it is singular), the weights and the power are 0.
void pmap_mvdr(int order, const c32* Cx, const c32* Y, int nDirs, float regPar, float* P, c32* W,
               pmap_work* work = nullptr);

/// MVDR weights scaled per direction by a cross-pattern gain, at least `floor`, and their output power.
void pmap_cross_pattern_lcmv(int order, const c32* Cx, const c32* Y, int nDirs, float regPar, float floor, float* P,
                             pmap_work* work = nullptr);

/// MUSIC pseudo-spectrum over the noise subspace left by min(nSources, nSH / 2) sources; natural logarithm when
/// logFlag is not 0.
void pmap_music(int order, const c32* Cx, const c32* Y, int nSources, int nDirs, int logFlag, float* P,
                pmap_work* work = nullptr);

/// Minimum-norm pseudo-spectrum over the same noise subspace, from orthonormal eigenvectors by falling
/// eigenvalue; natural logarithm when logFlag is not 0.
void pmap_min_norm(int order, const c32* Cx, const c32* Y, int nSources, int nDirs, int logFlag, float* P,
                   pmap_work* work = nullptr);

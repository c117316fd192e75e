#include "modules/binaural/binaural_designs.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <vector>

#include "core/dft_plan.h"
#include "core/linalg_solve.h"
#include "core/matmul.h"
#include "data/direction_grids.h"
#include "modules/binaural/binaural_corrections.h"
#include "modules/decoding/loudspeaker_designs.h"
#include "spatial/spherical_harmonics.h"

namespace {

constexpr float kCutoffHz = 1500.0f;
constexpr float kCutoffStartDistance = 2.23e10f;
constexpr float kDiffuseEqEps = 2.23e-7f;
constexpr float kSprMaxCondition = 100.0f;
constexpr int kSprMaxGridOrder = 20;
constexpr float kDegToRad = std::numbers::pi_v<float> / 180.0f;
constexpr float kHalfPi = std::numbers::pi_v<float> / 2.0f;
constexpr float kFourPi = 4.0f * std::numbers::pi_v<float>;

std::size_t band_size(int a, int b) {
    return static_cast<std::size_t>(a) * b;
}

std::vector<float> weights_or_uniform(const float* weights, int nDirs, float scale) {
    std::vector<float> w(nDirs, 1.0f / static_cast<float>(nDirs));
    if (weights)
        for (int i = 0; i < nDirs; ++i) w[i] = weights[i] * scale;
    return w;
}

/// The condition numbers of the last direction set asked for, because decoders are designed again and again
/// from one HRIR set, and the Gram matrices up to order 20 take a tenth of a second. The key is the whole
/// input, compared by value; the lock is held only to compare and to copy.
class GridConditionMemo {
public:
    std::vector<float> get(int gMax, const std::vector<float>& dirsRad, const float* weights, int nDirs) {
        const std::vector<float> w = weights ? std::vector<float>(weights, weights + nDirs) : std::vector<float>{};
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!cond_.empty() && gMax_ == gMax && dirs_ == dirsRad && weights_ == w) return cond_;
        }
        std::vector<float> cond(gMax + 1);
        sh_grid_condition_numbers(gMax, dirsRad.data(), nDirs, weights, cond.data());
        const std::lock_guard<std::mutex> lock(mutex_);
        gMax_ = gMax;
        dirs_ = dirsRad;
        weights_ = w;
        cond_ = cond;
        return cond;
    }

private:
    std::mutex mutex_;
    int gMax_ = -1;
    std::vector<float> dirs_, weights_, cond_;
};

std::vector<float> grid_condition_numbers(int gMax, const std::vector<float>& dirsRad, const float* weights,
                                          int nDirs) {
    static GridConditionMemo memo;
    return memo.get(gMax, dirsRad, weights, nDirs);
}

/// The weighted least-squares fit of one order to one direction set. The normal equations
/// (Y W Y^T) X = Y W T^H have a real matrix that no band changes, so they are solved once for the
/// projector P = (Y W Y^T)^-1 Y W; a band's decoder is then D_b = T_b P^T, one product.
class LeastSquaresFit {
public:
    LeastSquaresFit(const float* dirs, int nDirs, int order, const float* weights)
        : nDirs_(nDirs), nSH_(sh_count(order)), Y_(band_size(nSH_, nDirs)), Yc_(Y_.size()), Pt_(Y_.size()) {
        sh_real_n3d(order, dirs, nDirs, Y_.data());
        std::copy(Y_.begin(), Y_.end(), Yc_.begin());
        const std::vector<float> w = weights_or_uniform(weights, nDirs, 1.0f);
        std::vector<float> Yw(Y_.size()), A(band_size(nSH_, nSH_)), P(Y_.size());
        for (int q = 0; q < nSH_; ++q)
            for (int i = 0; i < nDirs; ++i) Yw[band_size(q, nDirs) + i] = Y_[band_size(q, nDirs) + i] * w[i];
        mat_mul_f32(mat_op::none, mat_op::transpose, nSH_, nSH_, nDirs, 1.0f, Yw.data(), nDirs, Y_.data(), nDirs, 0.0f,
                    A.data(), nSH_);
        linalg_solve_f32(nullptr, A.data(), nSH_, Yw.data(), nDirs, P.data());
        for (int q = 0; q < nSH_; ++q)
            for (int i = 0; i < nDirs; ++i) Pt_[band_size(i, nSH_) + q] = P[band_size(q, nDirs) + i];
    }

    int channels() const { return nSH_; }
    const std::vector<float>& harmonics() const { return Y_; }

    /// D [2][nSH] fitted to the target T [2][nDirs].
    void fit(const c32* T, c32* D) const {
        mat_mul_c32(mat_op::none, mat_op::none, 2, nSH_, nDirs_, 1.0f, T, nDirs_, Pt_.data(), nSH_, 0.0f, D, nSH_);
    }

    /// L [2][nDirs] = D Y: what the decoder D [2][nSH] makes of a plane wave from each direction.
    void decode_directions(const c32* D, c32* L) const {
        mat_mul_c32(mat_op::none, mat_op::none, 2, nDirs_, nSH_, 1.0f, D, nSH_, Yc_.data(), nDirs_, 0.0f, L, nDirs_);
    }

private:
    int nDirs_;
    int nSH_;
    std::vector<float> Y_;  // [nSH][nDirs], N3D
    std::vector<c32> Yc_;   // the same, complex
    std::vector<c32> Pt_;   // [nDirs][nSH], the projector transposed
};

void max_re_weight_bands(int nBands, int order, c32* D) {
    const int nSH = sh_count(order);
    std::vector<float> w(nSH);
    design_max_re_weights_3d(order, 0, w.data());
    for (int b = 0; b < nBands; ++b)
        for (int e = 0; e < 2; ++e) {
            c32* row = D + band_size(2 * b + e, nSH);
            for (int q = 0; q < nSH; ++q) row[q] *= w[q];
        }
}

}  // namespace

int binaural_cutoff_band(const float* freqs, int nBands) {
    int cutoff = 0;
    float best = kCutoffStartDistance;
    for (int b = 0; b < nBands; ++b) {
        const float d = std::abs(freqs[b] - kCutoffHz);
        if (d < best) {
            best = d;
            cutoff = b;
        }
    }
    return cutoff;
}

void design_binaural_decoder(const c32* H, const float* dirs, int nDirs, int nBands, int method, int order,
                             const float* freqs, const float* itds, const float* weights, int diffuseMatching,
                             int maxRe, c32* D) {
    switch (method) {
        case BINAURAL_METHOD_LS_DIFFUSE_EQ:
            design_binaural_ls_diffuse_eq(H, dirs, nDirs, nBands, order, weights, D);
            break;
        case BINAURAL_METHOD_SPR:
            design_binaural_spr(H, dirs, nDirs, nBands, order, weights, D);
            break;
        case BINAURAL_METHOD_TA:
            design_binaural_ta(H, dirs, nDirs, nBands, order, freqs, itds, weights, D);
            break;
        case BINAURAL_METHOD_MAGLS:
            design_binaural_magls(H, dirs, nDirs, nBands, order, freqs, weights, D);
            break;
        default:
            design_binaural_ls(H, dirs, nDirs, nBands, order, weights, D);
            break;
    }
    if (maxRe) max_re_weight_bands(nBands, order, D);
    if (diffuseMatching) design_binaural_diffuse_cov_match(H, dirs, nDirs, nBands, order, weights, D);
}

void design_binaural_ls(const c32* H, const float* dirs, int nDirs, int nBands, int order, const float* weights,
                        c32* D) {
    const LeastSquaresFit ls(dirs, nDirs, order, weights);
    const int nSH = ls.channels();
    for (int b = 0; b < nBands; ++b) ls.fit(H + band_size(2 * b, nDirs), D + band_size(2 * b, nSH));
}

void design_binaural_ls_diffuse_eq(const c32* H, const float* dirs, int nDirs, int nBands, int order,
                                   const float* weights, c32* D) {
    const LeastSquaresFit ls(dirs, nDirs, order, weights);
    const int nSH = ls.channels();
    const std::vector<float> w = weights_or_uniform(weights, nDirs, 1.0f);
    std::vector<c32> L(band_size(2, nDirs));
    for (int b = 0; b < nBands; ++b) {
        const c32* Hb = H + band_size(2 * b, nDirs);
        c32* Db = D + band_size(2 * b, nSH);
        ls.fit(Hb, Db);
        ls.decode_directions(Db, L.data());
        float g = 0.0f;
        for (int e = 0; e < 2; ++e) {
            float target = 0.0f, decoded = 0.0f;
            for (int i = 0; i < nDirs; ++i) {
                target += w[i] * std::norm(Hb[band_size(e, nDirs) + i]);
                decoded += w[i] * std::norm(L[band_size(e, nDirs) + i]);
            }
            g += 0.5f * std::sqrt(target / (decoded + kDiffuseEqEps));
        }
        for (int k = 0; k < 2 * nSH; ++k) Db[k] *= g;
    }
}

void design_binaural_magls(const c32* H, const float* dirs, int nDirs, int nBands, int order, const float* freqs,
                           const float* weights, c32* D) {
    const LeastSquaresFit ls(dirs, nDirs, order, weights);
    const int nSH = ls.channels();
    const int cutoff = binaural_cutoff_band(freqs, nBands);
    std::vector<c32> P(band_size(2, nDirs)), T(P.size());
    for (int b = 0; b < nBands; ++b) {
        const c32* Hb = H + band_size(2 * b, nDirs);
        c32* Db = D + band_size(2 * b, nSH);
        if (b <= cutoff) {
            ls.fit(Hb, Db);
            continue;
        }
        ls.decode_directions(Db - band_size(2, nSH), P.data());
        for (std::size_t k = 0; k < T.size(); ++k) T[k] = std::polar(std::abs(Hb[k]), std::arg(P[k]));
        ls.fit(T.data(), Db);
    }
}

void design_binaural_ta(const c32* H, const float* dirs, int nDirs, int nBands, int order, const float* freqs,
                        const float* itds, const float* weights, c32* D) {
    const LeastSquaresFit ls(dirs, nDirs, order, weights);
    const int nSH = ls.channels();
    const int cutoff = binaural_cutoff_band(freqs, nBands);
    std::vector<c32> T(band_size(2, nDirs));
    for (int b = 0; b < nBands; ++b) {
        const c32* Hb = H + band_size(2 * b, nDirs);
        c32* Db = D + band_size(2 * b, nSH);
        if (b < cutoff) {
            ls.fit(Hb, Db);
            continue;
        }
        // Each band keeps its own response; only the interaural delay goes, half of 2 pi f ITD from each
        // ear. Half a phase is known only up to pi: the half that leaves the two ears' sum in phase is taken,
        // so that the aligned responses of neighbouring directions agree whether or not the phase was
        // simplified to the wrapped ITD beforehand.
        const float omegaHalf = std::numbers::pi_v<float> * freqs[b];
        for (int i = 0; i < nDirs; ++i) {
            c32 advance = std::polar(1.0f, -omegaHalf * itds[i]);
            const c32 left = Hb[i], right = Hb[band_size(1, nDirs) + i];
            if ((left * advance + right * std::conj(advance)).real() < 0.0f) advance = -advance;
            T[i] = left * advance;
            T[band_size(1, nDirs) + i] = right * std::conj(advance);
        }
        ls.fit(T.data(), Db);
    }
}

void design_binaural_spr(const c32* H, const float* dirs, int nDirs, int nBands, int order, const float* weights,
                         c32* D) {
    const int nSH = sh_count(order);
    const int t = 2 * order;
    if (t < 1 || t > kTdesignMaxDegree || nDirs < 1) {
        std::fill_n(D, band_size(2 * nBands, nSH), c32{});
        return;
    }

    // The interpolation order: the highest that the grid samples well, and never below the decoding order.
    const int gMax = std::min(static_cast<int>(std::sqrt(static_cast<float>(nDirs)) - 1.0f), kSprMaxGridOrder);
    std::vector<float> dirsRad(band_size(nDirs, 2));
    for (int i = 0; i < nDirs; ++i) {
        dirsRad[2 * i] = dirs[2 * i] * kDegToRad;
        dirsRad[2 * i + 1] = kHalfPi - dirs[2 * i + 1] * kDegToRad;
    }
    const std::vector<float> cond = grid_condition_numbers(gMax, dirsRad, weights, nDirs);
    int m = 0;
    for (int k = 0; k <= gMax; ++k)
        if (cond[k] < kSprMaxCondition) m = k;
    m = std::max(m, order);
    const int nM = sh_count(m);

    const int nT = tdesign_npoints[t];
    std::vector<float> Ym(band_size(nM, nDirs)), Yt(band_size(nM, nT));
    sh_real_n3d(m, dirs, nDirs, Ym.data());
    sh_real_n3d(m, tdesign_dirs_deg_table[t], nT, Yt.data());

    // Interpolating at the design and sampling there is one map from the directions to the channels:
    // S = Wd Ym^T (Yt Yt'^T / nT), [nDirs][nSH], so that D_b = H_b S.
    std::vector<float> G(band_size(nM, nSH)), S(band_size(nDirs, nSH));
    mat_mul_f32(mat_op::none, mat_op::transpose, nM, nSH, nT, 1.0f / static_cast<float>(nT), Yt.data(), nT, Yt.data(),
                nT, 0.0f, G.data(), nSH);
    mat_mul_f32(mat_op::transpose, mat_op::none, nDirs, nSH, nM, 1.0f, Ym.data(), nDirs, G.data(), nSH, 0.0f, S.data(),
                nSH);
    const std::vector<float> wd = weights_or_uniform(weights, nDirs, 1.0f / kFourPi);
    std::vector<c32> Sc(S.size());
    for (int i = 0; i < nDirs; ++i)
        for (int q = 0; q < nSH; ++q) Sc[band_size(i, nSH) + q] = wd[i] * S[band_size(i, nSH) + q];

    for (int b = 0; b < nBands; ++b)
        mat_mul_c32(mat_op::none, mat_op::none, 2, nSH, nDirs, 1.0f, H + band_size(2 * b, nDirs), nDirs, Sc.data(), nSH,
                    0.0f, D + band_size(2 * b, nSH), nSH);
}

void design_binaural_filters(const c32* H, const float* dirs, int nDirs, int nFFT, float fs, int method, int order,
                             const float* itds, const float* weights, int diffuseMatching, int maxRe, float* out) {
    const int nBins = nFFT / 2 + 1;
    const int nSH = sh_count(order);
    std::vector<float> freqs(nBins);
    fft_bin_freqs(nFFT, fs, freqs.data());
    std::vector<c32> D(band_size(2 * nBins, nSH));
    design_binaural_decoder(H, dirs, nDirs, nBins, method, order, freqs.data(), itds, weights, diffuseMatching, maxRe,
                            D.data());

    real_dft_plan* plan = nullptr;
    real_dft_create(&plan, nFFT);
    std::vector<c32> bins(nBins);
    for (int e = 0; e < 2; ++e)
        for (int q = 0; q < nSH; ++q) {
            for (int k = 0; k < nBins; ++k) bins[k] = D[band_size(2 * k + e, nSH) + q];
            real_dft_backward(plan, bins.data(), out + band_size(e * nSH + q, nFFT));
        }
    real_dft_destroy(&plan);
}

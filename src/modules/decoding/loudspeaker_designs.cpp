#include "modules/decoding/loudspeaker_designs.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/linalg_decompose.h"
#include "core/matmul.h"
#include "core/pinv_workspace.h"
#include "data/direction_grids.h"
#include "spatial/spherical_harmonics.h"
#include "spatial/vbap.h"

namespace {

constexpr float kFourPi = 12.566371f;
constexpr float kOrthonormalScale = 0.28209478f;  // 1 / sqrt(4 pi): N3D to orthonormal
constexpr float kMaxReAngle = 2.4068089f;         // the 3-D max-rE angle is this / (N + 1.51) rad
constexpr float kMaxReOffset = 1.51f;
constexpr int kVirtualRing = 180;  // the 2-D AllRAD ring, one point every 2 degrees
constexpr int kTdesignPoints = 5100;
// EPAD pairs only the harmonics that the layout reproduces with its loudspeakers: a singular value at or below
// this share of the largest is taken as zero. Harmonics that the layout cannot tell apart from others (those
// odd about the horizon on a flat layout) leave singular values that float rounding puts at 2e-7 of the
// largest or below, while the smallest real one of any built-in layout at orders 1 to 7 is 3e-3 of it
// (29 loudspeakers at order 4); 1e-4 lies between with a margin of 30 on one side and 500 on the other.
constexpr float kEpadNegligibleSingularValue = 1e-4f;

struct FreeDeleter {
    void operator()(float* p) const { std::free(p); }
};
using VbapTable = std::unique_ptr<float, FreeDeleter>;

/// Orthonormal harmonics of the directions, [nSH][nDirs].
std::vector<float> orthonormal_sh(int order, const float* dirs_deg, int nDirs) {
    std::vector<float> Y(static_cast<std::size_t>(sh_count(order)) * nDirs);
    sh_real_n3d(order, dirs_deg, nDirs, Y.data());
    for (float& y : Y) y *= kOrthonormalScale;
    return Y;
}

/// D[l][q] *= w[degree of q], the max-rE weights as a vector.
void weight_columns(float* D, int nLS, int order, const float* w) {
    const int nSH = sh_count(order);
    for (int l = 0; l < nLS; ++l)
        for (int q = 0; q < nSH; ++q) D[static_cast<std::size_t>(l) * nSH + q] *= w[q];
}

/// Writes w_n to the 2n+1 entries of each degree, as a vector or on the diagonal.
template <typename WeightOfDegree>
void spread_weights(int order, int diagonal, float* out, WeightOfDegree weight) {
    const int nSH = sh_count(order);
    std::fill_n(out, diagonal ? static_cast<std::size_t>(nSH) * nSH : static_cast<std::size_t>(nSH), 0.0f);
    for (int n = 0; n <= order; ++n) {
        const float w = weight(n);
        for (int q = n * n; q <= n * n + 2 * n; ++q) out[diagonal ? static_cast<std::size_t>(q) * nSH + q : q] = w;
    }
}

void design_sad(const float* dirs_deg, int nLS, int order, float* D) {
    const std::vector<float> Y = orthonormal_sh(order, dirs_deg, nLS);
    const int nSH = sh_count(order);
    const float scale = kFourPi / static_cast<float>(nLS);
    for (int l = 0; l < nLS; ++l)
        for (int q = 0; q < nSH; ++q)
            D[static_cast<std::size_t>(l) * nSH + q] = Y[static_cast<std::size_t>(q) * nLS + l] * scale;
}

void design_mmd(const float* dirs_deg, int nLS, int order, float* D) {
    const std::vector<float> Y = orthonormal_sh(order, dirs_deg, nLS);
    linalg_pinv_f32(nullptr, Y.data(), sh_count(order), nLS, D);
}

using Designer = void (*)(int, const float*, int, float*);

void design(const float* dirs_deg, int nLS, int method, int order, float* D, Designer allrad) {
    switch (method) {
        case SPK_METHOD_MMD:
            design_mmd(dirs_deg, nLS, order, D);
            break;
        case SPK_METHOD_EPAD:
            design_epad(order, dirs_deg, nLS, D);
            break;
        case SPK_METHOD_ALLRAD:
            allrad(order, dirs_deg, nLS, D);
            break;
        default:
            design_sad(dirs_deg, nLS, order, D);
            break;
    }
}

}  // namespace

void design_max_re_weights_3d(int order, int diagonal, float* out) {
    const float xf = std::cos(kMaxReAngle / (static_cast<float>(order) + kMaxReOffset));
    const double x = xf;
    std::vector<double> P(static_cast<std::size_t>(order) + 1);
    spread_weights(order, diagonal, out, [&](int n) {
        sh_legendre(n, &x, 1, P.data());  // P[0] is the m = 0 value of degree n
        return static_cast<float>(P[0]);
    });
}

void design_max_re_weights_2d(int order, int diagonal, float* out) {
    spread_weights(order, diagonal, out, [&](int n) {
        return std::cos(static_cast<float>(n) * 3.1415927f / (2.0f * static_cast<float>(order) + 2.0f));
    });
}

void design_loudspeaker_decoder_3d(const float* dirs_deg, int nLS, int method, int order, int maxRE, float* D) {
    design(dirs_deg, nLS, method, order, D, design_allrad_3d);
    if (!maxRE) return;
    std::vector<float> w(sh_count(order));
    design_max_re_weights_3d(order, 0, w.data());
    weight_columns(D, nLS, order, w.data());
}

void design_loudspeaker_decoder_2d(const float* dirs_deg, int nLS, int method, int order, int maxRE, float* D) {
    design(dirs_deg, nLS, method, order, D, design_allrad_2d);
    if (!maxRE) return;
    std::vector<float> w(sh_count(order));
    design_max_re_weights_2d(order, 0, w.data());
    weight_columns(D, nLS, order, w.data());
}

void design_custom_decoder(const float* src, int nLS, int order, int maxRE, int transpose, float* D) {
    const int nSH = sh_count(order);
    if (transpose)
        mat_transpose_f32(nSH, nLS, src, nLS, D, nSH);
    else
        std::copy_n(src, static_cast<std::size_t>(nLS) * nSH, D);
    if (!maxRE) return;
    std::vector<float> w(nSH);
    design_max_re_weights_2d(order, 0, w.data());
    weight_columns(D, nLS, order, w.data());
}

void design_allrad_3d(int order, const float* dirs_deg, int nLS, float* D) {
    const int nSH = sh_count(order);
    float* table = nullptr;
    int nDirs = 0, nTri = 0;
    vbap_3d_gain_table(&tdesign5100_dirs_deg[0][0], kTdesignPoints, dirs_deg, nLS, 0, 1, 0.0f, &table, &nDirs, &nTri);
    const VbapTable G(table);  // [5100][nLS]
    if (!G) {                  // no triangulation (coincident loudspeakers, say): a silent decoder
        std::fill_n(D, static_cast<std::size_t>(nLS) * nSH, 0.0f);
        return;
    }
    const std::vector<float> Y = orthonormal_sh(order, &tdesign5100_dirs_deg[0][0], kTdesignPoints);
    // D = G^T Y^T, each virtual loudspeaker weighted by its share 4 pi / 5100 of the sphere.
    mat_mul_f32(mat_op::transpose, mat_op::transpose, nLS, nSH, kTdesignPoints, kFourPi / kTdesignPoints, G.get(), nLS,
                Y.data(), kTdesignPoints, 0.0f, D, nSH);
}

void design_allrad_2d(int order, const float* dirs_deg, int nLS, float* D) {
    const int nSH = sh_count(order);
    std::vector<float> ring(2 * kVirtualRing, 0.0f);
    for (int i = 0; i < kVirtualRing; ++i) {
        const float az = static_cast<float>(i) * 360.0f / kVirtualRing;
        ring[2 * i] = az > 180.0f ? az - 360.0f : az;
    }
    float* table = nullptr;
    int nDirs = 0, nPairs = 0;
    vbap_2d_gain_table(ring.data(), kVirtualRing, dirs_deg, nLS, &table, &nDirs, &nPairs);
    const VbapTable G(table);  // [180][nLS]
    if (!G) {
        std::fill_n(D, static_cast<std::size_t>(nLS) * nSH, 0.0f);
        return;
    }

    std::vector<float> Y(static_cast<std::size_t>(nSH) * kVirtualRing);
    sh_real_n3d(order, ring.data(), kVirtualRing, Y.data());
    // The ring leaves every harmonic with n - |m| odd at zero and ties the others to the circular ones, so Y
    // has far fewer independent rows than harmonics. Rounding gives those rows singular values of about
    // 1e-5 instead of 0, which an absolute threshold would invert into noise that swamps the design from
    // order 4 up; singular values are therefore discarded relative to the largest.
    std::vector<float> DvT(static_cast<std::size_t>(nSH) * kVirtualRing);  // pinv(Y) transposed, [nSH][180]
    ambi_pinv_compute(nullptr, nullptr, kVirtualRing, nSH, Y.data(), kVirtualRing, DvT.data());

    // Scale so that the virtual loudspeaker ahead has the energy of an orthonormal sampling decoder.
    float s = 0.0f;
    for (int q = 0; q < nSH; ++q)
        s += DvT[static_cast<std::size_t>(q) * kVirtualRing] * DvT[static_cast<std::size_t>(q) * kVirtualRing];
    const float c = std::sqrt(static_cast<float>(nSH) / s) * kOrthonormalScale;
    mat_mul_f32(mat_op::transpose, mat_op::transpose, nLS, nSH, kVirtualRing, c * (kFourPi / kVirtualRing), G.get(),
                nLS, DvT.data(), kVirtualRing, 0.0f, D, nSH);
}

void design_epad(int order, const float* dirs_deg, int nLS, float* D) {
    const int nSH = sh_count(order);
    const std::vector<float> Y = orthonormal_sh(order, dirs_deg, nLS);
    std::vector<float> U(static_cast<std::size_t>(nSH) * nSH), V(static_cast<std::size_t>(nLS) * nLS);
    std::vector<float> s(std::min(nLS, nSH));
    linalg_svd_f32(nullptr, Y.data(), nSH, nLS, U.data(), nullptr, V.data(), s.data());
    // D = V_k U_k^T over the k singular pairs that are not negligible. Pairing a null singular vector of U
    // with one of V would send a harmonic that the layout cannot reproduce (height, on a flat layout) to
    // an arbitrary mix of loudspeakers. A failed SVD leaves s zero, and so D.
    const float floor = kEpadNegligibleSingularValue * s[0];
    const int k = static_cast<int>(std::count_if(s.begin(), s.end(), [floor](float v) { return v > floor; }));
    mat_mul_f32(mat_op::none, mat_op::transpose, nLS, nSH, k, std::sqrt(kFourPi / static_cast<float>(nLS)), V.data(),
                nLS, U.data(), nSH, 0.0f, D, nSH);
}

#include "spatial/sh_rotation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr float kSqrt2 = 1.41421356f;

struct Degree {
    int l;
    const float (*R1)[3];
    const float* prev;
    int stride;

    float r1(int i, int j) const { return R1[i + 1][j + 1]; }
    float a(int row, int col) const { return prev[(row + l - 1) * stride + col + l - 1]; }
};

float term_p(const Degree& d, int i, int a, int b) {
    const int l = d.l;
    if (b == l) return d.r1(i, 1) * d.a(a, l - 1) - d.r1(i, -1) * d.a(a, -l + 1);
    if (b == -l) return d.r1(i, 1) * d.a(a, -l + 1) + d.r1(i, -1) * d.a(a, l - 1);
    return d.r1(i, 0) * d.a(a, b);
}

float term_u(const Degree& d, int m, int n) {
    return term_p(d, 0, m, n);
}

float term_v(const Degree& d, int m, int n) {
    if (m == 0) return term_p(d, 1, 1, n) + term_p(d, -1, -1, n);
    if (m > 0) {
        const bool first = m == 1;
        return term_p(d, 1, m - 1, n) * (first ? kSqrt2 : 1.0f) - (first ? 0.0f : term_p(d, -1, -m + 1, n));
    }
    const bool first = m == -1;
    return (first ? 0.0f : term_p(d, 1, m + 1, n)) + term_p(d, -1, -m - 1, n) * (first ? kSqrt2 : 1.0f);
}

float term_w(const Degree& d, int m, int n) {
    if (m == 0) return 0.0f;
    if (m > 0) return term_p(d, 1, m + 1, n) + term_p(d, -1, -m - 1, n);
    return term_p(d, 1, m - 1, n) - term_p(d, -1, -m + 1, n);
}

// Writes the block of degree l >= 2 into M from the block of degree l - 1 that M already holds.
void rotate_degree(float* M, int nSH, int l, const float R1[3][3]) {
    const int prevCorner = (l - 1) * (l - 1);
    const Degree d{l, R1, M + prevCorner * nSH + prevCorner, nSH};
    float* block = M + l * l * nSH + l * l;
    for (int m = -l; m <= l; ++m) {
        const int absM = std::abs(m);
        const float delta = m == 0 ? 1.0f : 0.0f;
        for (int n = -l; n <= l; ++n) {
            const float denominator =
                std::abs(n) == l ? static_cast<float>((2 * l) * (2 * l - 1)) : static_cast<float>(l * l - n * n);
            const float u = std::sqrt(static_cast<float>(l * l - m * m) / denominator);
            const float v = 0.5f *
                            std::sqrt((1.0f + delta) * static_cast<float>((l + absM - 1) * (l + absM)) / denominator) *
                            (1.0f - 2.0f * delta);
            const float w =
                -0.5f * std::sqrt(static_cast<float>((l - absM - 1) * (l - absM)) / denominator) * (1.0f - delta);
            // A zero coefficient skips its term: that term would read outside the previous block.
            float value = 0.0f;
            if (v != 0.0f) value += v * term_v(d, m, n);
            if (u != 0.0f) value += u * term_u(d, m, n);
            if (w != 0.0f) value += w * term_w(d, m, n);
            block[(m + l) * nSH + n + l] = value;
        }
    }
}

}  // namespace

float rot_sh_term_p(int i, int a, int b, int l, const float R1[3][3], const float* prev, int prevStride) {
    return term_p(Degree{l, R1, prev, prevStride}, i, a, b);
}

float rot_sh_term_u(int m, int n, int l, const float R1[3][3], const float* prev, int prevStride) {
    return term_u(Degree{l, R1, prev, prevStride}, m, n);
}

float rot_sh_term_v(int m, int n, int l, const float R1[3][3], const float* prev, int prevStride) {
    return term_v(Degree{l, R1, prev, prevStride}, m, n);
}

float rot_sh_term_w(int m, int n, int l, const float R1[3][3], const float* prev, int prevStride) {
    return term_w(Degree{l, R1, prev, prevStride}, m, n);
}

void rot_sh_matrix(const float R[3][3], float* M, int N) {
    if (N < 0) return;
    const int nSH = (N + 1) * (N + 1);
    std::fill(M, M + nSH * nSH, 0.0f);
    M[0] = 1.0f;
    if (N == 0) return;
    // Degree 1 is R with rows and columns permuted from (x, y, z) into the ACN order (y, z, x).
    constexpr int kAcnAxis[3] = {1, 2, 0};
    float R1[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            R1[i][j] = R[kAcnAxis[i]][kAcnAxis[j]];
            M[(1 + i) * nSH + 1 + j] = R1[i][j];
        }
    for (int l = 2; l <= N; ++l) rotate_degree(M, nSH, l, R1);
}

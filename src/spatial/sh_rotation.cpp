/*
 * Builds the matrix that rotates spherical harmonic signals, one diagonal block per degree. Degree
 * 1 is the 3 x 3 rotation with its axes reordered, and each higher block is a weighted sum of u, v
 * and w terms made from degree 1 and the block just before it. Blocks must therefore be filled in
 * rising degree, with the output matrix itself serving as the store. Degrees up to 7 take
 * tabulated weights and shared P terms, while higher ones compute both entry by entry. The
 * rot_sh_term functions expose the single terms.
 */
#include "spatial/sh_rotation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace {

constexpr float kSqrt2 = 1.41421356f;

// A view of the recursion's inputs that copies nothing: prev points at the first entry of block l
// - 1 inside a larger matrix with stride floats per row. Indices are signed orders. For l = 2,
// a(1, 0) reads prev[2 * stride + 1].
struct Degree {
    int l;
    const float (*R1)[3];
    const float* prev;
    int stride;

    float r1(int i, int j) const { return R1[i + 1][j + 1]; }
    float a(int row, int col) const { return prev[(row + l - 1) * stride + col + l - 1]; }
};

// The previous block has columns -(l-1) to l-1 only, so the new outer columns b = +-l are combined
// from its two outermost ones. Row a must lie within +-(l-1).
float term_p(const Degree& d, int i, int a, int b) {
    const int l = d.l;
    if (b == l) return d.r1(i, 1) * d.a(a, l - 1) - d.r1(i, -1) * d.a(a, -l + 1);
    if (b == -l) return d.r1(i, 1) * d.a(a, -l + 1) + d.r1(i, -1) * d.a(a, l - 1);
    return d.r1(i, 0) * d.a(a, b);
}

float term_u(const Degree& d, int m, int n) {
    return term_p(d, 0, m, n);
}

// For m = +-1 one of the two P terms drops out and the other is scaled by sqrt(2).
float term_v(const Degree& d, int m, int n) {
    if (m == 0) return term_p(d, 1, 1, n) + term_p(d, -1, -1, n);
    if (m > 0) {
        const bool first = m == 1;
        return term_p(d, 1, m - 1, n) * (first ? kSqrt2 : 1.0f) - (first ? 0.0f : term_p(d, -1, -m + 1, n));
    }
    const bool first = m == -1;
    return (first ? 0.0f : term_p(d, 1, m + 1, n)) + term_p(d, -1, -m - 1, n) * (first ? kSqrt2 : 1.0f);
}

// Reads rows |m| + 1 and -(|m| + 1) of the previous block, which exist only for |m| <= l - 2.
float term_w(const Degree& d, int m, int n) {
    if (m == 0) return 0.0f;
    if (m > 0) return term_p(d, 1, m + 1, n) + term_p(d, -1, -m - 1, n);
    return term_p(d, 1, m - 1, n) - term_p(d, -1, -m + 1, n);
}

struct Coefficients {
    float u, v, w;
};

// u, v and w of entry (m, n) of degree l.
Coefficients coefficients(int l, int m, int n) {
    // For |n| = l the usual denominator l * l - n * n would be 0, so another one applies. With l =
    // 2 and m = n = 0 the denominator is 4, which gives u = 1, v = -0.5 and w = 0. Zero weights
    // come from integer products or from delta, so they are exact and can be compared with 0.
    const int absM = std::abs(m);
    const float delta = m == 0 ? 1.0f : 0.0f;
    const float denominator =
        std::abs(n) == l ? static_cast<float>((2 * l) * (2 * l - 1)) : static_cast<float>(l * l - n * n);
    Coefficients c;
    c.u = std::sqrt(static_cast<float>(l * l - m * m) / denominator);
    c.v = 0.5f * std::sqrt((1.0f + delta) * static_cast<float>((l + absM - 1) * (l + absM)) / denominator) *
          (1.0f - 2.0f * delta);
    c.w = -0.5f * std::sqrt(static_cast<float>((l - absM - 1) * (l - absM)) / denominator) * (1.0f - delta);
    return c;
}

// The coefficients of degrees 2..7, built when the library loads, so that the audio path takes no square
// root for them. Degree l starts at entry sum of (2k+1)^2 over k = 2..l-1.
constexpr int kTabulatedDegree = 7;
constexpr int table_offset(int l) {
    // Degree 2 starts at 0, degree 3 at 25 and degree 4 at 25 + 49 = 74.
    int offset = 0;
    for (int k = 2; k < l; ++k) offset += (2 * k + 1) * (2 * k + 1);
    return offset;
}
constexpr int kTableSize = table_offset(kTabulatedDegree + 1);

// Entries run by m and then by n, the order in which rotate_degree steps its pointer through them.
const std::array<Coefficients, kTableSize> kTable = [] {
    std::array<Coefficients, kTableSize> table{};
    for (int l = 2; l <= kTabulatedDegree; ++l)
        for (int m = -l; m <= l; ++m)
            for (int n = -l; n <= l; ++n)
                table[table_offset(l) + (m + l) * (2 * l + 1) + n + l] = coefficients(l, m, n);
    return table;
}();

// The P terms of one degree l <= 7, all at once: P(i, a, b) at [i+1][a+l-1][b+l]. Each is read by
// several entries of the block.
class PTable {
public:
    // l must not exceed kTabulatedDegree, because values_ has a fixed size so that no memory is
    // allocated here.
    PTable(const Degree& d) : l_(d.l), rows_(2 * d.l - 1), cols_(2 * d.l + 1) {
        for (int i = -1; i <= 1; ++i)
            for (int a = -(l_ - 1); a <= l_ - 1; ++a)
                for (int b = -l_; b <= l_; ++b) at(i, a, b) = term_p(d, i, a, b);
    }
    float operator()(int i, int a, int b) const { return values_[index(i, a, b)]; }

    float u(int m, int n) const { return (*this)(0, m, n); }
    float v(int m, int n) const {
        if (m == 0) return (*this)(1, 1, n) + (*this)(-1, -1, n);
        if (m == 1) return (*this)(1, 0, n) * kSqrt2;
        if (m == -1) return (*this)(-1, 0, n) * kSqrt2;
        if (m > 0) return (*this)(1, m - 1, n) - (*this)(-1, -m + 1, n);
        return (*this)(1, m + 1, n) + (*this)(-1, -m - 1, n);
    }
    // Has no case for m = 0, unlike term_w: the weight is zero there, and rotate_degree must skip
    // the call.
    float w(int m, int n) const {
        if (m > 0) return (*this)(1, m + 1, n) + (*this)(-1, -m - 1, n);
        return (*this)(1, m - 1, n) - (*this)(-1, -m + 1, n);
    }

private:
    // For l = 2 there are 3 rows and 5 columns, so P(-1, -1, -2) is entry 0 and P(1, 1, 2) is
    // entry 44, the last of 45.
    int index(int i, int a, int b) const { return ((i + 1) * rows_ + a + l_ - 1) * cols_ + b + l_; }
    float& at(int i, int a, int b) { return values_[index(i, a, b)]; }

    int l_, rows_, cols_;
    float values_[3 * (2 * kTabulatedDegree - 1) * (2 * kTabulatedDegree + 1)];
};

// Writes the block of degree l >= 2 into M from the block of degree l - 1 that M already holds.
void rotate_degree(float* M, int nSH, int l, const float R1[3][3]) {
    // Degree k begins at row and column k * k. For l = 2 the previous block starts at (1, 1) and
    // the new one at (4, 4).
    const int prevCorner = (l - 1) * (l - 1);
    const Degree d{l, R1, M + prevCorner * nSH + prevCorner, nSH};
    float* block = M + l * l * nSH + l * l;
    if (l <= kTabulatedDegree) {
        const Coefficients* c = kTable.data() + table_offset(l);
        const PTable P(d);
        for (int m = -l; m <= l; ++m)
            for (int n = -l; n <= l; ++n, ++c) {
                // A zero coefficient skips its term: that term would read outside the previous block.
                float value = 0.0f;
                if (c->v != 0.0f) value += c->v * P.v(m, n);
                if (c->u != 0.0f) value += c->u * P.u(m, n);
                if (c->w != 0.0f) value += c->w * P.w(m, n);
                block[(m + l) * nSH + n + l] = value;
            }
        return;
    }
    for (int m = -l; m <= l; ++m)
        for (int n = -l; n <= l; ++n) {
            const Coefficients c = coefficients(l, m, n);
            float value = 0.0f;
            if (c.v != 0.0f) value += c.v * term_v(d, m, n);
            if (c.u != 0.0f) value += c.u * term_u(d, m, n);
            if (c.w != 0.0f) value += c.w * term_w(d, m, n);
            block[(m + l) * nSH + n + l] = value;
        }
}

}  // namespace

// For all four wrappers, prev must point at the top left entry of block l - 1 and prevStride
// counts floats per row. Indices are not checked.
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
    // A rotation does not mix degrees, so everything outside the diagonal blocks stays zero.
    std::fill(M, M + nSH * nSH, 0.0f);
    M[0] = 1.0f;
    if (N == 0) return;
    // Degree 1 is R with rows and columns permuted from (x, y, z) into the ACN order (y, z, x).
    constexpr int kAcnAxis[3] = {1, 2, 0};
    float R1[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // For example, R1[0][2] is row y, column x of R, which is R[1][0].
            R1[i][j] = R[kAcnAxis[i]][kAcnAxis[j]];
            M[(1 + i) * nSH + 1 + j] = R1[i][j];
        }
    for (int l = 2; l <= N; ++l) rotate_degree(M, nSH, l, R1);
}

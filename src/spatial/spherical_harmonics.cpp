/*
 * Evaluates real spherical harmonics by two independent routes that fill the same table layout.
 * The double-precision route calls sh_legendre afresh for each degree, then applies normalisation
 * and azimuth terms; sh_real_n3d converts its angles, runs this route and rescales the result. The
 * single-precision route derives each degree from the two before it in three rotating buffers,
 * with cosines and sines of the azimuth multiples prepared beforehand. Its two public entry points
 * differ in how they form x = cos(inclination) and in the normalisation flag. The calls share one
 * object built at run time, a table of N3D factors created on first use.
 */
#include "spatial/spherical_harmonics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

#include "core/vector_ops.h"

namespace {

constexpr double kFourPi = 12.566370614359172;
constexpr float kPiF = 3.1415927f;
constexpr float kDegToRadF = kPiF / 180.0f;
constexpr float kSqrtFourPiF = 3.5449078f;  // sqrtf(12.566371)
constexpr float kOrthonormalY00 = 0.28209478f;
constexpr double kTinySine = 2.23e-20;  // keeps the cotangent finite at the poles

// Fixed local storage up to order 7 for one direction, so that the audio path never reaches the heap.
constexpr int kLocalMaxOrder = 7;
// One direction at order 7 needs 8 values per row, m = 0..7. Two directions at order 3 also need 8
// and still fit; two at order 4 need 10 and go to the heap.
constexpr std::size_t kLocalRow = kLocalMaxOrder + 1;

constexpr std::array<double, 15> kFactorials0To14 = {1.0,       1.0,        2.0,         6.0,          24.0,
                                                     120.0,     720.0,      5040.0,      40320.0,      362880.0,
                                                     3628800.0, 39916800.0, 479001600.0, 6227020800.0, 87178291200.0};

// A scratch array that lives on the stack when it fits and on the heap otherwise.
template <std::size_t Local>
class Scratch {
public:
    explicit Scratch(std::size_t n) {
        if (n > Local) heap_.resize(n);
        // data_ may point into the object itself, so an instance must stay where it was built: a
        // copy or move would keep the address of the source's local buffer. Both kinds of storage
        // start zeroed.
        data_ = n > Local ? heap_.data() : local_.data();
    }
    float* data() { return data_; }

private:
    std::array<float, Local> local_{};
    std::vector<float> heap_;
    float* data_;
};

// The N3D factor of degree n and index m >= 0: sqrt(2n+1), times sqrt(2 (n-m)!/(n+m)!) for m > 0, in single
// precision. A table up to order 7 keeps the square roots off the audio path.
float n3d_factor_direct(int n, int m) {
    const float f = std::sqrt(static_cast<float>(2 * n + 1));
    if (m == 0) return f;
    // For n = 2, m = 1 the ratio is 1!/3! = 1/6, so the factor is sqrt(2/6) sqrt(5), about 1.291.
    const float ratio = static_cast<float>(factorial_f64(n - m)) / static_cast<float>(factorial_f64(n + m));
    return std::sqrt(2.0f * ratio) * f;
}

using FactorTable = std::array<std::array<float, kLocalRow>, kLocalRow>;

const FactorTable& n3d_factor_table() {
    // Initialisation of a local static runs once even when several threads arrive together, which
    // keeps the callers reentrant. Entries with m > n stay 0.
    static const FactorTable table = [] {
        FactorTable t{};
        for (int n = 0; n <= kLocalMaxOrder; ++n)
            for (int m = 0; m <= n; ++m) t[n][m] = n3d_factor_direct(n, m);
        return t;
    }();
    return table;
}

// One degree of the Legendre recursion (see sh_legendre_recur_step). FixedPts > 0 fixes the point count at
// compile time, so that the one-direction case of the audio path runs without loop overhead.
template <int FixedPts>
void legendre_step(int n, const float* x, int nPtsGiven, const float* Pn1, const float* Pn2, float* P) {
    const int nPts = FixedPts > 0 ? FixedPts : nPtsGiven;
    float* row0 = P;
    float* row1 = P + nPts;
    float* row2 = P + 2 * nPts;
    // The closed forms let a caller start at degree 1 with empty history buffers: the first degree
    // to read Pn1 and Pn2 is 3, when they hold degrees 2 and 1.
    switch (n) {
        case 0:
            std::fill(row0, row0 + nPts, 1.0f);
            return;
        case 1:
            for (int k = 0; k < nPts; ++k) {
                row0[k] = x[k];
                // The clamp keeps the root real if x lies just outside [-1, 1] after rounding; a
                // negative argument would give NaN.
                row1[k] = std::sqrt(std::max(0.0f, 1.0f - x[k] * x[k]));
            }
            return;
        case 2:
            for (int k = 0; k < nPts; ++k) {
                const float oneMinus = 1.0f - x[k] * x[k];
                row0[k] = (3.0f * x[k] * x[k] - 1.0f) / 2.0f;
                row1[k] = 3.0f * x[k] * std::sqrt(std::max(0.0f, oneMinus));
                row2[k] = 3.0f * oneMinus;
            }
            return;
        default:
            break;
    }
    float doubleFactorial = 1.0f;  // (2n-1)!!
    // For n = 3 this is 5 * 3 = 15, giving the top row 15 s^3.
    for (int j = 2 * n - 1; j > 1; j -= 2) doubleFactorial *= static_cast<float>(j);
    const float a = static_cast<float>(2 * n - 1);
    for (int k = 0; k < nPts; ++k) {
        const float s = std::sqrt(std::max(0.0f, 1.0f - x[k] * x[k]));
        float sPower = s;  // (1 - x^2)^(n/2)
        for (int j = 1; j < n; ++j) sPower *= s;
        P[n * nPts + k] = doubleFactorial * sPower;
        // Index n-1 has its own formula because Pn2 ends at row n-2. The missing term is zero,
        // since a Legendre function vanishes when its index exceeds its degree, and the divisor
        // n-m is 1.
        P[(n - 1) * nPts + k] = a * x[k] * Pn1[(n - 1) * nPts + k];
    }
    for (int m = 0; m <= n - 2; ++m) {
        const float b = static_cast<float>(n + m - 1);
        const float d = static_cast<float>(n - m);
        // For n = 3, m = 0, x = 0.5: a = 5, b = 2, d = 3, Pn1 = -0.125 and Pn2 = 0.5, so P =
        // (-0.3125 - 1) / 3 = -0.4375.
        for (int k = 0; k < nPts; ++k) P[m * nPts + k] = (a * x[k] * Pn1[m * nPts + k] - b * Pn2[m * nPts + k]) / d;
    }
}

// Real harmonics by the degree recursion, single precision. x = cos(inclination), azimuths in radians;
// the orthonormal values are the N3D ones divided by sqrt(4 pi). FixedDirs as FixedPts above.
template <int FixedDirs>
void real_harmonics_recursive(int order, const float* x, const float* azimuth, int nDirsGiven, bool orthonormal,
                              float* Y) {
    const int nDirs = FixedDirs > 0 ? FixedDirs : nDirsGiven;
    const std::size_t rowLen = static_cast<std::size_t>(order + 1) * nDirs;
    // Each buffer is sized for the highest degree, so the three can trade roles without
    // reallocation.
    Scratch<kLocalRow> rows0(rowLen), rows1(rowLen), rows2(rowLen);
    Scratch<kLocalRow> cosine(rowLen), sine(rowLen);

    // cos(m az) and sin(m az) by the angle-addition recurrence, from one sincos per direction.
    for (int k = 0; k < nDirs; ++k) {
        // The recurrence runs in double and is rounded only when stored, so its accumulated error
        // stays small against float precision.
        const double c1 = std::cos(static_cast<double>(azimuth[k]));
        const double s1 = std::sin(static_cast<double>(azimuth[k]));
        double c = 1.0, s = 0.0;
        for (int m = 0; m <= order; ++m) {
            cosine.data()[m * nDirs + k] = static_cast<float>(c);
            sine.data()[m * nDirs + k] = static_cast<float>(s);
            // The new cosine waits in next because the sine update still needs the old one. At
            // azimuth 90 degrees (c, s) runs through (1, 0), (0, 1), (-1, 0), up to rounding.
            const double next = c * c1 - s * s1;
            s = s * c1 + c * s1;
            c = next;
        }
    }

    const FactorTable& table = n3d_factor_table();
    auto factor = [&table](int n, int m) { return n <= kLocalMaxOrder ? table[n][m] : n3d_factor_direct(n, m); };
    const float scale = orthonormal ? 1.0f / kSqrtFourPiF : 1.0f;
    // Degree 0 is constant and written directly, so the loop below starts at 1.
    std::fill(Y, Y + nDirs, orthonormal ? kOrthonormalY00 : 1.0f);
    float* current = rows0.data();
    float* previous = rows1.data();
    float* beforePrevious = rows2.data();
    for (int n = 1; n <= order; ++n) {
        legendre_step<FixedDirs>(n, x, nDirs, previous, beforePrevious, current);
        // Row of m = 0 in degree n. For n = 2 it is 6, and m = -2..2 fills rows 4 to 8.
        const int centre = n * n + n;
        const float f = factor(n, 0) * scale;
        for (int k = 0; k < nDirs; ++k) Y[centre * nDirs + k] = f * current[k];
        for (int m = 1; m <= n; ++m) {
            const float gf = factor(n, m) * scale;
            const float* p = current + m * nDirs;
            const float* cm = cosine.data() + m * nDirs;
            const float* sm = sine.data() + m * nDirs;
            float* negative = Y + (centre - m) * nDirs;
            float* positive = Y + (centre + m) * nDirs;
            for (int k = 0; k < nDirs; ++k) {
                negative[k] = sm[k] * gf * p[k];
                positive[k] = cm[k] * gf * p[k];
            }
        }
        // The buffer of degree n-2 is no longer needed and becomes the next output. Reusing either
        // of the other two would destroy input of the next step.
        float* freed = beforePrevious;
        beforePrevious = previous;
        previous = current;
        current = freed;
    }
}

void real_harmonics_recursive(int order, const float* x, const float* azimuth, int nDirs, bool orthonormal, float* Y) {
    // The single direction gets the instantiation whose loops have a constant count of 1; template
    // argument 0 means the count is taken at run time.
    if (nDirs == 1) {
        real_harmonics_recursive<1>(order, x, azimuth, 1, orthonormal, Y);
    } else {
        real_harmonics_recursive<0>(order, x, azimuth, nDirs, orthonormal, Y);
    }
}

}  // namespace

double factorial_f64(int n) {
    // A negative n is clamped to index 0 and yields 1.
    if (n < static_cast<int>(kFactorials0To14.size())) return kFactorials0To14[std::max(n, 0)];
    double product = 1.0;
    for (int i = 2; i <= n; ++i) product *= i;
    return product;
}

void sh_legendre(int n, const double* x, int nPts, double* P) {
    // Degree 0 must leave here, because the code below writes w[n - 1].
    if (n == 0) {
        std::fill(P, P + nPts, 1.0);
        return;
    }
    // Square roots of 0..2n cover every index used below; the largest, n + m + 2 at m = n - 2, is
    // exactly 2n.
    std::vector<double> rootn(2 * n + 1);
    for (int k = 0; k <= 2 * n; ++k) rootn[k] = std::sqrt(static_cast<double>(k));
    double c = 1.0;
    // c becomes (2n-1)!!/(2n)!!, for n = 2 0.5 * 0.75 = 0.375. The final scale at m = 2 is
    // sqrt(24), and sqrt(0.375 * 24) = 3 gives the expected 3 s^2.
    for (int i = 1; i <= n; ++i) c *= 1.0 - 1.0 / (2.0 * i);

    // Normalised values from the top index m = n downward, then scaled back to the unnormalised functions.
    std::vector<double> w(n + 3);
    for (int k = 0; k < nPts; ++k) {
        const double root = std::sqrt(1.0 - x[k] * x[k]);
        const double s = root + kTinySine;
        const double twocot = -2.0 * x[k] / s;
        std::fill(w.begin(), w.end(), 0.0);
        // The negative base carries the Condon-Shortley phase: the sign alternates with the index,
        // and twocot's minus sign passes it on to the lower ones.
        w[n] = std::sqrt(c) * std::pow(-s, n);
        w[n - 1] = w[n] * twocot * n / rootn[2 * n];
        for (int m = n - 2; m >= 0; --m) {
            w[m] = (w[m + 1] * twocot * (m + 1) - w[m + 2] * rootn[n + m + 2] * rootn[n - m - 1]) /
                   (rootn[n + m + 1] * rootn[n - m]);
        }
        for (int m = 0; m <= n; ++m) P[m * nPts + k] = w[m];
        // At a pole P_n(x) is exactly x^n, for example -1 for x = -1 and n = 3. The recurrence
        // cannot be relied on there, since the power of the tiny sine underflows to 0 at high n
        // and would zero the whole column.
        if (root == 0.0) P[k] = std::pow(x[k], n);
    }
    for (int m = 1; m <= n; ++m) {
        double scale = 1.0;  // sqrt((n+m)!/(n-m)!)
        // For n = 2, m = 1 this multiplies sqrt(2) and sqrt(3), which is sqrt(3!/1!). Index 0
        // needs no scaling, so the outer loop starts at 1.
        for (int j = n - m + 1; j <= n + m; ++j) scale *= rootn[j];
        for (int k = 0; k < nPts; ++k) P[m * nPts + k] *= scale;
    }
}

void sh_legendre_recur_step(int n, const float* x, int nPts, const float* Pn1, const float* Pn2, float* P) {
    legendre_step<0>(n, x, nPts, Pn1, Pn2, P);
}

void sh_real_orthonormal(int order, const float* dirs_rad, int nDirs, float* Y) {
    if (nDirs < 1) return;
    std::vector<double> x(nDirs);
    for (int k = 0; k < nDirs; ++k) x[k] = std::cos(static_cast<double>(dirs_rad[2 * k + 1]));
    // Sized for the highest degree and overwritten by each one; lower degrees use its first n + 1
    // rows.
    std::vector<double> P(static_cast<std::size_t>(order + 1) * nDirs);
    for (int n = 0; n <= order; ++n) {
        sh_legendre(n, x.data(), nDirs, P.data());
        const int centre = n * n + n;
        for (int m = 0; m <= n; ++m) {
            const double phase = (m % 2 == 0) ? 1.0 : -1.0;  // removes the Condon-Shortley phase
            // For n = 1, m = 1 K is about 0.3455; with sqrt(2) it becomes 0.4886, and times sqrt(4
            // pi) the N3D factor 1.732.
            const double K = std::sqrt((2 * n + 1) / kFourPi * factorial_f64(n - m) / factorial_f64(n + m));
            for (int k = 0; k < nDirs; ++k) {
                const double value = K * phase * P[m * nDirs + k];
                // With m = 0 both rows below would be the centre row, and the sqrt(2) does not
                // apply.
                if (m == 0) {
                    Y[centre * nDirs + k] = static_cast<float>(value);
                    continue;
                }
                const double azimuth = static_cast<double>(dirs_rad[2 * k]);
                Y[(centre - m) * nDirs + k] = static_cast<float>(value * std::numbers::sqrt2 * std::sin(m * azimuth));
                Y[(centre + m) * nDirs + k] = static_cast<float>(value * std::numbers::sqrt2 * std::cos(m * azimuth));
            }
        }
    }
}

void sh_real_n3d(int order, const float* dirs_deg, int nDirs, float* Y) {
    if (nDirs < 1) return;
    std::vector<float> dirsRad(2 * static_cast<std::size_t>(nDirs));
    for (int k = 0; k < nDirs; ++k) {
        dirsRad[2 * k] = dirs_deg[2 * k] * kDegToRadF;
        // Elevation 30 degrees becomes inclination pi/3, whose cosine is 0.5.
        dirsRad[2 * k + 1] = kPiF / 2.0f - dirs_deg[2 * k + 1] * kDegToRadF;
    }
    sh_real_orthonormal(order, dirsRad.data(), nDirs, Y);
    const float scale = kSqrtFourPiF;
    vec_scale_f32(Y, &scale, sh_count(order) * nDirs, nullptr);
}

void sh_real_n3d_recursive(int order, const float* dirs_deg, int nDirs, float* Y) {
    // The count must be positive before Scratch sees it: a negative one would convert to a huge
    // unsigned size.
    if (nDirs < 1) return;
    Scratch<1> x(nDirs), azimuth(nDirs);
    for (int k = 0; k < nDirs; ++k) {
        azimuth.data()[k] = dirs_deg[2 * k] * kDegToRadF;
        // The sine of the elevation equals the cosine of the inclination, so no conversion between
        // the angles is needed.
        x.data()[k] = std::sin(dirs_deg[2 * k + 1] * kDegToRadF);
    }
    real_harmonics_recursive(order, x.data(), azimuth.data(), nDirs, /*orthonormal=*/false, Y);
}

void sh_real_orthonormal_recursive(int order, const float* dirs_rad, int nDirs, float* Y) {
    if (nDirs < 1) return;
    Scratch<1> x(nDirs), azimuth(nDirs);
    for (int k = 0; k < nDirs; ++k) {
        azimuth.data()[k] = dirs_rad[2 * k];
        // The second angle is already an inclination here, hence the cosine where the degree
        // version takes a sine.
        x.data()[k] = std::cos(dirs_rad[2 * k + 1]);
    }
    real_harmonics_recursive(order, x.data(), azimuth.data(), nDirs, /*orthonormal=*/true, Y);
}

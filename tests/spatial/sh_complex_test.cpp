/*
 * Checks the complex spherical harmonics by converting them to real ones, both through the
 * explicit matrix and through the coefficient function, and checks that the two conversion
 * matrices undo each other. Harmonics are stored with one row per channel and one column per
 * direction, matrices row by row.
 */
#include "spatial/sh_complex.h"

#include <gtest/gtest.h>

#include <complex>
#include <vector>

#include "spatial/spherical_harmonics.h"

namespace {

using c32 = std::complex<float>;
constexpr int kOrder = 4;
// Flat pairs of angles, so the 8 values are 4 directions.
const std::vector<float> kDirsRad = {0.3f, 1.1f, -2.4f, 0.2f, 1.7f, 2.9f, 3.0f, 1.5707964f};

int count() {
    return static_cast<int>(kDirsRad.size() / 2);
}
int nSH() {
    return sh_count(kOrder);
}

TEST(ComplexHarmonics, TheConversionMatrixTurnsThemIntoTheRealOnes) {
    std::vector<c32> complexY(nSH() * count()), T(nSH() * nSH());
    std::vector<float> realY(nSH() * count());
    sh_complex_orthonormal(kOrder, kDirsRad.data(), count(), complexY.data());
    sh_real_orthonormal(kOrder, kDirsRad.data(), count(), realY.data());
    sh_complex_to_real_matrix(kOrder, T.data());
    for (int q = 0; q < nSH(); ++q) {
        for (int d = 0; d < count(); ++d) {
            c32 sum = 0.0f;
            for (int j = 0; j < nSH(); ++j) sum += T[q * nSH() + j] * complexY[j * count() + d];
            EXPECT_NEAR(sum.real(), realY[q * count() + d], 1e-5f) << q << " " << d;
            // The contributions of m and -m must cancel in the imaginary part, not merely be
            // dropped.
            EXPECT_NEAR(sum.imag(), 0.0f, 1e-5f) << q << " " << d;
        }
    }
}

TEST(ComplexHarmonics, TheTwoMatricesAreInverse) {
    std::vector<c32> T(nSH() * nSH()), Tinv(nSH() * nSH());
    sh_complex_to_real_matrix(kOrder, T.data());
    sh_real_to_complex_matrix(kOrder, Tinv.data());
    for (int i = 0; i < nSH(); ++i) {
        for (int j = 0; j < nSH(); ++j) {
            c32 sum = 0.0f;
            // One product is enough: for square matrices a left inverse is also the right inverse.
            for (int k = 0; k < nSH(); ++k) sum += Tinv[i * nSH() + k] * T[k * nSH() + j];
            EXPECT_NEAR(std::abs(sum - c32(i == j ? 1.0f : 0.0f)), 0.0f, 1e-6f) << i << " " << j;
        }
    }
}

TEST(ComplexHarmonics, RealCoefficientsOfTheConjugateHarmonics) {
    // Re(conj(T) conj(Yc)) = Re(conj(T Yc)) = the real harmonics.
    std::vector<c32> complexY(nSH() * count());
    std::vector<float> realY(nSH() * count()), out(nSH() * count());
    sh_complex_orthonormal(kOrder, kDirsRad.data(), count(), complexY.data());
    // Done in place before the conversion; the identity above holds for the conjugated harmonics,
    // not for complexY as first computed.
    for (c32& v : complexY) v = std::conj(v);
    sh_real_orthonormal(kOrder, kDirsRad.data(), count(), realY.data());
    sh_complex_to_real_coeffs(kOrder, complexY.data(), count(), out.data());
    for (int i = 0; i < nSH() * count(); ++i) EXPECT_NEAR(out[i], realY[i], 1e-5f) << i;
}

}  // namespace

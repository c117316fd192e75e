/*
 * Supplies random matrices, a plain product, adjoints, identities and comparisons for real and
 * complex element types. A matrix is a bare vector that does not know its shape, so callers must
 * pass dimensions that match the data.
 */
#pragma once

// Slow, obvious matrix arithmetic that the linear-algebra tests check results against.

#include <complex>
#include <random>
#include <type_traits>
#include <vector>

namespace linalg_test {

template <typename T>
using Matrix = std::vector<T>;  // row-major

template <typename T>
T random_value(std::mt19937& gen) {
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    if constexpr (std::is_floating_point_v<T>)
        return static_cast<T>(dist(gen));
    else
        return T(static_cast<typename T::value_type>(dist(gen)), static_cast<typename T::value_type>(dist(gen)));
}

template <typename T>
Matrix<T> random_matrix(int rows, int cols, unsigned seed) {
    // Each call starts a fresh generator, so equal type, sizes and seed give an equal matrix.
    // Tests use this to rebuild an input that was overwritten.
    std::mt19937 gen(seed);
    Matrix<T> m(static_cast<std::size_t>(rows) * cols);
    for (auto& x : m) x = random_value<T>(gen);
    return m;
}

// std::conj of a real number returns a complex one, so real types take a branch of their own to
// stay in T.
template <typename T>
T conj_of(T x) {
    if constexpr (std::is_floating_point_v<T>)
        return x;
    else
        return std::conj(x);
}

// (m × k) · (k × n)
template <typename T>
Matrix<T> multiply(const Matrix<T>& a, const Matrix<T>& b, int m, int k, int n) {
    Matrix<T> c(static_cast<std::size_t>(m) * n, T(0));
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j)
            for (int p = 0; p < k; ++p) c[i * n + j] += a[i * k + p] * b[p * n + j];
    return c;
}

// Conjugate transpose of rows × cols.
template <typename T>
Matrix<T> adjoint(const Matrix<T>& a, int rows, int cols) {
    // The result has cols rows of length rows. For a 2 × 3 input, entry (0, 2) moves from index 2
    // to 2·2 + 0 = 4.
    Matrix<T> t(a.size());
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) t[j * rows + i] = conj_of(a[i * cols + j]);
    return t;
}

template <typename T>
Matrix<T> identity(int n) {
    Matrix<T> m(static_cast<std::size_t>(n) * n, T(0));
    for (int i = 0; i < n; ++i) m[i * n + i] = T(1);
    return m;
}

template <typename T>
double max_difference(const Matrix<T>& a, const Matrix<T>& b) {
    double worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, static_cast<double>(std::abs(a[i] - b[i])));
    return a.size() == b.size() ? worst : 1e300;
}

template <typename T>
bool all_zero(const Matrix<T>& a) {
    // Negative zero passes, NaN does not, and an empty matrix counts as all zero.
    for (const T& x : a)
        if (x != T(0)) return false;
    return true;
}

// Accuracy to expect of a well-conditioned result in T.
template <typename T>
constexpr double kTolerance = std::is_same_v<T, float> || std::is_same_v<T, std::complex<float>> ? 2e-4 : 1e-10;

}  // namespace linalg_test

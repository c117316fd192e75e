#include "data/band_decorrelator_allpass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <vector>

namespace {

constexpr double kMarginRadius = 0.85;  // every pole lies inside this radius

std::span<const float> row_of(const band_decorrelator_allpass_table& table, int r) {
    return {table.rows + static_cast<std::ptrdiff_t>(r) * table.n_coeffs, static_cast<std::size_t>(table.n_coeffs)};
}

// Schur-Cohn step-down: the denominator sum a_k z^-k, a_0 = 1, has all its poles inside `radius` exactly when
// every reflection coefficient of sum a_k radius^-k z^-k is below 1 in magnitude.
bool poles_inside(std::span<const float> row, double radius) {
    const int degree = static_cast<int>(row.size()) - 1;
    std::vector<double> a(degree + 1);
    for (int k = 0; k <= degree; ++k) a[k] = row[degree - k] / std::pow(radius, k);
    for (int m = degree; m >= 1; --m) {
        const double reflection = a[m];
        if (std::abs(reflection) >= 1.0) return false;
        std::vector<double> lower(m);
        for (int i = 0; i < m; ++i) lower[i] = (a[i] - reflection * a[m - i]) / (1.0 - reflection * reflection);
        a = lower;
    }
    return true;
}

// The row run on an impulse in single precision, transposed direct form II as the decorrelator runs it.
std::vector<float> impulse_response(std::span<const float> row, int length) {
    const int n = static_cast<int>(row.size());
    std::vector<float> state(n, 0.0f), out(length);
    for (int t = 0; t < length; ++t) {
        const float x = t == 0 ? 1.0f : 0.0f;
        const float y = row[0] * x + state[0];
        for (int k = 0; k + 1 < n; ++k) state[k] = state[k + 1] + row[k + 1] * x - row[n - 2 - k] * y;
        out[t] = y;
    }
    return out;
}

}  // namespace

TEST(AllpassTables, OneTablePerCoefficientCountEachRowEndingInOne) {
    const int counts[] = {20, 18, 16, 15, 14, 12, 10, 8, 6, 4, 3, 2};
    ASSERT_EQ(band_decorrelator_allpass_tables.size(), std::size(counts));
    for (std::size_t t = 0; t < std::size(counts); ++t) {
        const auto& table = band_decorrelator_allpass_tables[t];
        EXPECT_EQ(table.n_coeffs, counts[t]);
        for (int r = 0; r < band_decorrelator_allpass_rows; ++r)
            EXPECT_EQ(row_of(table, r).back(), 1.0f) << table.n_coeffs << " coefficients, row " << r;
    }
}

TEST(AllpassTables, FirstTwoCoefficientRowIsTheGivenOne) {
    EXPECT_EQ(band_decorrelator_allpass_o2[0][0], -0.58544439f);
    EXPECT_EQ(band_decorrelator_allpass_o2[0][1], 1.0f);
}

TEST(AllpassTables, EveryRowIsStableWithMarginAndAllpassInSinglePrecision) {
    for (const auto& table : band_decorrelator_allpass_tables) {
        for (int r = 0; r < band_decorrelator_allpass_rows; ++r) {
            const auto row = row_of(table, r);
            EXPECT_TRUE(poles_inside(row, kMarginRadius)) << table.n_coeffs << " coefficients, row " << r;
            // An allpass passes all of an impulse's energy; a stable one lets it die away.
            const std::vector<float> h = impulse_response(row, 2048);
            double total = 0.0;
            for (float v : h) total += double{v} * v;
            EXPECT_NEAR(total, 1.0, 1e-4) << table.n_coeffs << " coefficients, row " << r;
            EXPECT_LT(std::abs(h.back()), 1e-9f) << table.n_coeffs << " coefficients, row " << r;
        }
    }
}

TEST(AllpassTables, MarginTestRejectsAPoleOutsideIt) {
    // A pole at 0.9: stable, but outside the margin; and one at 1.01.
    const float near_edge[] = {-0.9f, 1.0f}, outside[] = {-1.01f, 1.0f};
    EXPECT_TRUE(poles_inside(near_edge, 0.95));
    EXPECT_FALSE(poles_inside(near_edge, kMarginRadius));
    EXPECT_FALSE(poles_inside(outside, 1.0));
}

TEST(AllpassTables, RowsOfATableAreDistinct) {
    for (const auto& table : band_decorrelator_allpass_tables) {
        double closest = 1e300;
        for (int i = 0; i < band_decorrelator_allpass_rows; ++i) {
            for (int j = i + 1; j < band_decorrelator_allpass_rows; ++j) {
                double distance = 0.0;
                for (int k = 0; k < table.n_coeffs; ++k) {
                    const double d = row_of(table, i)[k] - row_of(table, j)[k];
                    distance += d * d;
                }
                closest = std::min(closest, std::sqrt(distance));
            }
        }
        EXPECT_GT(closest, 1e-4) << table.n_coeffs << " coefficients";
    }
}

/*
 * Checks the in-place conversion of ambisonic frames between channel orders and between
 * normalisations. Frames are stored row by row, kLen samples to a harmonic, and are filled with
 * numbers that reveal where a row came from and how it was scaled. Channel order conversion is
 * expected to keep first order only, while normalisation keeps the rows where they are and scales
 * each by its degree. The cases also fix what must stay untouched: order 0, equal codes, and
 * orders beyond the factor tables.
 */
#include "spatial/ambi_format_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "spatial/spherical_harmonics.h"

namespace {

constexpr int kLen = 3;

// Row q holds q + 1 + k/10 in sample k, so that every row and sample is told apart.
std::vector<float> numbered_frame(int order) {
    // Order N has (N + 1)^2 rows, so order 3 gives 16 rows of 3 samples, and row 5 sample 2 holds
    // 6.2 at index 17.
    std::vector<float> frame(sh_count(order) * kLen);
    for (int q = 0; q < sh_count(order); ++q)
        for (int k = 0; k < kLen; ++k) frame[q * kLen + k] = q + 1 + k / 10.0f;
    return frame;
}

// Sample 0 of a numbered row is exactly q + 1, a whole number that float holds without rounding,
// so the callers can compare for equality.
float row_value(const std::vector<float>& frame, int q) {
    return frame[q * kLen];
}

TEST(ChannelOrder, FumaToAcnReordersFirstOrderAndClearsTheRest) {
    std::vector<float> frame = numbered_frame(3);  // FuMa rows W X Y Z = 1 2 3 4
    hoa_convert_channel_order(frame.data(), 3, kLen, SHCONV_ORDER_FUMA, SHCONV_ORDER_ACN);
    EXPECT_EQ(row_value(frame, 0), 1.0f);
    EXPECT_EQ(row_value(frame, 1), 3.0f);  // Y
    EXPECT_EQ(row_value(frame, 2), 4.0f);  // Z
    EXPECT_EQ(row_value(frame, 3), 2.0f);  // X
    for (int q = 4; q < 16; ++q)
        for (int k = 0; k < kLen; ++k) EXPECT_EQ(frame[q * kLen + k], 0.0f) << q;
}

// First order is the highest that survives the round trip, because the conversion clears rows 4
// and up.
TEST(ChannelOrder, AcnToFumaUndoesFumaToAcn) {
    const std::vector<float> original = numbered_frame(1);
    std::vector<float> frame = original;
    hoa_convert_channel_order(frame.data(), 1, kLen, SHCONV_ORDER_FUMA, SHCONV_ORDER_ACN);
    hoa_convert_channel_order(frame.data(), 1, kLen, SHCONV_ORDER_ACN, SHCONV_ORDER_FUMA);
    EXPECT_EQ(frame, original);
}

TEST(ChannelOrder, UnknownPairReordersNothingButClearsHigherOrders) {
    std::vector<float> frame = numbered_frame(2);
    hoa_convert_channel_order(frame.data(), 2, kLen, SHCONV_ORDER_ACN, 5);
    for (int q = 0; q < 4; ++q) EXPECT_EQ(row_value(frame, q), q + 1.0f);
    for (int q = 4; q < 9; ++q) EXPECT_EQ(row_value(frame, q), 0.0f);
}

// Each call has one reason to do nothing, either order 0 with different codes or order 2 with
// equal ones. All four work on the same frame, so the single comparison at the end covers them
// together.
TEST(Conversions, OrderZeroOrEqualCodesLeaveTheDataAlone) {
    const std::vector<float> original = numbered_frame(2);
    std::vector<float> frame = original;
    hoa_convert_channel_order(frame.data(), 0, kLen, SHCONV_ORDER_FUMA, SHCONV_ORDER_ACN);
    hoa_convert_channel_order(frame.data(), 2, kLen, SHCONV_ORDER_FUMA, SHCONV_ORDER_FUMA);
    hoa_convert_normalisation(frame.data(), 0, kLen, SHCONV_NORM_N3D, SHCONV_NORM_SN3D);
    hoa_convert_normalisation(frame.data(), 2, kLen, SHCONV_NORM_SN3D, SHCONV_NORM_SN3D);
    EXPECT_EQ(frame, original);
}

// One conversion with the scale it should apply. Degrees 0 and 1 are listed by value; deeper
// degrees follow the flag and keep a scale of 1 when it is false, as in the FuMa pairs.
struct NormCase {
    int from, to;
    std::vector<float> rowScale;  // of the degree-0 and the degree-1 rows
    bool scalesDeeperDegrees;     // by sqrt(2n+1) or its inverse
};

TEST(Normalisation, ScalesWholeRowsByDegree) {
    const float r3 = std::sqrt(3.0f), r2 = std::sqrt(2.0f);
    const std::vector<NormCase> cases = {
        {SHCONV_NORM_N3D, SHCONV_NORM_FUMA, {1 / r2, 1 / r3}, false},
        {SHCONV_NORM_SN3D, SHCONV_NORM_FUMA, {1 / r2, 1}, false},
        {SHCONV_NORM_FUMA, SHCONV_NORM_N3D, {r2, r3}, false},
        {SHCONV_NORM_FUMA, SHCONV_NORM_SN3D, {r2, 1}, false},
        {SHCONV_NORM_N3D, SHCONV_NORM_SN3D, {1, 1 / r3}, true},
        {SHCONV_NORM_SN3D, SHCONV_NORM_N3D, {1, r3}, true},
        {SHCONV_NORM_FUMA, 7, {1, 1}, false},
    };
    for (const NormCase& c : cases) {
        const std::vector<float> original = numbered_frame(3);
        std::vector<float> frame = original;
        hoa_convert_normalisation(frame.data(), 3, kLen, c.from, c.to);
        for (int q = 0; q < 16; ++q) {
            // Degree n fills rows n^2 to n^2 + 2n, so the root rounded down gives the degree: rows
            // 4 to 8 give 2, rows 9 to 15 give 3.
            const int degree = static_cast<int>(std::sqrt(static_cast<float>(q)));
            float scale = 1.0f;
            if (degree <= 1)
                scale = c.rowScale[degree];
            else if (c.scalesDeeperDegrees)
                scale = c.to == SHCONV_NORM_SN3D ? 1 / std::sqrt(2.0f * degree + 1) : std::sqrt(2.0f * degree + 1);
            for (int k = 0; k < kLen; ++k) {
                // Samples are all 1 or more, so the tolerance can be relative to them. From N3D to
                // SN3D, row 4 has degree 2 and its first sample goes from 5 to 5 / sqrt(5) =
                // 2.236.
                EXPECT_NEAR(frame[q * kLen + k], original[q * kLen + k] * scale, 2e-6f * original[q * kLen + k])
                    << c.from << "->" << c.to << " row " << q;
            }
        }
    }
}

TEST(Normalisation, FactorTablesAreReciprocal) {
    for (int n = 0; n <= 8; ++n) {
        EXPECT_NEAR(sn3d_from_n3d_factors[n], 1.0 / std::sqrt(2.0 * n + 1), 1e-7) << n;
        EXPECT_NEAR(n3d_from_sn3d_factors[n] * sn3d_from_n3d_factors[n], 1.0f, 1e-6f) << n;
    }
}

// Order 8 is the last that the factor tables reach. Both directions start from the same original
// rather than from each other's result, so an error in one cannot cancel an error in the other.
TEST(Normalisation, CoversOrderEightAndRefusesHigherOrdersChangingNothing) {
    const std::vector<float> original = numbered_frame(8);
    std::vector<float> sn3d = original, n3d = original;
    hoa_convert_normalisation(sn3d.data(), 8, kLen, SHCONV_NORM_N3D, SHCONV_NORM_SN3D);
    hoa_convert_normalisation(n3d.data(), 8, kLen, SHCONV_NORM_SN3D, SHCONV_NORM_N3D);
    for (int q = 0; q < sh_count(8); ++q) {
        const int degree = static_cast<int>(std::sqrt(static_cast<double>(q)));
        const double factor = std::sqrt(2.0 * degree + 1);
        for (int k = 0; k < kLen; ++k) {
            const double value = original[q * kLen + k];
            // The reference is computed in double. A relative 2e-7 leaves room for only about
            // three float roundings of 6e-8 each.
            EXPECT_NEAR(sn3d[q * kLen + k], value / factor, 2e-7 * value) << "row " << q;
            EXPECT_NEAR(n3d[q * kLen + k], value * factor, 2e-7 * value * factor) << "row " << q;
        }
    }

    // The FuMa pairs are refused at order 9 as well, although they change only degrees 0 and 1.
    // The whole frame is compared, so a conversion that scaled the lower rows before refusing
    // would be noticed.
    const int pairs[][2] = {{SHCONV_NORM_N3D, SHCONV_NORM_SN3D},
                            {SHCONV_NORM_SN3D, SHCONV_NORM_N3D},
                            {SHCONV_NORM_N3D, SHCONV_NORM_FUMA},
                            {SHCONV_NORM_FUMA, SHCONV_NORM_N3D}};
    for (const auto& [from, to] : pairs) {
        const std::vector<float> ninth = numbered_frame(9);
        std::vector<float> frame = ninth;
        hoa_convert_normalisation(frame.data(), 9, kLen, from, to);
        EXPECT_EQ(frame, ninth) << from << "->" << to << " at order 9, beyond the factor tables";
    }
}

}  // namespace

/*
 * Pins down the sorting routines and the small numeric helpers with inputs short enough to work
 * out by hand, and with property checks where the output is random or the input is hostile.
 * Results are compared exactly where the arithmetic is exact, and with a tolerance where rounding
 * enters. Several helpers hand back blocks through pointer arguments; the caller owns these and
 * returns them with std::free, so a test that adds such a call must free the result too. The tests
 * share no state, but the ERB tests go through one helper that copies the result and frees the
 * blocks.
 */
#include "core/numeric.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <set>
#include <vector>

#include "core/sorting.h"
#include "core/tfbank.h"

// The last argument picks the order, 0 for ascending and 1 for descending. Each index entry is the
// input position of the value now in that place: in {3, 1, 2} the smallest value sits at 1, the
// next at 2 and the largest at 0, which gives {1, 2, 0}.
TEST(Sorting, RealValuesWithTheirPositions) {
    const float in[] = {3, 1, 2};
    float out[3];
    int idx[3];
    sort_f32_with_index(in, out, idx, 3, 0);
    EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(std::vector<int>(idx, idx + 3), (std::vector<int>{1, 2, 0}));
    sort_f32_with_index(in, out, idx, 3, 1);
    EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{3, 2, 1}));
    EXPECT_EQ(std::vector<int>(idx, idx + 3), (std::vector<int>{0, 2, 1}));
    int only[3] = {-1, -1, -1};
    // A null value array asks for the positions alone; the -1 entries show that they really were
    // written.
    sort_f32_with_index(in, nullptr, only, 3, 0);
    EXPECT_EQ(std::vector<int>(only, only + 3), (std::vector<int>{1, 2, 0}));

    double d[] = {0.5, -2, 7, 0};
    int di[4];
    sort_f64_with_index(d, d, di, 4, 0);  // in place
    EXPECT_EQ(std::vector<double>(d, d + 4), (std::vector<double>{-2, 0, 0.5, 7}));
    EXPECT_EQ(std::vector<int>(di, di + 4), (std::vector<int>{1, 3, 0, 2}));
    const int i32[] = {4, -1, 9};
    int iv[3], ii[3];
    sort_i32_with_index(i32, iv, ii, 3, 1);
    EXPECT_EQ(std::vector<int>(iv, iv + 3), (std::vector<int>{9, 4, -1}));
    EXPECT_EQ(std::vector<int>(ii, ii + 3), (std::vector<int>{2, 0, 1}));
    // A positive result puts the first element behind the second, as 1.0 belongs behind 2.0 in
    // descending order. Equal values compare as 0 although their second members differ, so the
    // comparator does not break ties by position.
    EXPECT_EQ(sort_cmp_f64_desc({1.0, 0}, {2.0, 1}), 1);
    EXPECT_EQ(sort_cmp_i32_asc({1, 0}, {1, 1}), 0);
}

TEST(Sorting, ComplexValuesByRealThenImaginaryPartInsideRuns) {
    const c64 in[] = {{1, 5}, {1, 3}, {2, 0}};
    c64 out[3];
    sort_c64_real_imag(in, out, 3, 0);
    EXPECT_EQ(out[0], c64(1, 3));
    EXPECT_EQ(out[1], c64(1, 5));
    EXPECT_EQ(out[2], c64(2, 0));
    // Descending order reverses both keys, so within the run of real part 1 the larger imaginary
    // part now comes first.
    sort_c64_real_imag(in, out, 3, 1);
    EXPECT_EQ(out[0], c64(2, 0));
    EXPECT_EQ(out[1], c64(1, 5));
    EXPECT_EQ(out[2], c64(1, 3));
    // The float twin treats real parts 5e-5 apart as one run.
    const c32 f[] = {{0.00005f, 2}, {0, 1}, {0, -1}};
    c32 fo[3];
    sort_c32_real_imag(f, fo, 3, 0);
    EXPECT_EQ(fo[0].imag(), -1.0f);
    EXPECT_EQ(fo[1].imag(), 1.0f);
    EXPECT_EQ(fo[2].imag(), 2.0f);
}

TEST(Sorting, RealValuesGoBehindComplexOnes) {
    // The reals have the smallest real parts and stand first in the input, so a plain sort would
    // leave them in front. Both groups ascend on their own: 0.3 - 0.1i before 0.3 + 0.1i, then 0.1
    // before 0.2.
    const c64 in[] = {{0.1, 0}, {0.2, 0}, {0.3, 0.1}, {0.3, -0.1}};
    c64 out[4];
    sort_c64_reals_last(in, out, 4);
    EXPECT_EQ(out[0], c64(0.3, -0.1));
    EXPECT_EQ(out[1], c64(0.3, 0.1));
    EXPECT_EQ(out[2], c64(0.1, 0));
    EXPECT_EQ(out[3], c64(0.2, 0));
}

TEST(Numeric, ConvolutionIsThePolynomialProduct) {
    const double x[] = {1, 2};
    const double h[] = {1, 1, 1};
    // The full product has 2 + 3 - 1 = 4 coefficients: (1 + 2z)(1 + z + z^2) = 1 + 3z + 3z^2 +
    // 2z^3. The 9s would show up in the sums if the routine added to the output without clearing
    // it.
    double out[4] = {9, 9, 9, 9};
    math_convolve_f64(x, h, 2, 3, out);
    EXPECT_EQ(std::vector<double>(out, out + 4), (std::vector<double>{1, 3, 3, 2}));
    const c64 a[] = {{0, 1}, {1, 0}};
    c64 c[3];
    math_convolve_c64(a, a, 2, 2, c);  // (i + z)^2 = -1 + 2i z + z^2
    EXPECT_EQ(c[0], c64(-1, 0));
    EXPECT_EQ(c[1], c64(0, 2));
    EXPECT_EQ(c[2], c64(1, 0));
}

TEST(Numeric, CombinationsInLexicographicOrder) {
    const int items[] = {7, 8, 9};
    int* out = nullptr;
    int count = -1;
    // Starting from a null pointer makes the call allocate the block. The count is in
    // combinations, not ints, so choosing 2 of 3 gives 3 rows of 2 values stored one after
    // another.
    math_combinations(items, 3, 2, &out, &count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(std::vector<int>(out, out + 6), (std::vector<int>{7, 8, 7, 9, 8, 9}));
    const int five[] = {0, 1, 2, 3, 4};
    math_combinations(five, 5, 3, &out, &count);  // reuses and grows the block
    EXPECT_EQ(count, 10);
    // Ten rows of three values fill 30 ints, so the last row starts at 27 and must hold the three
    // highest items.
    EXPECT_EQ(std::vector<int>(out + 27, out + 30), (std::vector<int>{2, 3, 4}));
    std::free(out);
}

TEST(Numeric, RandomFillsStayInRangeAndPermutationsArePermutations) {
    std::vector<int> perm(50);
    math_rand_permutation(50, perm.data());
    // Fifty distinct values with minimum 0 and maximum 49 can only be the numbers 0 to 49, each
    // once.
    EXPECT_EQ(std::set<int>(perm.begin(), perm.end()).size(), 50u);
    EXPECT_EQ(*std::min_element(perm.begin(), perm.end()), 0);
    EXPECT_EQ(*std::max_element(perm.begin(), perm.end()), 49);
    std::vector<float> u(1000), s(1000);
    std::vector<c32> c(500);
    math_rand_01(u.data(), 1000);
    math_rand_pm1(s.data(), 1000);
    math_rand_pm1_c32(c.data(), 500);
    for (float v : u) ASSERT_TRUE(v >= 0.0f && v <= 1.0f);
    for (float v : s) ASSERT_TRUE(v >= -1.0f && v <= 1.0f);
    for (c32 v : c) ASSERT_TRUE(std::abs(v.real()) <= 1.0f && std::abs(v.imag()) <= 1.0f);
    // The range checks above would accept a constant, so the extremes must be reached as well. For
    // uniform draws this cannot realistically fail by chance: 1000 values all missing the lowest
    // twentieth of [-1, 1] has probability 0.95^1000, about 5e-23.
    EXPECT_LT(*std::min_element(s.begin(), s.end()), -0.9f);
    EXPECT_GT(*std::max_element(u.begin(), u.end()), 0.9f);
}

TEST(Numeric, DistinctValuesAtTheirLastOccurrence) {
    struct Case {
        std::vector<int> in, values, positions;
    };
    // The output follows the last positions, not the values or the first positions. In {3, 1, 3,
    // 2} the last 1 is at 1, the last 3 at 2 and the 2 at 3, so the values come out as {1, 3, 2}.
    for (const Case& tc : {Case{{5, 5, 5}, {5}, {2}}, Case{{1, 2, 1, 2}, {1, 2}, {2, 3}}, Case{{4}, {4}, {0}},
                           Case{{3, 1, 3, 2}, {1, 3, 2}, {1, 2, 3}}}) {
        int* values = nullptr;
        int* positions = nullptr;
        int count = 0;
        math_unique_i32(tc.in.data(), static_cast<int>(tc.in.size()), &values, &positions, &count);
        EXPECT_EQ(std::vector<int>(values, values + count), tc.values);
        EXPECT_EQ(std::vector<int>(positions, positions + count), tc.positions);
        std::free(values);
        std::free(positions);
    }
    // Neither the pointer nor the count starts at its expected result, so the checks prove that
    // empty input still writes both. The position output may be null when it is not wanted.
    int* values = reinterpret_cast<int*>(1);
    int count = 7;
    math_unique_i32(nullptr, 0, &values, nullptr, &count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(values, nullptr);
}

namespace {

// Runs the partition, checks that each centre is the grid value at its index, and returns a copy
// of the indices after freeing both blocks. The exact comparison fails for NaN, which is unequal
// to itself, so grids with NaN entries must not go through here.
std::vector<int> erb_indices(const std::vector<float>& grid, float maxFreq) {
    int* idx = nullptr;
    float* centres = nullptr;
    int count = 0;
    math_erb_partition(grid.data(), static_cast<int>(grid.size()), maxFreq, &idx, &centres, &count);
    std::vector<int> out(idx, idx + count);
    for (int i = 0; i < count; ++i) EXPECT_EQ(centres[i], grid[idx[i]]);
    std::free(idx);
    std::free(centres);
    return out;
}

}  // namespace

TEST(Numeric, ErbPartitionOfTheBandCentres) {
    std::vector<float> centres(133);
    // No filter bank is needed for the centres: the handle may be null, as the rate and the band
    // count are passed in.
    tfbank_band_centre_freqs(nullptr, 48000.0f, 133, centres.data());
    std::vector<int> expected;
    for (int i = 0; i <= 16; ++i) expected.push_back(i);
    // The steps widen with frequency, from one band up to index 16 through 2, 3, 4, 5 and 6 to 7
    // bands at 64 and 71. The final jump to 132 is the closing step onto the last grid point.
    for (int i : {18, 20, 22, 24, 27, 30, 33, 37, 41, 46, 51, 57, 64, 71, 132}) expected.push_back(i);
    EXPECT_EQ(erb_indices(centres, 12000.0f), expected);
}

TEST(Numeric, ErbPartitionStopsAtTheLastGridPoint) {
    // Above the grid (the upmixer at rates below 24 kHz) the walk ends on the last point, once.
    std::vector<float> centres(133);
    tfbank_band_centre_freqs(nullptr, 44100.0f, 133, centres.data());
    for (float maxFreq : {22050.0f, 24000.0f, 1e9f}) {
        const std::vector<int> idx = erb_indices(centres, maxFreq);
        EXPECT_EQ(idx.back(), 132) << maxFreq;
        EXPECT_TRUE(std::is_sorted(idx.begin(), idx.end()));
        // The sorted check accepts equal neighbours, so the set size is what rules out a last
        // point entered twice.
        EXPECT_EQ(std::set<int>(idx.begin(), idx.end()).size(), idx.size()) << maxFreq;
    }
    // With a single point the start and the end of the walk coincide, and it is listed once.
    EXPECT_EQ(erb_indices({100.0f}, 5000.0f), std::vector<int>{0});
}

TEST(Numeric, ErbPartitionEndsInsideAnyGrid) {
    // Whatever the grid holds, the walk is a partition of it: it starts at 0, every step goes at least one
    // index further, and it closes on the last point, so it takes at most n entries.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    auto ramp = [](int n, float first, float step) {
        std::vector<float> g(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) g[static_cast<size_t>(i)] = first + step * static_cast<float>(i);
        return g;
    };
    // The three special grids are filled in below: pairs becomes 0, 0, 50, 50, 100, 100 and so on,
    // alternating switches between 0 and 1e9, and gapped gets NaN at 1, 4, 7 and every third index
    // after that.
    std::vector<float> pairs = ramp(40, 0.0f, 50.0f), alternating(133, 0.0f), gapped = ramp(30, 0.0f, 10.0f);
    for (size_t i = 0; i < pairs.size(); ++i) pairs[i] = 50.0f * static_cast<float>(i / 2);
    for (size_t i = 1; i < alternating.size(); i += 2) alternating[i] = 1e9f;
    for (size_t i = 1; i < gapped.size(); i += 3) gapped[i] = nan;
    struct Case {
        const char* name;
        std::vector<float> grid;
        float maxFreq;
    };
    const Case cases[] = {
        {"133 zeros (band centres at rate 0)", std::vector<float>(133, 0.0f), 12000.0f},
        {"flat below maxFreq", std::vector<float>(20, 5000.0f), 12000.0f},
        {"repeated pairs", pairs, 12000.0f},
        {"descending", ramp(133, 24000.0f, -180.0f), 12000.0f},
        {"negative (a negative rate)", ramp(133, -24000.0f, 180.0f), 12000.0f},
        {"alternating low and high", alternating, 12000.0f},
        {"NaN entries", gapped, 12000.0f},
        {"infinite top", {0.0f, inf, inf, inf}, inf},
        {"maxFreq infinite", ramp(133, 0.0f, 1.0f), inf},
    };
    for (const Case& tc : cases) {
        const int n = static_cast<int>(tc.grid.size());
        int* idx = nullptr;
        float* centres = nullptr;
        int count = 0;
        math_erb_partition(tc.grid.data(), n, tc.maxFreq, &idx, &centres, &count);
        // The bounds on the count are assertions because the lines below read the first and the
        // last entry, which an empty result would not have.
        ASSERT_GE(count, 1) << tc.name;
        ASSERT_LE(count, n) << tc.name;
        const std::vector<int> got(idx, idx + count);
        EXPECT_EQ(idx[0], 0) << tc.name;
        EXPECT_EQ(idx[count - 1], n - 1) << tc.name;
        // The search looks for a neighbour pair whose left index is greater than or equal to the
        // right one; reaching the end means there is none.
        EXPECT_TRUE(std::adjacent_find(got.begin(), got.end(), std::greater_equal<>()) == got.end())
            << tc.name << ": indices rise strictly";
        for (int i = 0; i < count; ++i) {
            const float want = tc.grid[static_cast<size_t>(got[static_cast<size_t>(i)])];
            EXPECT_TRUE(centres[i] == want || (std::isnan(centres[i]) && std::isnan(want))) << tc.name << " " << i;
        }
        std::free(idx);
        std::free(centres);
    }
    // A flat grid can only step one index at a time: every point, in order.
    std::vector<int> every(133);
    for (int i = 0; i < 133; ++i) every[static_cast<size_t>(i)] = i;
    EXPECT_EQ(erb_indices(std::vector<float>(133, 0.0f), 12000.0f), every);
}

// The weights are stored by node, then by point: entry 2k + i belongs to node k and point i. For x
// = 0.5 on the nodes 0, 1, 2, the first weight is (0.5 - 1)(0.5 - 2) / ((0 - 1)(0 - 2)) = 0.75 / 2
// = 0.375, and the three weights sum to 1.
TEST(Numeric, LagrangeWeights) {
    const float x[] = {0.5f, 2.0f};
    float w[6];
    filt_lagrange_weights(2, x, 2, w);
    EXPECT_FLOAT_EQ(w[0], 0.375f);
    EXPECT_FLOAT_EQ(w[2], 0.75f);
    EXPECT_FLOAT_EQ(w[4], -0.125f);
    // On a node the weights pick that node.
    EXPECT_FLOAT_EQ(w[1], 0.0f);
    EXPECT_FLOAT_EQ(w[3], 0.0f);
    EXPECT_FLOAT_EQ(w[5], 1.0f);
}

TEST(Numeric, ScalarHelpers) {
    // The standard fmod keeps the sign of its first argument and would give -30 here; this one
    // moves the result into the positive period.
    EXPECT_FLOAT_EQ(math_fmod_positive(-30.0f, 360.0f), 330.0f);
    EXPECT_FLOAT_EQ(math_fmod_positive(370.0f, 360.0f), 10.0f);
    for (auto [n, p] : {std::pair{0, 2}, {1, 2}, {2, 2}, {3, 4}, {1000, 1024}, {1024, 1024}})
        EXPECT_EQ(math_ceil_pow2_min2(n), p) << n;
    float dirs[] = {190, 10, 180, -5, -170, 0};
    // The count is in azimuth and elevation pairs, and the elevations stay as they are. 190 wraps
    // to 190 - 360 = -170, while exactly 180 keeps its sign.
    math_wrap_azimuth180(dirs, 3);
    EXPECT_EQ(std::vector<float>(dirs, dirs + 6), (std::vector<float>{-170, 10, 180, -5, -170, 0}));
    const float a[] = {1, 0, 0}, b[] = {0, 1, 0};
    float c[3];
    math_cross3_f32(a, b, c);
    EXPECT_EQ(std::vector<float>(c, c + 3), (std::vector<float>{0, 0, 1}));
    math_cross3_f32(b, b, c);
    EXPECT_EQ(std::vector<float>(c, c + 3), (std::vector<float>{0, 0, 0}));
}

TEST(Numeric, ClosestGridDirections) {
    const float grid[] = {0, 0, 90, 0, 0, 90, 180, 0};
    const float targets[] = {80, 10, -179, 5, 10, 85};
    int idx[3];
    float chosen[6], angles[3];
    // Grid and targets are azimuth and elevation pairs. Azimuth -179 is one degree from 180 across
    // the wrap, so a plain difference of angles would choose wrongly. The third target, at
    // elevation 85, is 5 degrees from the zenith whatever its azimuth, and the angles are returned
    // in radians.
    math_closest_grid_dirs(grid, 4, targets, 3, 1, idx, chosen, angles);
    EXPECT_EQ(std::vector<int>(idx, idx + 3), (std::vector<int>{1, 3, 2}));
    EXPECT_EQ(chosen[2], 180.0f);
    EXPECT_EQ(chosen[3], 0.0f);
    EXPECT_NEAR(angles[2], 5.0f * 3.14159265f / 180.0f, 1e-4f);
    // Azimuth 3 lies near 180 degrees when read as radians, near 0 when read as degrees.
    const float ahead_behind[] = {0, 0, 180, 0};
    const float three[] = {3.0f, 0};
    // The chosen directions and the angles are optional outputs, so null skips them.
    math_closest_grid_dirs(ahead_behind, 2, three, 1, 0, idx, nullptr, nullptr);
    EXPECT_EQ(idx[0], 1);
    math_closest_grid_dirs(ahead_behind, 2, three, 1, 1, idx, nullptr, nullptr);
    EXPECT_EQ(idx[0], 0);
}

#include "core/lane_fft.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <tuple>
#include <vector>

#include "core/dft_plan.h"
#include "core/simd/lane_fft_kernels.h"
#include "platform/random.h"
#include "support/counting_malloc.h"

namespace {

/// Runs body once with each instruction set that this machine has and the kernels are compiled for, so that
/// the vector widths all meet the same checks; the choice goes back to the best one afterwards.
template <class Body>
void for_each_instruction_set(const Body& body) {
    for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        SCOPED_TRACE(hwy::TargetName(target));
        body();
    }
    hwy::SetSupportedTargetsForTest(0);
}

}  // namespace

// The lane transform against the per-channel plan, which is the reference. The sizes take every mix of
// passes (radix 8 alone, with radix 2, with radix 4, none); the strides end in whole vectors, a vector of
// four and single lanes. Strides of four past a multiple of eight run the inverse in two halves side by
// side: the filterbank's 128 points for 4 and 12 lanes, and the smallest halves, of two points.
TEST(LaneRealFft, MatchesThePerChannelTransformBothWays) {
    for_each_instruction_set([] {
        for (auto [n, stride] : {std::pair{128, std::size_t{16}},
                                 {128, std::size_t{4}},
                                 {128, std::size_t{12}},
                                 {4, std::size_t{3}},
                                 {4, std::size_t{4}},
                                 {64, std::size_t{8}},
                                 {2, std::size_t{1}},
                                 {8, std::size_t{12}},
                                 {16, std::size_t{4}},
                                 {32, std::size_t{13}}}) {
            LaneRealFft lanes(n, stride);
            // The inverse's rows are an order of the samples that keeps each in its half of the frame, on which
            // the filterbank's windows rely.
            std::vector<int> rows(2 * n);
            for (int i = 0; i < 2 * n; ++i) {
                rows[i] = lanes.inverse_row(i);
                ASSERT_EQ(rows[i] / n, i / n) << n << " points, " << stride << " lanes, sample " << i;
            }
            std::sort(rows.begin(), rows.end());
            std::vector<int> natural(2 * n);
            std::iota(natural.begin(), natural.end(), 0);
            ASSERT_EQ(rows, natural) << n << " points, " << stride << " lanes";
            real_dft_plan* plan = nullptr;
            real_dft_create(&plan, 2 * n);
            std::vector<float> x(2 * n * stride), re((n + 1) * stride), im(re.size()), back(x.size());
            for (float& v : x) v = platform::random_unit() - 0.5f;
            lanes.forward(x.data(), re.data(), im.data());
            std::vector<float> column(2 * n);
            std::vector<c32> bins(n + 1);
            for (std::size_t lane = 0; lane < stride; ++lane) {
                for (int i = 0; i < 2 * n; ++i) column[i] = x[i * stride + lane];
                real_dft_forward(plan, column.data(), bins.data());
                for (int k = 0; k <= n; ++k) {
                    ASSERT_NEAR(re[k * stride + lane], bins[k].real(), 2e-5f * n) << n << " " << lane << " " << k;
                    ASSERT_NEAR(im[k * stride + lane], bins[k].imag(), 2e-5f * n) << n << " " << lane << " " << k;
                }
            }
            lanes.inverse(re.data(), im.data(), back.data());
            for (std::size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(back[i], x[i], 1e-5f) << n << " " << i;
            real_dft_destroy(&plan);
            if (MallocCounter::available()) {
                MallocCounter counter;
                lanes.forward(x.data(), re.data(), im.data());
                lanes.inverse(re.data(), im.data(), back.data());
                EXPECT_EQ(counter.count(), 0u);
            }
        }
    });
}

// The register transposes between channel buffers and lanes, against the index rule, for channel counts in
// whole blocks, with a remainder and below one block, and a sample count that is no whole block.
TEST(LaneKernels, GatherAndScatterMoveEachSampleToItsLane) {
    for (auto [channels, samples, lanes] : {std::tuple{16, std::size_t{128}, std::size_t{16}},
                                            {11, std::size_t{128}, std::size_t{16}},
                                            {3, std::size_t{64}, std::size_t{8}},
                                            {8, std::size_t{6}, std::size_t{8}}}) {
        std::vector<std::vector<float>> in(channels, std::vector<float>(samples));
        std::vector<const float*> in_ptrs;
        for (int c = 0; c < channels; ++c) {
            for (std::size_t i = 0; i < samples; ++i) in[c][i] = static_cast<float>(1000 * c) + static_cast<float>(i);
            in_ptrs.push_back(in[c].data());
        }
        std::vector<float> rows(samples * lanes, -1.0f);
        simd::lane_gather(in_ptrs.data(), channels, samples, lanes, rows.data());
        for (std::size_t i = 0; i < samples; ++i)
            for (std::size_t lane = 0; lane < lanes; ++lane) {
                const float expected = static_cast<int>(lane) < channels ? in[lane][i] : -1.0f;
                ASSERT_EQ(rows[i * lanes + lane], expected)
                    << channels << " channels, sample " << i << " lane " << lane;
            }
        std::vector<std::vector<float>> out(channels, std::vector<float>(samples + 1, -1.0f));
        std::vector<float*> out_ptrs;
        for (auto& channel : out) out_ptrs.push_back(channel.data());
        simd::lane_scatter(rows.data(), lanes, channels, samples, out_ptrs.data());
        for (int c = 0; c < channels; ++c) {
            EXPECT_EQ(std::vector<float>(out[c].begin(), out[c].end() - 1), in[c]) << channels << " channels, " << c;
            EXPECT_EQ(out[c].back(), -1.0f) << "written past the end of channel " << c;
        }
    }
}

// Band rows into channel runs and back, against the index rule: whole blocks of bands and channels with
// remainders of both, and fewer of either than a block. Rows are reached through their pointers only, and
// the gap after each run stays untouched; the way back zeroes the lanes up to the next multiple of four
// and leaves the rest of each row alone.
TEST(LaneKernels, InterleaveByChannelPutsEachChannelsBandsInOneRunAndBack) {
    for_each_instruction_set([] {
        for (auto [rows, count] : {std::pair{std::size_t{133}, 19},
                                   {std::size_t{133}, 16},
                                   {std::size_t{133}, 2},
                                   {std::size_t{6}, 11},
                                   {std::size_t{40}, 3}}) {
            const std::size_t lanes = 24;
            std::vector<float> planes(2 * rows * lanes);
            std::vector<const float*> re(rows), im(rows);
            for (std::size_t r = 0; r < rows; ++r) {
                // Rows in reverse order in memory, so that no row follows from the one before.
                float* row_re = planes.data() + (rows - 1 - r) * lanes;
                float* row_im = planes.data() + (2 * rows - 1 - r) * lanes;
                for (int c = 0; c < count; ++c) {
                    row_re[c] = static_cast<float>(1000 * c) + static_cast<float>(r);
                    row_im[c] = -row_re[c] - 0.5f;
                }
                re[r] = row_re;
                im[r] = row_im;
            }
            const std::size_t pitch = 2 * rows + 6;
            std::vector<float> out(pitch * count, 7.0f);
            simd::lane_interleave_by_channel(re.data(), im.data(), rows, count, out.data(), pitch);
            for (int c = 0; c < count; ++c) {
                for (std::size_t r = 0; r < rows; ++r) {
                    ASSERT_EQ(out[c * pitch + 2 * r], re[r][c]) << rows << " rows, channel " << c << " band " << r;
                    ASSERT_EQ(out[c * pitch + 2 * r + 1], im[r][c]) << rows << " rows, channel " << c << " band " << r;
                }
                for (std::size_t i = 2 * rows; i < pitch; ++i) ASSERT_EQ(out[c * pitch + i], 7.0f) << "gap of " << c;
            }
            std::vector<float> back(2 * rows * lanes, 9.0f);
            std::vector<float*> back_re(rows), back_im(rows);
            for (std::size_t r = 0; r < rows; ++r) {
                back_re[r] = back.data() + (rows - 1 - r) * lanes;
                back_im[r] = back.data() + (2 * rows - 1 - r) * lanes;
            }
            simd::lane_deinterleave_by_channel(out.data(), pitch, rows, count, back_re.data(), back_im.data());
            const int padded = (count + 3) / 4 * 4;
            for (std::size_t r = 0; r < rows; ++r)
                for (int c = 0; c < static_cast<int>(lanes); ++c) {
                    const float expected_re = c < count ? re[r][c] : c < padded ? 0.0f : 9.0f;
                    const float expected_im = c < count ? im[r][c] : c < padded ? 0.0f : 9.0f;
                    ASSERT_EQ(back_re[r][c], expected_re) << rows << " rows, back to row " << r << " lane " << c;
                    ASSERT_EQ(back_im[r][c], expected_im) << rows << " rows, back to row " << r << " lane " << c;
                }
        }
    });
}

// Band rows into the complex runs of a band-major array and back, against the index rule, for channel counts
// in whole vectors, with tails of one to three, and below four. Each run is its own allocation of exactly its
// values, so that the sanitized build catches a read or write past it; the deinterleave zeroes the row's
// lanes up to the next multiple of four and leaves the rest of the row alone.
TEST(LaneKernels, InterleaveAndDeinterleaveMoveEachBandToItsRun) {
    const std::size_t rows = 5;
    const std::size_t lanes = 24;
    for (std::size_t n : {1, 2, 3, 4, 5, 7, 11, 16, 19}) {
        std::vector<float> planes(2 * rows * lanes, 9.0f);
        std::vector<float*> re(rows), im(rows);
        for (std::size_t r = 0; r < rows; ++r) {
            re[r] = planes.data() + r * lanes;
            im[r] = planes.data() + (rows + r) * lanes;
            for (std::size_t c = 0; c < n; ++c) {
                re[r][c] = static_cast<float>(100 * r + c);
                im[r][c] = -re[r][c] - 0.5f;
            }
        }
        std::vector<std::vector<float>> runs(rows, std::vector<float>(2 * n, 7.0f));
        for (std::size_t r = 0; r < rows; ++r) {
            const float* row_re[] = {re[r]};
            const float* row_im[] = {im[r]};
            simd::lane_interleave(row_re, row_im, 1, n, runs[r].data(), 2 * n);
            for (std::size_t c = 0; c < n; ++c) {
                ASSERT_EQ(runs[r][2 * c], re[r][c]) << n << " channels, row " << r << " channel " << c;
                ASSERT_EQ(runs[r][2 * c + 1], im[r][c]) << n << " channels, row " << r << " channel " << c;
            }
        }
        const std::size_t padded = (n + 3) / 4 * 4;
        std::vector<float> back(2 * rows * lanes, 9.0f);
        for (std::size_t r = 0; r < rows; ++r) {
            float* to_re[] = {back.data() + r * lanes};
            float* to_im[] = {back.data() + (rows + r) * lanes};
            simd::lane_deinterleave(runs[r].data(), 2 * n, 1, n, to_re, to_im);
            for (std::size_t c = 0; c < lanes; ++c) {
                const float expected_re = c < n ? re[r][c] : c < padded ? 0.0f : 9.0f;
                const float expected_im = c < n ? im[r][c] : c < padded ? 0.0f : 9.0f;
                ASSERT_EQ(to_re[0][c], expected_re) << n << " channels, row " << r << " lane " << c;
                ASSERT_EQ(to_im[0][c], expected_im) << n << " channels, row " << r << " lane " << c;
            }
        }
    }
}

// The filterbank's windowed sums against the plain sum over terms: rows of many lanes with narrow tails, and
// rows of four lanes two to a vector, both with the five terms of the analysis and the ten of the synthesis,
// each into rows in order and through a map that reverses them (which parts the two rows of every pair).
TEST(LaneKernels, WeightedSumsMatchThePlainSum) {
    const std::size_t rows = 128;
    std::vector<int> reversed_rows(rows);
    for (std::size_t r = 0; r < rows; ++r) reversed_rows[r] = static_cast<int>(rows - 1 - r);
    for_each_instruction_set([&] {
        for (int terms : {5, 10})
            for (std::size_t lanes : {std::size_t{4}, std::size_t{13}, std::size_t{16}})
                for (const int* out_rows :
                     {static_cast<const int*>(nullptr), static_cast<const int*>(reversed_rows.data())}) {
                    std::vector<std::vector<float>> src(terms, std::vector<float>(rows * lanes));
                    std::vector<const float*> src_ptrs;
                    for (auto& term : src) {
                        for (float& v : term) v = platform::random_unit() - 0.5f;
                        src_ptrs.push_back(term.data());
                    }
                    std::vector<float> w(rows * terms);
                    for (float& v : w) v = platform::random_unit() - 0.5f;
                    std::vector<float> expected(rows * lanes, 0.0f);
                    for (std::size_t r = 0; r < rows; ++r) {
                        const std::size_t to = out_rows ? static_cast<std::size_t>(out_rows[r]) : r;
                        for (std::size_t lane = 0; lane < lanes; ++lane)
                            for (int j = 0; j < terms; ++j)
                                expected[to * lanes + lane] += w[r * terms + j] * src[j][r * lanes + lane];
                    }
                    const bool mapped = out_rows != nullptr;
                    std::vector<float> out(rows * lanes, 0.0f);
                    simd::lane_weighted_sum(src_ptrs.data(), w.data(), terms, rows, lanes, out.data(), out_rows);
                    for (std::size_t i = 0; i < out.size(); ++i)
                        ASSERT_NEAR(out[i], expected[i], 1e-6f)
                            << terms << " terms, " << lanes << " lanes, mapped " << mapped << ", at " << i;
                    if (lanes != 4) continue;
                    std::vector<float> w_pairs(rows * terms * 4);
                    for (std::size_t r = 0; r < rows; ++r)
                        for (int j = 0; j < terms; ++j)
                            for (std::size_t lane = 0; lane < 4; ++lane)
                                w_pairs[((r / 2 * terms + j) * 2 + r % 2) * 4 + lane] = w[r * terms + j];
                    std::vector<float> paired(rows * lanes, 0.0f);
                    simd::lane_weighted_sum_pairs(src_ptrs.data(), w_pairs.data(), terms, rows, paired.data(),
                                                  out_rows);
                    for (std::size_t i = 0; i < paired.size(); ++i)
                        ASSERT_NEAR(paired[i], expected[i], 1e-6f)
                            << terms << " terms in pairs of rows, mapped " << mapped << ", at " << i;
                }
    });
}

// Complex values from rows to columns, against the index rule, for sizes in whole blocks, with remainders of
// rows and of columns, and below one block; the gaps between the output runs stay untouched.
TEST(LaneKernels, ComplexTransposeMovesEachValueToItsColumn) {
    for (auto [rows, cols] : {std::pair{std::size_t{8}, std::size_t{16}},
                              {std::size_t{7}, std::size_t{11}},
                              {std::size_t{5}, std::size_t{4}},
                              {std::size_t{1}, std::size_t{3}}}) {
        const std::size_t in_pitch = 2 * cols + 6;
        const std::size_t out_pitch = 2 * rows + 4;
        std::vector<float> in(rows * in_pitch);
        for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i);
        std::vector<float> out(cols * out_pitch, -1.0f);
        simd::complex_transpose(in.data(), in_pitch, rows, cols, out.data(), out_pitch);
        for (std::size_t c = 0; c < cols; ++c) {
            for (std::size_t r = 0; r < rows; ++r) {
                ASSERT_EQ(out[c * out_pitch + 2 * r], in[r * in_pitch + 2 * c]) << rows << "x" << cols << " " << r;
                ASSERT_EQ(out[c * out_pitch + 2 * r + 1], in[r * in_pitch + 2 * c + 1]) << rows << "x" << cols;
            }
            for (std::size_t i = 2 * rows; i < out_pitch; ++i) ASSERT_EQ(out[c * out_pitch + i], -1.0f) << "gap " << c;
        }
    }
}

#include "core/lane_fft.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/dft_plan.h"
#include "counting_allocator.h"
#include "platform/random.h"

// The lane transform against the per-channel plan, which is the reference.
TEST(LaneRealFft, MatchesThePerChannelTransformBothWays) {
    for (auto [n, stride] :
         {std::pair{128, std::size_t{16}}, {4, std::size_t{3}}, {64, std::size_t{8}}, {2, std::size_t{1}}}) {
        LaneRealFft lanes(n, stride);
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
        if (AllocationCounter::available()) {
            AllocationCounter counter;
            lanes.forward(x.data(), re.data(), im.data());
            lanes.inverse(re.data(), im.data(), back.data());
            EXPECT_EQ(counter.count(), 0);
        }
    }
}

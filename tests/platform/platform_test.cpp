#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/debug_channel.h"
#include "platform/float_mode.h"
#include "platform/random.h"

namespace {

std::vector<int> draws(int count) {
    std::vector<int> values(count);
    for (int& v : values) v = platform::random15();
    return values;
}

}  // namespace

TEST(Random, EveryThreadStartsFromTheSameStateAndStaysInRange) {
    std::vector<int> first, second;
    std::thread a([&] { first = draws(1000); });
    std::thread b([&] { second = draws(1000); });
    a.join();
    b.join();
    EXPECT_EQ(first, second);
    std::set<int> distinct(first.begin(), first.end());
    EXPECT_GT(distinct.size(), 900u);
    for (int v : first) {
        ASSERT_GE(v, 0);
        ASSERT_LE(v, platform::kRandomMax);
    }
}

TEST(Random, LeavesTheHostGeneratorAlone) {
    std::srand(1234);
    const int expected = std::rand();
    std::srand(1234);
    draws(100);
    EXPECT_EQ(std::rand(), expected);
}

TEST(DebugChannel, WritesTheTextUnchanged) {
    testing::internal::CaptureStderr();
    platform::debug_output("line one");
    platform::debug_output("\r\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "line one\r\n");
}

TEST(FloatMode, FlushesSubnormalsInsideAndRestoresTheModeAfter) {
    volatile float tiny = FLT_MIN;
    volatile float half = 0.5f;
    {
        platform::ScopedFlushDenormals flush;
        EXPECT_EQ(tiny * half, 0.0f);
    }
    EXPECT_GT(tiny * half, 0.0f);
}

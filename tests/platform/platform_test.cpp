#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/bessel_runtime.h"
#include "platform/debug_channel.h"
#include "platform/float_mode.h"
#include "platform/random.h"
#include "support/debug_text.h"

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
    const std::string text = CaptureDebugText([] {
        platform::debug_output("line one");
        platform::debug_output("\r\n");
    });
    EXPECT_EQ(text, "line one\r\n");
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

// The runtime's Bessel functions of integer order, held against glibc's jn and yn on Linux (which SciPy's jv
// and yv match to 6e-15 of each value): the Windows runtime's _jn and _yn must give the same within 1e-12,
// relative to the value's size above 1. Orders from 0 to 12 and one negative, arguments below, near and far
// above the order.
TEST(BesselRuntime, MatchesTheLinuxResults) {
    struct Case {
        int n;
        double x, j, y;
    };
    constexpr Case kCases[] = {
        {0, 0.5, 0.93846980724081286, -0.44451873350670656},    {1, 2.5, 0.49709410246427405, 0.14591813796678577},
        {2, 10.0, 0.25463031368512057, -0.0058680824422086345}, {3, 0.1, 2.0820315754756265e-05, -5099.3323786129058},
        {5, 7.3, 0.31370617089730901, 0.13364549131951248},     {7, 30.0, 0.14518518957232826, 0.027202118395205602},
        {8, 3.0, 0.00049344177620883457, -87.149894901232813},  {10, 50.0, -0.1138478491494694, 0.0057238971820535028},
        {12, 15.5, 0.18254184029688111, 0.17404887415885234},   {-3, 4.2, -0.4343942763872008, 0.11182671687254786},
    };
    const auto near = [](double got, double want) {
        return std::fabs(got - want) <= 1e-12 * std::max(1.0, std::fabs(want));
    };
    for (const Case& c : kCases) {
        const double j = platform::bessel_jn(c.n, c.x), y = platform::bessel_yn(c.n, c.x);
        EXPECT_TRUE(near(j, c.j)) << "J_" << c.n << "(" << c.x << ") = " << j << ", Linux gives " << c.j;
        EXPECT_TRUE(near(y, c.y)) << "Y_" << c.n << "(" << c.x << ") = " << y << ", Linux gives " << c.y;
    }
    EXPECT_EQ(platform::bessel_yn(2, 0.0), -HUGE_VAL);
    EXPECT_TRUE(std::isnan(platform::bessel_yn(1, -1.0)));
}

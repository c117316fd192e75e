// Runs a test program on one instruction set of the vector kernels: ORBELANE_SIMD_TARGET names a Highway
// target ("AVX2", "SSE4", ...), and every test starts with the dispatch held to it, so that a whole suite meets
// each vector width. A target that the processor lacks skips the suite, and a name that Highway does not know
// fails it. Without the variable nothing changes.

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

std::int64_t TargetNamed(const std::string& name) {
    for (int bit = 0; bit < 63; ++bit) {
        const std::int64_t target = std::int64_t{1} << bit;
        if (name == hwy::TargetName(target)) return target;
    }
    return 0;
}

class HoldTarget : public testing::EmptyTestEventListener {
public:
    explicit HoldTarget(std::int64_t target) : target_(target) {}
    // Tests that walk every target hand the choice back when they end; each test starts held again.
    void OnTestStart(const testing::TestInfo&) override { hwy::SetSupportedTargetsForTest(target_); }

private:
    std::int64_t target_;
};

class TargetEnvironment : public testing::Environment {
public:
    explicit TargetEnvironment(std::string name) : name_(std::move(name)) {}

    void SetUp() override {
        const std::int64_t target = TargetNamed(name_);
        ASSERT_NE(target, 0) << "ORBELANE_SIMD_TARGET: Highway has no target " << name_;
        const std::vector<std::int64_t> available = hwy::SupportedAndGeneratedTargets();
        if (std::find(available.begin(), available.end(), target) == available.end())
            GTEST_SKIP() << "this processor lacks " << name_ << ", or the kernels are not built for it";
        std::printf("vector kernels held to %s\n", name_.c_str());
        testing::UnitTest::GetInstance()->listeners().Append(new HoldTarget(target));
    }

private:
    std::string name_;
};

const bool g_registered = [] {
    if (const char* name = std::getenv("ORBELANE_SIMD_TARGET"); name && *name)
        testing::AddGlobalTestEnvironment(new TargetEnvironment(name));
    return true;
}();

}  // namespace

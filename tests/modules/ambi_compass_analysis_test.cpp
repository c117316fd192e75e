#include "modules/scene/ambi_compass_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "data/direction_grids.h"
#include "spatial/spherical_harmonics.h"

namespace {

constexpr int kBands = 6;

// First-order analysis on the 1026-point grid, two ERB bands of three filterbank bands each.
class CompassAnalysis : public testing::Test {
protected:
    void SetUp() override {
        const auto dirs = grid1026_dirs_deg();
        const int n = grid1026_count;
        std::vector<float> radians(2 * n), byChannel(4 * n);
        for (int i = 0; i < n; ++i) {
            radians[2 * i] = dirs[2 * i] * std::numbers::pi_v<float> / 180;
            radians[2 * i + 1] = std::numbers::pi_v<float> / 2 - dirs[2 * i + 1] * std::numbers::pi_v<float> / 180;
        }
        sh_real_orthonormal(1, radians.data(), n, byChannel.data());
        sh_.resize(4 * n);
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < n; ++i) sh_[4 * i + c] = byChannel[c * n + i];
        const auto xyz = grid1026_xyz();
        xyz_.assign(xyz.begin(), xyz.end());
        const scratch_size request = ambi_compass_analysis_alloc(&h_, 3, 4, xyz_.data(), sh_.data(), n, 4);
        block_ = std::make_unique<std::byte[]>(request.bytes + 31);
        auto* base = block_.get() + (32 - reinterpret_cast<std::uintptr_t>(block_.get()) % 32) % 32;
        stack_init(&stack_, base, request);
        ambi_compass_param_alloc(&param_, 3, h_->nSrcMax, edges_);
        ambi_compass_analysis_reset(h_, param_);
        bands_.assign(kBands * 4, c32{});
        for (int k = 0; k < kBands; ++k) rows_[k] = bands_.data() + 4 * k;
    }
    void TearDown() override {
        ambi_compass_analysis_release(&h_);
        ambi_compass_param_release(&param_);
        stack_free(&stack_);
    }
    // Every band carries the plane wave of grid point g with a different complex amplitude.
    void PlaneWave(int g, float gain) {
        for (int k = 0; k < kBands; ++k)
            for (int c = 0; c < 4; ++c) bands_[4 * k + c] = sh_[4 * g + c] * gain * c32(1.0f + k, 0.5f * k - 1);
    }
    void Frame() { ambi_compass_analysis_process_frame(h_, &stack_, param_, rows_, orders_); }

    std::vector<float> sh_, xyz_;
    ambi_compass_analysis_state* h_ = nullptr;
    ambi_compass_param_state* param_ = nullptr;
    std::unique_ptr<std::byte[]> block_;
    scratch_stack stack_;
    int edges_[3] = {0, 3, 6};
    int orders_[kBands] = {1, 1, 1, 1, 1, 1};
    std::vector<c32> bands_;
    const c32* rows_[kBands] = {};
};

TEST_F(CompassAnalysis, APlaneWaveIsOneSourceAtItsGridPoint) {
    for (int f = 0; f < 3; ++f) {
        PlaneWave(417, 1.0f);
        Frame();
    }
    for (int b = 0; b < 2; ++b) {
        EXPECT_EQ(param_->nSrc[b], 1) << b;
        EXPECT_EQ(param_->row(b)[0], 417) << b;
        EXPECT_GT(param_->energy[b], 0.0f);
    }
    EXPECT_EQ(stack_is_empty(&stack_), 1);
}

TEST_F(CompassAnalysis, SilentBandsDrawTheirDirectionFromTheSeededSequence) {
    Frame();
    std::unique_ptr<int> rng;
    int* state = compass_rng_create(rng);
    for (int b = 0; b < 2; ++b) {
        EXPECT_EQ(param_->energy[b], 0.0f);
        EXPECT_EQ(param_->nSrc[b], 1);
        const float u = std::nextafter(compass_rng_next(state) / 65536.0f, 0.0f);
        EXPECT_EQ(param_->row(b)[0], static_cast<int>(std::floor(u * grid1026_count)));
    }
}

TEST_F(CompassAnalysis, ANonFiniteCovariancePassesThroughUntilItLeavesTheHistory) {
    PlaneWave(100, 1.0f);
    Frame();
    bands_[4 * 1 + 2] = c32(std::numeric_limits<float>::infinity(), 0.0f);  // band 1, in ERB band 0
    Frame();
    PlaneWave(100, 1.0f);
    for (int f = 0; f < 2; ++f) {
        Frame();
        EXPECT_EQ(param_->nSrc[0], 0) << "frame " << f;
        EXPECT_EQ(param_->energy[0], 0.0f);
        EXPECT_EQ(param_->nSrc[1], 1) << "the other band is analysed as ever";
    }
    Frame();
    EXPECT_EQ(param_->nSrc[0], 1);
    EXPECT_EQ(param_->row(0)[0], 100);
}

}  // namespace

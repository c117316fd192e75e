/*
 * Feeds synthetic plane waves to the analysis and reads back, for each ERB band, the number of
 * sources, their grid points and the energy. The fixture builds harmonics and unit vectors for the
 * grid, then the analysis state, its scratch memory and the parameter block, in that order because
 * each needs something from the one before. Tests write complex band values into one shared buffer
 * and call Frame, which runs the analysis over it. The analysis remembers earlier frames, so most
 * tests run several before they look at the result.
 */
#include "modules/scene/ambi_compass_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "data/direction_grids.h"
#include "spatial/spherical_harmonics.h"

namespace {

constexpr int kBands = 6;

// Analysis on the 1026-point grid, two ERB bands of three filterbank bands each; first order unless a
// derived fixture asks for another.
class CompassAnalysis : public testing::Test {
protected:
    explicit CompassAnalysis(int order = 1) : order_(order), nSH_((order + 1) * (order + 1)) {}

    void SetUp() override {
        const auto dirs = grid1026_dirs_deg();
        const int n = grid1026_count;
        std::vector<float> radians(2 * n);
        for (int i = 0; i < n; ++i) {
            radians[2 * i] = dirs[2 * i] * kRadPerDeg;
            // The harmonics take inclination from the pole, not elevation: 90 degrees up becomes 0
            // and the horizon becomes pi / 2.
            radians[2 * i + 1] = std::numbers::pi_v<float> / 2 - dirs[2 * i + 1] * kRadPerDeg;
        }
        std::vector<float> byChannel(static_cast<std::size_t>(nSH_) * n);
        sh_real_orthonormal(order_, radians.data(), n, byChannel.data());
        sh_.resize(static_cast<std::size_t>(nSH_) * n);
        // The harmonics arrive as [channel][point] and are transposed to [point][channel], the
        // layout PlaneWave reads as well.
        for (int c = 0; c < nSH_; ++c)
            for (int i = 0; i < n; ++i) sh_[nSH_ * i + c] = byChannel[c * n + i];
        const auto xyz = grid1026_xyz();
        xyz_.assign(xyz.begin(), xyz.end());
        const scratch_size request = ambi_compass_analysis_alloc(&h_, 3, nSH_, xyz_.data(), sh_.data(), n, nSH_);
        // Up to 31 spare bytes let the start move to a multiple of 32. An address with remainder 8
        // moves on by 24; an aligned one moves by (32 - 0) % 32 = 0.
        block_ = std::make_unique<std::byte[]>(request.bytes + 31);
        auto* base = block_.get() + (32 - reinterpret_cast<std::uintptr_t>(block_.get()) % 32) % 32;
        stack_init(&stack_, base, request);
        // Comes after the analysis is allocated, since the room for sources per band is taken from
        // its nSrcMax.
        ambi_compass_param_alloc(&param_, 3, h_->nSrcMax, edges_);
        ambi_compass_analysis_reset(h_, param_);
        bands_.assign(static_cast<std::size_t>(kBands) * nSH_, c32{});
        // These rows point into bands_, so tests may refill that vector but must not resize it.
        for (int k = 0; k < kBands; ++k) rows_[k] = bands_.data() + nSH_ * k;
        std::fill(std::begin(orders_), std::end(orders_), order_);
    }
    void TearDown() override {
        ambi_compass_analysis_release(&h_);
        ambi_compass_param_release(&param_);
        stack_free(&stack_);
    }
    // Every band carries the plane wave of grid point g with a different complex amplitude.
    void PlaneWave(int g, float gain) {
        // Overwrites the bands rather than adding to them, which also clears anything a test left
        // there. The amplitude is 1 - 1i in band 0 and 3 + 0i in band 2, and is zero in none.
        for (int k = 0; k < kBands; ++k)
            for (int c = 0; c < nSH_; ++c)
                bands_[nSH_ * k + c] = sh_[nSH_ * g + c] * gain * c32(1.0f + k, 0.5f * k - 1);
    }
    // Adds a plane wave from (azimuth, elevation) in degrees, off the grid, to filterbank bands
    // first .. last - 1, with an amplitude that changes from band to band and frame to frame.
    void AddWave(float azimuth, float elevation, int first, int last, std::mt19937& noise) {
        const float at[2] = {azimuth * kRadPerDeg, std::numbers::pi_v<float> / 2 - elevation * kRadPerDeg};
        std::vector<float> y(nSH_);
        sh_real_orthonormal(order_, at, 1, y.data());
        std::normal_distribution<float> gauss;
        for (int k = first; k < last; ++k) {
            // One draw per band and call, shared by all channels. Two waves added to the same
            // bands therefore get independent amplitudes and do not merge into a single coherent
            // source.
            const c32 amplitude(gauss(noise), gauss(noise));
            // Adds to what is there, so the caller clears the bands at the start of each frame.
            for (int c = 0; c < nSH_; ++c) bands_[nSH_ * k + c] += y[c] * amplitude;
        }
    }
    // Degrees between grid point g and a direction.
    static float AngleTo(int g, float azimuth, float elevation) {
        const auto xyz = grid1026_xyz();
        const float a = azimuth * kRadPerDeg, e = elevation * kRadPerDeg;
        const float dot = xyz[3 * g] * std::cos(e) * std::cos(a) + xyz[3 * g + 1] * std::cos(e) * std::sin(a) +
                          xyz[3 * g + 2] * std::sin(e);
        // Rounding can push the dot product of two unit vectors slightly past 1, where acos would
        // return NaN, hence the clamp.
        return std::acos(std::clamp(dot, -1.0f, 1.0f)) / kRadPerDeg;
    }
    void Frame() { ambi_compass_analysis_process_frame(h_, &stack_, param_, rows_, orders_); }

    static constexpr float kRadPerDeg = std::numbers::pi_v<float> / 180;
    const int order_;
    const int nSH_;
    std::vector<float> sh_, xyz_;
    ambi_compass_analysis_state* h_ = nullptr;
    ambi_compass_param_state* param_ = nullptr;
    std::unique_ptr<std::byte[]> block_;
    scratch_stack stack_;
    int edges_[3] = {0, 3, 6};
    int orders_[kBands] = {};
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
    // Whatever the analysis took from the scratch stack during a frame has to be given back by its
    // end.
    EXPECT_EQ(stack_is_empty(&stack_), 1);
}

TEST_F(CompassAnalysis, SilentBandsDrawTheirDirectionFromTheSeededSequence) {
    Frame();
    std::unique_ptr<int> rng;
    // A generator created afresh starts the same sequence as the one in the analysis, so the draws
    // can be repeated here, one per band in band order.
    int* state = compass_rng_create(rng);
    for (int b = 0; b < 2; ++b) {
        EXPECT_EQ(param_->energy[b], 0.0f);
        EXPECT_EQ(param_->nSrc[b], 1);
        // Steps just below the quotient so that the index stays under the grid size even if the
        // quotient were 1; a draw of 0 stays 0 and gives point 0.
        const float u = std::nextafter(compass_rng_next(state) / 65536.0f, 0.0f);
        EXPECT_EQ(param_->row(b)[0], static_cast<int>(std::floor(u * grid1026_count)));
    }
}

TEST_F(CompassAnalysis, ANonFiniteCovariancePassesThroughUntilItLeavesTheHistory) {
    PlaneWave(100, 1.0f);
    Frame();
    // Entry 4 * 1 + 2 = 6 of the buffer. A single infinite channel in one of the three filterbank
    // bands is enough to spoil the whole ERB band.
    bands_[nSH_ * 1 + 2] = c32(std::numeric_limits<float>::infinity(), 0.0f);  // band 1, in ERB band 0
    Frame();
    PlaneWave(100, 1.0f);
    // The input is finite again, but the bad frame still counts for two more frames; the third
    // good one, after this loop, finds the source again.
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

TEST_F(CompassAnalysis, TwoSourcesInDifferentBandsAreEachPlacedWithinTenDegrees) {
    std::mt19937 noise(7);
    for (int f = 0; f < 4; ++f) {
        // Without this the waves of earlier frames would pile up, as AddWave only adds.
        std::fill(bands_.begin(), bands_.end(), c32{});
        AddWave(37.0f, 12.0f, 0, 3, noise);     // ERB band 0
        AddWave(-118.0f, -25.0f, 3, 6, noise);  // ERB band 1
        Frame();
    }
    ASSERT_EQ(param_->nSrc[0], 1);
    ASSERT_EQ(param_->nSrc[1], 1);
    EXPECT_LT(AngleTo(param_->row(0)[0], 37.0f, 12.0f), 10.0f);
    EXPECT_LT(AngleTo(param_->row(1)[0], -118.0f, -25.0f), 10.0f);
}

// Runs the same fixture with nine channels instead of four, for two sources sharing a band.
class SecondOrderAnalysis : public CompassAnalysis {
protected:
    SecondOrderAnalysis() : CompassAnalysis(2) {}
};

TEST_F(SecondOrderAnalysis, TwoSourcesInTheSameBandsAreEachPlacedWithinTenDegrees) {
    constexpr float kSources[2][2] = {{52.0f, 8.0f}, {-95.0f, 30.0f}};
    std::mt19937 noise(11);
    for (int f = 0; f < 4; ++f) {
        std::fill(bands_.begin(), bands_.end(), c32{});
        for (const auto& s : kSources) AddWave(s[0], s[1], 0, kBands, noise);
        Frame();
    }
    for (int b = 0; b < 2; ++b) {
        // An assertion that stops the test, because the second entry of the row is read below and
        // means something only when two sources were found.
        ASSERT_EQ(param_->nSrc[b], 2) << "band " << b;
        for (const auto& s : kSources) {
            // The order of the two found directions is left open, so each source takes the nearer.
            // The sources lie far more than 20 degrees apart, so one direction cannot satisfy
            // both.
            const float nearest =
                std::min(AngleTo(param_->row(b)[0], s[0], s[1]), AngleTo(param_->row(b)[1], s[0], s[1]));
            EXPECT_LT(nearest, 10.0f) << "band " << b << ", source at " << s[0] << ", " << s[1];
        }
    }
}

}  // namespace

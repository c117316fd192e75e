/*
 * Checks that the synthesis recovers after a frame of NaN and infinite input. The test builds a
 * grid of five directions and fills the parameter block by hand in place of an analysis, then
 * sends a good, a bad and a good frame through the same state. Anything the bad frame left behind
 * in that state would show in the third.
 */
#include "modules/scene/ambi_compass_synthesis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "spatial/spherical_harmonics.h"

namespace {

// Second order in and third order out, so 9 channels enter and 16 leave; the upper 7 exist only in
// the output.
constexpr int kInOrder = 2, kOutOrder = 3;
constexpr int kIn = (kInOrder + 1) * (kInOrder + 1), kOut = (kOutOrder + 1) * (kOutOrder + 1);
constexpr int kBands = 4;
constexpr float kDegrees = 3.14159265f / 180.0f;

}  // namespace

TEST(CompassSynthesis, StaysFiniteAfterAFrameOfNonFiniteBands) {
    // Three sources in one ERB band (the pseudo-inverse decoder) and two in the other (the closed form). With
    // the balance of 1 the first nSH_in channels of every band are the input, and the channels above are the
    // sources re-encoded: finite again in the frame after one of NaN and infinities.
    const float grid[] = {0 * kDegrees,   0 * kDegrees,  90 * kDegrees, 20 * kDegrees,  -120 * kDegrees,
                          -30 * kDegrees, 45 * kDegrees, 60 * kDegrees, 170 * kDegrees, -5 * kDegrees};
    const int gridSize = 5;
    std::vector<float> gridSH(static_cast<std::size_t>(gridSize) * kOut);
    // Inclinations from the elevations, as the orthonormal harmonics take them.
    std::vector<float> polar(grid, grid + 2 * gridSize);
    // Only the odd entries change: azimuths stay, elevations become angles from the pole.
    for (int g = 0; g < gridSize; ++g) polar[2 * g + 1] = 3.14159265f / 2 - polar[2 * g + 1];
    std::vector<float> byChannel(gridSH.size());
    sh_real_orthonormal(kOutOrder, polar.data(), gridSize, byChannel.data());
    for (int g = 0; g < gridSize; ++g)
        for (int c = 0; c < kOut; ++c) gridSH[static_cast<std::size_t>(g) * kOut + c] = byChannel[c * gridSize + g];

    ambi_compass_synthesis_state* h = nullptr;
    const scratch_size request = ambi_compass_synthesis_alloc(&h, kBands, kIn, kOut, gridSH.data(), gridSize);
    std::vector<std::byte> block(request.bytes + 32);
    // Rounds the address up to a multiple of 32: 40 + 31 = 71 becomes 64. The shift is at most 31
    // bytes, which the 32 extra bytes cover.
    auto* base =
        reinterpret_cast<std::byte*>((reinterpret_cast<std::uintptr_t>(block.data()) + 31) & ~std::uintptr_t{31});
    scratch_stack stack;
    stack_init(&stack, base, request);

    // Filterbank bands 0 and 1 form the first ERB band, 2 and 3 the second.
    const int edges[] = {0, 2, kBands};
    ambi_compass_param_state* param = nullptr;
    ambi_compass_param_alloc(&param, 3, h->nSrcMax, edges);
    param->energy = {1.0f, 1.0f};
    param->nSrc = {3, 2};
    // Indices into the five grid directions; their counts must match nSrc above, 3 and 2.
    const int first[] = {0, 2, 4}, second[] = {1, 3};
    std::copy_n(first, 3, param->row(0));
    std::copy_n(second, 2, param->row(1));

    std::vector<std::vector<c32>> in(kBands, std::vector<c32>(kIn)), out(kBands, std::vector<c32>(kOut));
    std::vector<const c32*> inPtrs;
    std::vector<c32*> outPtrs;
    for (int k = 0; k < kBands; ++k) {
        inPtrs.push_back(in[k].data());
        outPtrs.push_back(out[k].data());
    }
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    for (int frame = 0; frame < 3; ++frame) {
        // In the bad frame the two kinds of value are mixed across channels and bands: channel 0
        // of band 1 is NaN with an infinite imaginary part. In a good frame channel 2 of band 1 is
        // 0.3 - 0.15i.
        for (int k = 0; k < kBands; ++k)
            for (int c = 0; c < kIn; ++c)
                in[k][c] = frame == 1 ? c32{bad[c % 2], bad[(c + k) % 2]} : c32{0.1f * (c + 1), -0.05f * (k + c)};
        ambi_compass_synthesis_process_frame(h, &stack, param, inPtrs.data(), outPtrs.data());
        // Nothing is asked of the output while the input itself is not finite.
        if (frame == 1) continue;
        for (int k = 0; k < kBands; ++k) {
            for (int c = 0; c < kIn; ++c) {
                EXPECT_NEAR(out[k][c].real(), in[k][c].real(), 1e-5f) << frame << " " << k << " " << c;
                EXPECT_NEAR(out[k][c].imag(), in[k][c].imag(), 1e-5f) << frame << " " << k << " " << c;
            }
            // Channels 9 to 15 have no input to compare with, so they need only be finite.
            for (int c = kIn; c < kOut; ++c)
                EXPECT_TRUE(std::isfinite(out[k][c].real()) && std::isfinite(out[k][c].imag())) << frame << " " << k;
        }
    }
    ambi_compass_param_release(&param);
    // The stack works inside block, so it is closed here while that vector still exists.
    stack_free(&stack);
    ambi_compass_synthesis_release(&h);
}

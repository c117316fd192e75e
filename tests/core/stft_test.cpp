/*
 * Sends noise through the forward and inverse transforms and expects it back after a fixed delay,
 * in both frame layouts. It then checks that clearing removes the signal history and that a bad
 * size is refused.
 */
#include "core/stft.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/random.h"

TEST(Stft, HannFramesAtHalfOverlapReturnTheInputOneHopLate) {
    struct Case {
        int window, hop, layout, delay;
    };
    // The delay is the window minus the hop: 256 - 128 = 128 samples at half overlap, and 0 when
    // the frames do not overlap.
    for (const Case& tc : {Case{256, 128, 0, 128}, Case{256, 128, 1, 128}, Case{64, 64, 0, 0}}) {
        stft* h = nullptr;
        stft_create(&h, tc.window, tc.hop, 2, 2, tc.layout);
        ASSERT_NE(h, nullptr);
        const int n = 8 * tc.hop;
        std::vector<float> a(n), b(n), ya(n), yb(n);
        for (int i = 0; i < n; ++i) {
            a[i] = platform::random_unit() - 0.5f;
            b[i] = platform::random_unit() - 0.5f;
        }
        const float* in[] = {a.data(), b.data()};
        float* out[] = {ya.data(), yb.data()};
        std::vector<c32> frames(static_cast<std::size_t>(tc.window + 1) * 2 * 8);
        stft_forward(h, in, n, frames.data());
        stft_inverse(h, frames.data(), n, out);
        for (int i = tc.delay; i < n; ++i) {
            ASSERT_NEAR(ya[i], a[i - tc.delay], 1e-5f) << i;
            ASSERT_NEAR(yb[i], b[i - tc.delay], 1e-5f) << i;
        }
        // One channel fewer keeps the first; clearing gives silence.
        stft_set_channels(h, 1, 1);
        // Without clearing, the overlap left from the noise would sound in the first hop of the
        // silent input.
        stft_clear(h);
        std::vector<float> zeros(n, 0.0f), y(n, 1.0f);
        const float* zin[] = {zeros.data()};
        float* zout[] = {y.data()};
        stft_forward(h, zin, n, frames.data());
        stft_inverse(h, frames.data(), n, zout);
        for (float v : y) ASSERT_EQ(v, 0.0f);
        stft_destroy(&h);
        EXPECT_EQ(h, nullptr);
    }
    stft* refused = nullptr;
    // The window of 100 is not a multiple of the hop of 64; creation leaves the handle null.
    stft_create(&refused, 100, 64, 1, 1, 0);
    EXPECT_EQ(refused, nullptr);
}

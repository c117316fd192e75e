#include "nodes/decoder_single.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/closed_form_harmonics.h"
#include "support/test_noise.h"

namespace {

/// SN3D first-order noise plane wave from azimuth az, and the node's output for it.
std::vector<std::vector<float>> Decode(ambisonics::DecoderSingle& d, double az, int frames) {
    const auto y = closed_form::acn(1, az, 0.0, closed_form::sn3d);
    std::vector<std::vector<float>> in(4, std::vector<float>(frames)),
        out(d.GetChannelCount(), std::vector<float>(frames));
    TestNoise noise(5);
    for (int i = 0; i < frames; ++i) {
        const float s = noise();
        for (int q = 0; q < 4; ++q) in[q][i] = static_cast<float>(y[q]) * s;
    }
    std::vector<const float*> pi;
    std::vector<float*> po;
    for (auto& c : in) pi.push_back(c.data());
    for (auto& c : out) po.push_back(c.data());
    EXPECT_TRUE(d.Process(po.data(), pi.data(), frames));
    return out;
}

double Energy(const std::vector<float>& x, int from, int to) {
    double e = 0.0;
    for (int i = from; i < to; ++i) e += static_cast<double>(x[i]) * x[i];
    return e;
}

TEST(DecoderSingle, SurplusSwitchBringsTheExtraLoudspeakersInDecorrelated) {
    // Layout 4097 decodes four loudspeakers (front, left, right, back) and delivers the front one. A source
    // at the back reaches the delivered output mostly through the surplus path.
    constexpr int frames = 48000;
    ambisonics::DecoderSingle plain, extra;
    for (ambisonics::DecoderSingle* d : {&plain, &extra}) {
        d->SetMethod(1);  // mode matching: the back loudspeaker leaks little into the front
        d->SetOrder(1);
        d->SetLayout(4097);
    }
    EXPECT_FALSE(extra.GetExtraOutputsEnabled());
    extra.SetExtraOutputsEnabled(true);
    EXPECT_TRUE(extra.GetExtraOutputsEnabled());
    plain.Reset();
    extra.Reset();
    EXPECT_EQ(extra.GetLatency(), 64);

    const auto a = Decode(plain, 180.0, frames);
    const auto b = Decode(extra, 180.0, frames);
    // Before the decorrelator's delay both give the direct path alone; afterwards the surplus adds energy.
    const int surplusDelay = 64 + 1536 + 128;
    for (int i = 0; i < surplusDelay - 700; ++i) ASSERT_NEAR(a[0][i], b[0][i], 1e-3f) << i;
    const double direct = Energy(a[0], 8192, frames), both = Energy(b[0], 8192, frames);
    EXPECT_GT(both, 2.0 * direct);
    for (float v : b[0]) ASSERT_TRUE(std::isfinite(v));

    extra.SetExtraOutputsEnabled(false);
    extra.Reset();
    const auto c = Decode(extra, 180.0, 4096);
    const auto d = Decode(plain, 180.0, 4096);
    EXPECT_NEAR(Energy(c[0], 1024, 4096), Energy(d[0], 1024, 4096), 1e-6 * Energy(d[0], 1024, 4096) + 1e-9);
}

}  // namespace

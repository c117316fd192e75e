#include "core/fir_to_band.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/tfbank.h"

namespace {

TEST(FirToBandGains, ManyFiltersAtOnceMatchOneAtATime) {
    // 70 two-channel filters, more than one batch of the bank and a partial last one. Every filter peaks at
    // taps 10 and 14, so each call on its own finds the same reference position as the whole set.
    constexpr int kDirs = 70, kCh = 2, kLen = 64, kHop = 128, kBands = kHop + 5;
    std::vector<float> fir(static_cast<std::size_t>(kDirs) * kCh * kLen);
    unsigned seed = 7;
    for (float& v : fir) {
        seed = seed * 1664525u + 1013904223u;
        v = 0.2f * (static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) - 0.5f);
    }
    for (int d = 0; d < kDirs; ++d) {
        fir[(static_cast<std::size_t>(d) * kCh + 0) * kLen + 10] = 1.0f;
        fir[(static_cast<std::size_t>(d) * kCh + 1) * kLen + 14] = 1.0f;
    }
    std::vector<c32> all(static_cast<std::size_t>(kBands) * kCh * kDirs);
    tfbank_fir_to_band_gains(fir.data(), kDirs, kCh, kLen, kHop, 0, 1, all.data());
    std::vector<c32> one(static_cast<std::size_t>(kBands) * kCh);
    for (int d = 0; d < kDirs; ++d) {
        tfbank_fir_to_band_gains(fir.data() + static_cast<std::size_t>(d) * kCh * kLen, 1, kCh, kLen, kHop, 0, 1,
                                 one.data());
        for (int b = 0; b < kBands; ++b)
            for (int c = 0; c < kCh; ++c) {
                const c32 want = one[b * kCh + c];
                const c32 got = all[(static_cast<std::size_t>(b) * kCh + c) * kDirs + d];
                ASSERT_LE(std::abs(got - want), 1e-5f * std::abs(want) + 1e-7f)
                    << "direction " << d << " band " << b << " channel " << c;
            }
    }
}

}  // namespace

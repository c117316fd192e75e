// After a block of non-finite or huge samples every decoder node gives finite output again within a second of
// clean input, without a reset.

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "library.h"

namespace {

class DecoderRecoveryTest : public HostTest, public testing::WithParamInterface<DecoderKind> {};

TEST_P(DecoderRecoveryTest, OutputIsFiniteAgainWithinASecond) {
    constexpr int kBlock = 512, kSecond = 48000;
    // 1e38 is finite, but the sum of four such channels, 4e38, is already past the float maximum
    // of about 3.4e38, so this case brings in overflow during the processing.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e38f}) {
        std::unique_ptr<ambisonics::Decoder> d(orbelane_->CreateDecoderNode(GetParam()));
        d->SetOrder(1);
        d->SetLayout(4);
        d->Reset();
        std::vector<std::vector<float>> in(4, std::vector<float>(kBlock, bad)), out(4, std::vector<float>(kBlock));
        std::vector<const float*> ip;
        std::vector<float*> op;
        for (auto& c : in) ip.push_back(c.data());
        for (auto& c : out) op.push_back(c.data());
        ASSERT_TRUE(d->Process(op.data(), ip.data(), kBlock));
        // The clean sine is written in place because `ip` already points at these buffers.
        for (auto& c : in)
            for (int i = 0; i < kBlock; ++i) c[i] = 0.1f * std::sin(0.05f * static_cast<float>(i));
        // Starts false so that a run in which no block was checked fails.
        bool finite = false;
        // Two seconds take 188 blocks. The first 94, with `done` up to 47616, may still be
        // non-finite; every later one must be finite, and the first that is not ends the loop with
        // `finite` false.
        for (int done = 0; done < 2 * kSecond; done += kBlock) {
            ASSERT_TRUE(d->Process(op.data(), ip.data(), kBlock));
            if (done < kSecond) continue;
            finite = true;
            for (const auto& c : out)
                for (float v : c) finite &= std::isfinite(v);
            if (!finite) break;
        }
        EXPECT_TRUE(finite) << "kind " << static_cast<int>(GetParam()) << " after " << bad;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, DecoderRecoveryTest,
                         testing::Values(DecoderKind::Basic, DecoderKind::Single, DecoderKind::Spectral,
                                         DecoderKind::Omni));

}  // namespace

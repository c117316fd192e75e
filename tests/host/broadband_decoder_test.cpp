// The broadband loudspeaker decoder nodes as a host drives them: through the node factory and the public
// node interfaces alone.

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "decoder_signals.h"
#include "library.h"
#include "orbelane/Nodes.h"

namespace {

// Drives decoders made by the node factory through their public interfaces, on synthetic impulses
// and plane waves, and checks latency, output level, direction and refusal of bad blocks. The
// parameterised fixture repeats its tests for the Basic and Single kinds, while a second fixture
// covers the selectable methods that it reaches on the Single kind. In both, a Make helper sets up
// a fresh decoder and calls Reset before handing it over, so no test inherits filter state or
// settings from another.
class BroadbandDecoderTest : public HostTest, public testing::WithParamInterface<DecoderKind> {
protected:
    std::unique_ptr<ambisonics::Decoder> Make(int order, LayoutCode layout) {
        std::unique_ptr<ambisonics::Decoder> d(orbelane_->CreateDecoderNode(GetParam()));
        // A factory that returns null is passed through unconfigured, so that a test can report it
        // with its own assertion.
        if (d) {
            d->SetOrder(order);
            d->SetLayout(layout);
            d->SetSampleRate(48000);
            d->Reset();
        }
        return d;
    }
};

// The impulse sits at sample 0, so the index of the first audible output sample is itself the
// latency. If nothing sounds, first stays -1 and the comparison fails.
TEST_P(BroadbandDecoderTest, ReportedLatencyIsWhatAnImpulseMeasures) {
    auto d = Make(1, 4);
    ASSERT_NE(d, nullptr);
    Bus in(4, 1000), out(4, 1000);
    in.channels[0][0] = 1.0f;
    ASSERT_TRUE(d->Process(out.Pointers().data(), in.ConstPointers().data(), 1000));
    int first = -1;
    for (int i = 0; i < 1000 && first < 0; ++i)
        for (const auto& c : out.channels)
            if (std::abs(c[i]) > 1e-6f) first = i;
    EXPECT_EQ(first, d->GetLatency());
    EXPECT_EQ(d->GetLatency(), 64);
}

TEST_P(BroadbandDecoderTest, EveryLayoutAndCountAtEveryOrderGivesSound) {
    const int kLayouts[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 22, 4097, 4098, 4099, 4101, 8197};
    std::vector<int> codes(std::begin(kLayouts), std::end(kLayouts));
    // Codes 1 to 13 and 22 are in both lists and simply run twice.
    for (int n = 1; n <= 64; ++n) codes.push_back(n);
    const int frames = 256;
    for (int order = 1; order <= 7; ++order) {
        const Bus in = TonePlaneWave(order, 20.0, 10.0, frames);
        for (int code : codes) {
            auto d = Make(order, code);
            ASSERT_NE(d, nullptr);
            // The bus is sized from the decoder because a layout code is not always a channel
            // count: 4099 delivers three channels and 4097 only one.
            Bus out(d->GetChannelCount(), frames);
            ASSERT_TRUE(d->Process(out.Pointers().data(), in.ConstPointers().data(), frames));
            double total = 0.0;
            bool finite = true;
            for (const auto& c : out.channels) {
                total += Energy(c);
                // Finiteness is tracked apart from the energy, so that a NaN or infinity is
                // reported as such and not just as a failed level check.
                for (float v : c) finite &= std::isfinite(v);
            }
            EXPECT_TRUE(finite) << "order " << order << " layout " << code;
            EXPECT_GT(total, 1e-3) << "order " << order << " layout " << code;
        }
    }
}

TEST_P(BroadbandDecoderTest, SourceLandsOnItsLoudspeaker) {
    // Layout 4099 decodes eight loudspeakers and delivers the first three: front, front left, front right.
    const int frames = 2048;
    for (double az : {0.0, 45.0, -45.0}) {
        auto d = Make(3, 4099);
        const Bus in = TonePlaneWave(3, az, 0.0, frames);
        Bus out(3, frames);
        ASSERT_TRUE(d->Process(out.Pointers().data(), in.ConstPointers().data(), frames));
        // Positive azimuth is to the left: 45 degrees expects channel 1, -45 channel 2 and 0 the
        // front channel 0.
        const int loudest = az == 0.0 ? 0 : az > 0.0 ? 1 : 2;
        for (int j = 0; j < 3; ++j) {
            if (j == loudest) continue;
            EXPECT_GT(Energy(out.channels[loudest], 128), 4.0 * Energy(out.channels[j], 128)) << az;
        }
    }
}

TEST_P(BroadbandDecoderTest, DirectionsAndMaxReThroughTheirSlots) {
    auto d = Make(1, 4097);
    ASSERT_EQ(d->GetChannelCount(), 1);
    d->SetDirection(3, 170.0f, 5.0f, 2.0f);
    EXPECT_EQ(d->GetAzimuth(3), 170.0f) << "all four module loudspeakers can be moved";
    EXPECT_EQ(d->GetElevation(3), 5.0f);
    // Index 4 is one past the four loudspeakers and reads as 0.
    EXPECT_EQ(d->GetAzimuth(4), 0.0f);
    // The distance of 2 passed above is not kept; it reads back as 1.
    EXPECT_EQ(d->GetDistance(3), 1.0f);
    auto* maxRe = dynamic_cast<ambisonics::DecoderMaxrE*>(d.get());
    ASSERT_NE(maxRe, nullptr);
    EXPECT_TRUE(maxRe->GetMaxrE());
    maxRe->SetMaxrE(false);
    // Changing the order forces a reconfiguration, which must treat the two settings differently:
    // the max-rE switch stays off, but the azimuth moved to 170 goes back to 180.
    d->SetOrder(2);
    d->Reset();
    EXPECT_FALSE(maxRe->GetMaxrE()) << "a reconfiguration keeps the choice";
    EXPECT_EQ(d->GetAzimuth(3), 180.0f) << "and restores the layout's directions";
}

TEST_P(BroadbandDecoderTest, RefusesWhatItCannotTake) {
    // Order 8 needs (8 + 1)² = 81 channels, which the input supplies, so the refusal is due to the
    // order and not to a short array.
    auto d = Make(8, 4);
    Bus in(81, 64), out(4, 64);
    EXPECT_FALSE(d->Process(out.Pointers().data(), in.ConstPointers().data(), 64));
    d->SetOrder(1);
    // An empty block counts as success, whereas a negative length is an error. The last call shows
    // that refused blocks leave the decoder usable.
    EXPECT_TRUE(d->Process(out.Pointers().data(), in.ConstPointers().data(), 0));
    EXPECT_FALSE(d->Process(out.Pointers().data(), in.ConstPointers().data(), -1));
    EXPECT_FALSE(d->Process(nullptr, in.ConstPointers().data(), 64));
    EXPECT_TRUE(d->Process(out.Pointers().data(), in.ConstPointers().data(), 64));
}

INSTANTIATE_TEST_SUITE_P(Kinds, BroadbandDecoderTest, testing::Values(DecoderKind::Basic, DecoderKind::Single));

class SingleDecoderTest : public HostTest {
protected:
    std::unique_ptr<ambisonics::Decoder> Make(int order, LayoutCode layout, int method) {
        std::unique_ptr<ambisonics::Decoder> d(orbelane_->CreateDecoderNode(DecoderKind::Single));
        dynamic_cast<ambisonics::DecoderMethod*>(d.get())->SetMethod(method);
        d->SetOrder(order);
        d->SetLayout(layout);
        d->Reset();
        return d;
    }
};

TEST_F(SingleDecoderTest, MethodsByNameAndNumber) {
    auto d = Make(1, 4, 3);
    auto* m = dynamic_cast<ambisonics::DecoderMethod*>(d.get());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetMethodCount(), 5);
    const char* names[] = {"SAD", "MMD", "EPAD", "AllRAD", "Custom_01", "Custom_08"};
    const int ids[] = {0, 1, 2, 3, 4, 11};
    // Custom names count from 1 while their ids start at 4, so id 11 is Custom_08. Names exist for
    // ids past the reported count of 5.
    for (int i = 0; i < 6; ++i) EXPECT_STREQ(m->GetMethodName(ids[i]), names[i]);
    EXPECT_EQ(m->GetMethodName(12), nullptr);
    EXPECT_EQ(m->GetMethodName(-1), nullptr);
    m->SetMethod(9);
    EXPECT_EQ(m->GetMethod(), 9) << "stored and reported back";
}

TEST_F(SingleDecoderTest, MethodsDecodeDifferentlyAndCustomOnlyAtItsLayout) {
    const int frames = 1024;
    const Bus in = TonePlaneWave(2, 25.0, 0.0, frames);
    std::vector<Bus> outs;
    for (int method = 0; method <= 3; ++method) {
        auto d = Make(2, 4101, method);
        outs.push_back(Decode(*d, in, frames));
    }
    // Starting b at a + 1 compares each of the six pairs once.
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b) EXPECT_NE(outs[a].channels, outs[b].channels) << a << " vs " << b;
    // Method 4 at layout 4101, order 2: the built-in five-loudspeaker matrix, unlike every designed one.
    auto custom = Make(2, 4101, 4);
    const Bus c = Decode(*custom, in, frames);
    for (int a = 0; a < 4; ++a) EXPECT_NE(c.channels, outs[a].channels);
    // At order 1 method 4 keeps the module's method: the default AllRAD.
    const Bus in1 = TonePlaneWave(1, 25.0, 0.0, frames);
    // Two separate decoders are compared sample for sample with no tolerance, so the fallback has
    // to be the same decoding, not merely a similar one.
    auto keep = Make(1, 4101, 4);
    auto allrad = Make(1, 4101, 3);
    EXPECT_EQ(Decode(*keep, in1, frames).channels, Decode(*allrad, in1, frames).channels);
}

TEST_F(SingleDecoderTest, EnergyPreservingDecodingKeepsTheAzimuthOfElevatedSourcesOnFlatLayouts) {
    // 5.0 and 7.0 have no height: a source above the horizon comes from its azimuth, not from where
    // the harmonics of height happen to fall among the loudspeakers.
    struct Case {
        LayoutCode layout;
        int order;
        double az, el;
    };
    const int frames = 2048;
    for (const Case& c : {Case{5, 1, 90.0, 60.0}, Case{7, 2, 90.0, 45.0}}) {
        auto d = Make(c.order, c.layout, 2);
        const Bus out = Decode(*d, TonePlaneWave(c.order, c.az, c.el, frames), frames);
        double x = 0.0, y = 0.0;
        for (int l = 0; l < d->GetChannelCount(); ++l) {
            // Each loudspeaker adds a vector along its azimuth, as long as its energy; the angle
            // of the sum is the perceived direction. Equal energy at 80 and 100 degrees, for
            // instance, gives 90.
            const double e = Energy(out.channels[l], 128), a = d->GetAzimuth(l) * std::numbers::pi / 180.0;
            x += e * std::cos(a);
            y += e * std::sin(a);
        }
        // The remainder wraps the difference into -180 to 180: a result of -175 against 90 differs
        // by -265, which becomes 95.
        const double error = std::remainder(std::atan2(y, x) * 180.0 / std::numbers::pi - c.az, 360.0);
        EXPECT_LT(std::abs(error), 10.0) << "layout " << c.layout << " order " << c.order;
    }
}

}  // namespace

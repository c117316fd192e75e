// The spectral and omnidirectional loudspeaker decoder nodes as a host drives them, through the node
// factory and the public node interfaces alone.

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "decoder_signals.h"
#include "library.h"
#include "orbelane/Nodes.h"

namespace {

// Passes the same last argument each time. The mirror test depends on that: it compares two
// separately made waves sample by sample, so both must carry the same signal.
Bus PlaneWave(int order, double azimuth, double elevation, int frames) {
    return NoisePlaneWave(order, azimuth, elevation, frames, 3);
}

class SpectralDecoderTest : public HostTest {
protected:
    // Reset comes last so that it sees the final order and layout. The caller owns the node, and
    // each call gives a fresh one without history from an earlier decode.
    std::unique_ptr<ambisonics::Decoder> Make(DecoderKind kind, int order, LayoutCode layout) {
        std::unique_ptr<ambisonics::Decoder> d(orbelane_->CreateDecoderNode(kind));
        d->SetOrder(order);
        d->SetLayout(layout);
        d->Reset();
        return d;
    }
};

// Every layout code of the node's table and the plain counts 1 to 64, at every order.
TEST_F(SpectralDecoderTest, EveryLayoutAndCountAtEveryOrderGivesSound) {
    // The list and the loop overlap: 1 to 13, 15 and 22 appear in both. The 32 codes and 64 counts
    // make 96 decoders per order, 672 in all.
    std::vector<int> codes = {1,    2,    3,    4,    5,    6,     7,     8,     9,     10,   11,
                              12,   13,   15,   22,   4097, 4098,  4099,  4101,  4103,  4105, 8193,
                              8194, 8195, 8197, 8199, 8201, 12290, 12293, 12295, 16389, 16391};
    for (int n = 1; n <= 64; ++n) codes.push_back(n);
    const int frames = 4096;
    for (int order = 1; order <= 7; ++order) {
        const Bus in = PlaneWave(order, 20.0, 10.0, frames);
        for (int code : codes) {
            auto d = Make(DecoderKind::Spectral, order, code);
            const Bus out = Decode(*d, in, frames);
            double total = 0.0;
            bool finite = true;
            for (const auto& c : out.channels) {
                // 1664 is the latency that the next test pins, so a change to the latency has to
                // reach these calls too. The energy is summed over the outputs: one silent
                // loudspeaker passes, a wholly silent layout does not.
                total += Energy(c, 1664);
                for (float v : c) finite &= std::isfinite(v);
            }
            EXPECT_TRUE(finite) << "order " << order << " layout " << code;
            EXPECT_GT(total, 1e-2) << "order " << order << " layout " << code;
        }
    }
}

TEST_F(SpectralDecoderTest, ReportedLatencyIsWhatAnImpulseMeasures) {
    // Mono takes the omnidirectional channel alone: the impulse comes out whole, at the latency.
    auto d = Make(DecoderKind::Spectral, 1, 1);
    // First order has (1 + 1)^2 = 4 channels. The impulse at 100 should peak at 100 + 1664 = 1764,
    // well inside the 4096 samples.
    Bus in(4, 4096);
    in.channels[0][100] = 1.0f;
    const Bus out = Decode(*d, in, 4096);
    const auto& y = out.channels[0];
    // max_element returns the first of equal values, so silent output gives index 0 and a measured
    // latency of -100, which fails.
    const int peak = static_cast<int>(
        std::max_element(y.begin(), y.end(), [](float a, float b) { return std::abs(a) < std::abs(b); }) - y.begin());
    EXPECT_EQ(peak - 100, d->GetLatency());
    // Pins the number itself: without this line the reported and the measured latency could move
    // together unnoticed.
    EXPECT_EQ(d->GetLatency(), 1664);
}

TEST_F(SpectralDecoderTest, MirroredSourcesGiveMirroredOutputsOnSymmetricLayouts) {
    struct Case {
        int code;
        std::vector<int> mirror;  // output index of each output's mirror image
    };
    const Case cases[] = {
        {4, {1, 0, 3, 2}},        // 30, -30, 110, -110
        {5, {1, 0, 2, 4, 3}},     // 5.0
        {6, {1, 0, 3, 2, 5, 4}},  // 30, -30, 90, -90, 150, -150
        {4101, {1, 0, 2, 4, 3}},  // 30, -30, 0, 135, -135
        {8194, {1, 0}},           // stereo fold-down of six
    };
    const int frames = 8192;
    for (int order : {1, 3}) {
        for (const Case& c : cases) {
            // One decoder for each side, so that the filter history of the left source cannot leak
            // into the right one.
            auto left = Make(DecoderKind::Spectral, order, c.code);
            auto right = Make(DecoderKind::Spectral, order, c.code);
            const Bus a = Decode(*left, PlaneWave(order, 50.0, 0.0, frames), frames);
            const Bus b = Decode(*right, PlaneWave(order, -50.0, 0.0, frames), frames);
            // With layout 4, output 0 (at 30) for the source at 50 must match output 1 (at -30)
            // for the source at -50. The largest difference of any sample counts, the start of the
            // signal included.
            for (std::size_t l = 0; l < c.mirror.size(); ++l) {
                double diff = 0.0;
                for (int i = 0; i < frames; ++i)
                    diff = std::max(diff, double(std::abs(a.channels[l][i] - b.channels[c.mirror[l]][i])));
                EXPECT_LT(diff, 1e-4) << "layout " << c.code << " order " << order << " output " << l;
            }
            // A decoder that sent the same signal to every loudspeaker would pass the mirror
            // check. This one fails it, because the source at 50 lies on the side of output 0.
            EXPECT_GT(Energy(a.channels[0], 1664), 2.0 * Energy(a.channels[1], 1664)) << "layout " << c.code;
        }
    }
}

TEST_F(SpectralDecoderTest, FoldDownsPutASourceOnItsOutput) {
    const int frames = 8192;
    // Stereo from six: a source on the left lands left. Front one from four: any source reaches it.
    auto stereo = Make(DecoderKind::Spectral, 2, 8194);
    const Bus s = Decode(*stereo, PlaneWave(2, 90.0, 0.0, frames), frames);
    EXPECT_GT(Energy(s.channels[0], 1664), 4.0 * Energy(s.channels[1], 1664));
    // 4103: a source overhead reaches the two height loudspeakers through the virtual top one.
    auto height = Make(DecoderKind::Spectral, 3, 4103);
    const Bus h = Decode(*height, PlaneWave(3, 0.0, 90.0, frames), frames);
    double ear = 0.0;
    // Takes the loudest of outputs 0 to 4, so each height output must beat every ear-level one and
    // not just their average.
    for (int k = 0; k < 5; ++k) ear = std::max(ear, Energy(h.channels[k], 1664));
    EXPECT_GT(Energy(h.channels[5], 1664), 2.0 * ear);
    EXPECT_GT(Energy(h.channels[6], 1664), 2.0 * ear);
}

TEST_F(SpectralDecoderTest, OmniSpreadsDecorrelatedCopiesOfTheOmnidirectionalChannel) {
    auto d = Make(DecoderKind::Omni, 3, 8);
    EXPECT_EQ(d->GetLatency(), 1664);
    const int frames = 48000;
    const Bus in = PlaneWave(3, 30.0, 0.0, frames);
    // Third order has (3 + 1)^2 = 16 channels; only channel 0 is filled here.
    Bus wOnly(16, frames);
    wOnly.channels[0] = in.channels[0];
    const Bus a = Decode(*d, in, frames);
    auto e = Make(DecoderKind::Omni, 3, 8);
    ASSERT_EQ(a.channels.size(), 8u);
    const double inEnergy = Energy(in.channels[0], 4096);
    for (int k = 0; k < 8; ++k) {
        // The bounds apply to each output on its own, so energy gathered in a few loudspeakers
        // fails even if the sum is right.
        EXPECT_GT(Energy(a.channels[k], 4096), 0.3 * inEnergy) << k;
        EXPECT_LT(Energy(a.channels[k], 4096), 1.2 * inEnergy) << k;
    }
    // Only the omnidirectional channel counts: the same W without the rest gives the same signal level.
    const Bus b = Decode(*e, wOnly, frames);
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(Energy(b.channels[k], 4096) / Energy(a.channels[k], 4096), 1.0, 0.3);
    // Lowers the order on a node that has already run, without a Reset. Process must then accept
    // (1 + 1)^2 = 4 input channels; only its return value is checked.
    d->SetOrder(1);
    Bus small(4, 512), out(8, 512);
    EXPECT_TRUE(d->Process(out.Pointers().data(), small.ConstPointers().data(), 512)) << "reconfigured to order 1";
}

TEST_F(SpectralDecoderTest, OmniHasItsTwoOptionSlotsAndNoOptions) {
    auto d = Make(DecoderKind::Omni, 1, 2);
    auto* omni = dynamic_cast<ambisonics::DecoderOmni*>(d.get());
    ASSERT_NE(omni, nullptr);
    // Setting an option is allowed but has no effect: slot 0 still reads false.
    omni->SetOption(0, true);
    EXPECT_FALSE(omni->GetOption(0));
    // A host can tell the two kinds apart by this cast. The temporary node lives until the end of
    // the statement, so the cast never sees a deleted one.
    EXPECT_EQ(dynamic_cast<ambisonics::DecoderOmni*>(Make(DecoderKind::Spectral, 1, 2).get()), nullptr);
}

}  // namespace

// The headphone decoder through the module's slots: the decoder codec in its binaural format, and the
// binaural node from the decoder factory with its rotation and design mixins.

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <tuple>
#include <vector>

#include "library.h"
#include "support/closed_form_harmonics.h"

namespace {

constexpr int kDecoder = static_cast<int>(CodecType::Decoder);
constexpr HostFormat kBinauralFormat = 29;
constexpr int kLatency = 1664;

using Bus = std::vector<std::vector<float>>;

std::vector<float*> Pointers(Bus& b) {
    std::vector<float*> p;
    for (auto& c : b) p.push_back(c.data());
    return p;
}

std::vector<const float*> ConstPointers(const Bus& b) {
    std::vector<const float*> p;
    for (auto& c : b) p.push_back(c.data());
    return p;
}

/// Noise, or an impulse at sample 0, from one direction, SN3D.
Bus PlaneWave(int order, double azimuth, double elevation, int frames, bool impulse = false) {
    const auto y = closed_form::acn(order, azimuth, elevation, closed_form::sn3d);
    Bus bus(y.size(), std::vector<float>(frames, 0.0f));
    unsigned seed = 5;
    for (int i = 0; i < frames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float s =
            impulse ? (i == 0 ? 1.0f : 0.0f) : static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) - 0.5f;
        for (std::size_t q = 0; q < y.size(); ++q) bus[q][i] = static_cast<float>(y[q]) * s;
    }
    return bus;
}

double Energy(const std::vector<float>& x, int from = kLatency) {
    double e = 0.0;
    for (std::size_t i = from; i < x.size(); ++i) e += static_cast<double>(x[i]) * x[i];
    return e;
}

bool AllFinite(const Bus& b) {
    for (const auto& c : b)
        if (!std::all_of(c.begin(), c.end(), [](float x) { return std::isfinite(x); })) return false;
    return true;
}

/// Milliseconds by which the right ear follows the left at low frequencies: the slope of the interaural
/// phase of the two ears' responses from 100 to 700 Hz, where a head's delay keeps it below half a cycle,
/// fitted through the origin.
double InterauralLeadMs(const Bus& out, int rate) {
    constexpr double kLowHz = 100.0, kHighHz = 700.0;
    const int n = static_cast<int>(out[0].size());
    double slope = 0.0, norm = 0.0, previous = 0.0;
    for (int k = static_cast<int>(kLowHz * n / rate) + 1; k * static_cast<double>(rate) / n <= kHighHz; ++k) {
        std::complex<double> left, right;
        for (int i = 0; i < n; ++i) {
            const std::complex<double> w = std::polar(1.0, -2.0 * std::numbers::pi * k * i / n);
            left += static_cast<double>(out[0][i]) * w;
            right += static_cast<double>(out[1][i]) * w;
        }
        // The phase of the first bin needs no unwrapping; each later one is taken nearest its predecessor.
        double phase = std::arg(left * std::conj(right));
        if (norm > 0.0) phase += 2.0 * std::numbers::pi * std::round((previous - phase) / (2.0 * std::numbers::pi));
        previous = phase;
        const double omega = 2.0 * std::numbers::pi * k * rate / n;
        slope += phase * omega;
        norm += omega * omega;
    }
    return 1000.0 * slope / norm;
}

class BinauralDecoderTest : public HostTest {
protected:
    CodecHandle Create(int inputs, int rate) {
        const CodecHandle h = orbelane_->CreateCodec(kDecoder, -1, 0, 0);
        orbelane_->SetCodecSampleRate(h, rate);
        EXPECT_EQ(orbelane_->ConfigureDecoder(h, inputs, 2, kBinauralFormat), 1);
        return h;
    }
    Bus Decode(CodecHandle h, const Bus& in, int frames, int block = 512) {
        Bus out(2, std::vector<float>(frames, 0.0f));
        for (int start = 0; start < frames; start += block) {
            const int n = std::min(block, frames - start);
            std::vector<const float*> ip;
            for (const auto& c : in) ip.push_back(c.data() + start);
            std::vector<float*> op = {out[0].data() + start, out[1].data() + start};
            EXPECT_TRUE(orbelane_->ProcessCodec(h, ip.data(), op.data(), n, 1.0f, nullptr));
        }
        return out;
    }
    std::unique_ptr<ambisonics::Decoder> Node(int order, int rate) {
        std::unique_ptr<ambisonics::Decoder> d(orbelane_->CreateDecoderNode(DecoderKind::Binaural));
        d->SetOrder(order);
        d->SetSampleRate(rate);
        d->Reset();
        return d;
    }
};

TEST_F(BinauralDecoderTest, CodecRendersALeftSourceLouderAndEarlierInTheLeftEar) {
    const CodecHandle h = Create(16, 48000);
    EXPECT_EQ(orbelane_->GetCodecLatency(h), kLatency);
    const Bus out = Decode(h, PlaneWave(3, 90.0, 0.0, 8192, true), 8192);
    ASSERT_TRUE(AllFinite(out));
    EXPECT_GT(Energy(out[0]), 2.0 * Energy(out[1]));
    const double leadMs = InterauralLeadMs(out, 48000);
    EXPECT_GE(leadMs, 0.5);
    EXPECT_LE(leadMs, 0.85);
    const Bus right = Decode(h, PlaneWave(3, -90.0, 0.0, 8192, true), 8192);
    EXPECT_GT(Energy(right[1]), 2.0 * Energy(right[0]));
    orbelane_->DestroyCodec(h);
}

// One case per order and rate, so that the grid spreads over the test program's shards.
class BinauralGrid : public BinauralDecoderTest, public testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(BinauralGrid, EveryDesignRendersALeftSourceOnTheLeft) {
    // Every method with every pre-processing mode: the impulse of a source on the left comes out finite,
    // louder in the left ear and, at third order, earlier there by an interaural delay that a head gives, at
    // every rate: the built-in responses, measured at 48 kHz, are resampled to the host's rate.
    const auto [order, rate] = GetParam();
    constexpr int kMethods = 5, kPreprocessings = 4;
    constexpr int frames = 6144;
    const Bus in = PlaneWave(order, 90.0, 0.0, frames, /*impulse=*/true);
    for (int method = 0; method < kMethods; ++method)
        for (int prep = 0; prep < kPreprocessings; ++prep) {
            auto d = Node(order, rate);
            auto* binaural = dynamic_cast<ambisonics::Binaural*>(d.get());
            ASSERT_NE(binaural, nullptr);
            binaural->SetDecodingMethod(method);
            binaural->SetPreprocessing(prep);
            Bus out(2, std::vector<float>(frames));
            ASSERT_TRUE(d->Process(Pointers(out).data(), ConstPointers(in).data(), frames));
            const auto where = testing::Message() << "method " << method << " prep " << prep;
            ASSERT_TRUE(AllFinite(out)) << where;
            // The whole response: the leading ear's part comes before the latency.
            EXPECT_GT(Energy(out[0], 0), 2.0 * Energy(out[1], 0)) << where;
            if (order != 3) continue;
            const double leadMs = InterauralLeadMs(out, rate);
            EXPECT_GE(leadMs, 0.5) << where;
            EXPECT_LE(leadMs, 0.85) << where;
        }
}

INSTANTIATE_TEST_SUITE_P(OrdersAndRates, BinauralGrid,
                         testing::Combine(testing::Values(1, 3, 7), testing::Values(44100, 48000, 96000)));

TEST_F(BinauralDecoderTest, TurningTheHeadEqualsTurningTheSourceTheOtherWay) {
    constexpr int frames = 8192;
    struct Case {
        int order;
        float yaw, pitch, roll;
        double az, el, movedAz, movedEl;
    };
    // A yaw turns the head left: a source ahead appears on the right. A pitch lowers the nose: a source
    // ahead appears above. A roll raises the left ear: a source on the left appears below.
    const Case cases[] = {
        {3, 50.0f, 0.0f, 0.0f, 20.0, 10.0, -30.0, 10.0},
        {7, -120.0f, 0.0f, 0.0f, 0.0, 0.0, 120.0, 0.0},
        {3, 0.0f, 30.0f, 0.0f, 0.0, 0.0, 0.0, 30.0},
        {3, 0.0f, 0.0f, 40.0f, 90.0, 0.0, 90.0, -40.0},
    };
    for (const Case& c : cases) {
        const int inputs = (c.order + 1) * (c.order + 1);
        const CodecHandle turned = Create(inputs, 48000), still = Create(inputs, 48000);
        orbelane_->SetCodecRotation(turned, c.yaw, c.pitch, c.roll);
        const Bus a = Decode(turned, PlaneWave(c.order, c.az, c.el, frames), frames);
        const Bus b = Decode(still, PlaneWave(c.order, c.movedAz, c.movedEl, frames), frames);
        for (int e = 0; e < 2; ++e) {
            std::vector<float> diff(frames);
            for (int i = 0; i < frames; ++i) diff[i] = a[e][i] - b[e][i];
            EXPECT_LT(10.0 * std::log10(Energy(diff) / Energy(b[e])), -60.0) << "order " << c.order << " ear " << e;
        }
        orbelane_->DestroyCodec(turned);
        orbelane_->DestroyCodec(still);
    }
}

TEST_F(BinauralDecoderTest, NodeSlotsAndMixins) {
    auto d = Node(2, 48000);
    EXPECT_EQ(d->GetLatency(), kLatency);
    EXPECT_EQ(d->GetLayout(), 4098);
    EXPECT_EQ(d->GetChannelCount(), 2);
    EXPECT_EQ(d->GetAzimuth(0), 30.0f);
    EXPECT_EQ(d->GetAzimuth(1), -30.0f);
    EXPECT_EQ(d->GetAzimuth(2), 0.0f);
    auto* binaural = dynamic_cast<ambisonics::Binaural*>(d.get());
    auto* rotation = dynamic_cast<ambisonics::Rotation*>(d.get());
    auto* maxRe = dynamic_cast<ambisonics::DecoderMaxrE*>(d.get());
    ASSERT_TRUE(binaural && rotation && maxRe);

    EXPECT_EQ(binaural->GetDecodingMethod(), 0) << "a reconfiguration designs least squares";
    EXPECT_EQ(binaural->GetPreprocessing(), 3);
    binaural->SetPreprocessing(7);
    binaural->SetDecodingMethod(5);
    EXPECT_EQ(binaural->GetPreprocessing(), 3);
    binaural->SetDecodingMethod(4);
    EXPECT_EQ(binaural->GetDecodingMethod(), 4);
    maxRe->SetMaxrE(false);
    rotation->SetYawPitchRoll(10.0f, NAN, 5.0f);
    EXPECT_EQ(rotation->GetYaw(), 10.0f);
    EXPECT_EQ(rotation->GetPitch(), 0.0f) << "a non-finite angle is ignored";
    EXPECT_EQ(rotation->GetRoll(), 5.0f);

    d->SetSampleRate(44100);
    Bus in(9, std::vector<float>(256, 0.0f)), out(2, std::vector<float>(256));
    EXPECT_TRUE(d->Process(Pointers(out).data(), ConstPointers(in).data(), 256));
    EXPECT_EQ(binaural->GetDecodingMethod(), 0) << "the rate change put least squares back";
    EXPECT_FALSE(maxRe->GetMaxrE()) << "max-rE stays as chosen";
    EXPECT_EQ(rotation->GetYaw(), 10.0f);

    d->SetOrder(0);
    EXPECT_FALSE(d->Process(Pointers(out).data(), ConstPointers(in).data(), 256));
    EXPECT_EQ(d->GetLatency(), kLatency);
}

}  // namespace

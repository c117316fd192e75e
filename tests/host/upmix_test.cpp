/*
 * Measures the upmix against analytic plane waves through a whole codec, then exercises the bare
 * node over order pairs, sample rates and refused settings. PlaneWave supplies both the codec's
 * input and, delayed by the codec's latency, the field it should produce; Run plays the input in
 * blocks and ErrorDb compares the two. The node tests check acceptance, latency and finite output,
 * not accuracy.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "library.h"
#include "support/closed_form_harmonics.h"

namespace {

constexpr int kCrossCoder = static_cast<int>(CodecType::CrossCoder);
constexpr int kUpmixLatency = 1856;  // upmix node 1792 + rotator 64

// Planar audio, one vector per channel, all zero at first; PlaneWave relies on that for the
// silence before its delay.
struct Bus {
    Bus(int channels, int frames)
        : data(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames))) {}
    std::vector<std::vector<float>> data;
};

// Scales the mono signal by one harmonic per channel, giving (order + 1)^2 channels: 4 at order 1,
// 16 at order 3. A wave's first four channels are the same at both orders, so input and truth can
// be compared directly.
Bus PlaneWave(int order, const std::vector<float>& s, double azimuth, double elevation, int delay) {
    const std::vector<double> y = closed_form::acn(order, azimuth, elevation, closed_form::sn3d);
    Bus bus(static_cast<int>(y.size()), static_cast<int>(s.size()));
    for (size_t c = 0; c < y.size(); ++c)
        for (size_t i = static_cast<size_t>(delay); i < s.size(); ++i)
            bus.data[c][i] = static_cast<float>(y[c] * s[i - static_cast<size_t>(delay)]);
    return bus;
}

// Energy of a - b relative to the energy of b, so the reference goes second and must not be silent
// from that sample on. An error of a tenth of the reference's amplitude gives 10 * log10(0.01) =
// -20 dB.
double ErrorDb(const Bus& a, const Bus& b, size_t channels, size_t from) {
    double err = 0, ref = 0;
    for (size_t c = 0; c < channels; ++c)
        for (size_t i = from; i < b.data[c].size(); ++i) {
            const double d = double(a.data[c][i]) - b.data[c][i];
            err += d * d;
            ref += double(b.data[c][i]) * b.data[c][i];
        }
    return 10 * std::log10(err / ref);
}

class UpmixCodec : public HostTest {
protected:
    // The last block may be shorter: 48000 frames in blocks of 512 make 93 full blocks and one of
    // 384. The output keeps the codec's latency, which the caller has to allow for.
    Bus Run(CodecHandle h, const Bus& in, int outputs, int block) {
        const int frames = static_cast<int>(in.data[0].size());
        Bus out(outputs, frames);
        std::vector<const float*> ip(in.data.size());
        std::vector<float*> op(static_cast<size_t>(outputs));
        for (int start = 0; start < frames; start += block) {
            const int n = std::min(block, frames - start);
            for (size_t c = 0; c < ip.size(); ++c) ip[c] = in.data[c].data() + start;
            for (size_t c = 0; c < op.size(); ++c) op[c] = out.data[c].data() + start;
            EXPECT_TRUE(orbelane_->ProcessCodec(h, ip.data(), op.data(), n, 1.0f, nullptr));
        }
        return out;
    }
};

TEST_F(UpmixCodec, NoisePlaneWaveKeepsItsChannelsAndApproachesTheTrueThirdOrder) {
    const CodecHandle h = orbelane_->CreateCodec(kCrossCoder, -1, 0, 0);
    // 4 channels in and 16 out are first and third order.
    ASSERT_EQ(orbelane_->SetCodecIO(h, 4, 16, -1), 1);
    EXPECT_EQ(orbelane_->GetCodecLatency(h), kUpmixLatency);
    std::mt19937 rng(3);
    std::normal_distribution<float> n(0.0f, 0.3f);
    std::vector<float> s(48000);
    for (float& v : s) v = n(rng);
    const double az = 50, el = 20;
    const Bus out = Run(h, PlaneWave(1, s, az, el, 0), 16, 512);
    const Bus truth = PlaneWave(3, s, az, el, kUpmixLatency);
    // Well past the latency of 1856, so the silent start and the onset stay out of the measure.
    const size_t settled = 8192;
    // The first four channels exist in the input and must survive almost exactly, with error
    // energy below 1/100000. The other twelve have to be estimated, so the whole field gets a much
    // looser limit of about 3 percent.
    EXPECT_LT(ErrorDb(out, truth, 4, settled), -50.0) << "the input's own channels";
    EXPECT_LT(ErrorDb(out, truth, 16, settled), -15.0) << "the whole third-order field";
}

TEST_F(UpmixCodec, EveryOrderPairRunsInPlace) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int in = 1; in <= 7; ++in)
        for (int out = in; out <= 7; ++out) {
            std::unique_ptr<ambisonics::Transformer> node(orbelane_->CreateTransformerNode(TransformerKind::Upmix));
            ASSERT_NE(node, nullptr);
            dynamic_cast<ambisonics::Upmix&>(*node).SetInputOrder(in);
            node->SetOrder(out);
            EXPECT_EQ(node->GetLatency(), 1792);
            const int nOut = (out + 1) * (out + 1);
            // Input and output share these buffers, so they are sized for the output order: from
            // order 2 to 3 that is 16, of which the input needs 9.
            Bus buffers(nOut, 700);
            std::vector<float*> ptrs;
            for (auto& ch : buffers.data) {
                for (float& v : ch) v = u(rng);
                ptrs.push_back(ch.data());
            }
            EXPECT_TRUE(node->ProcessInPlace(ptrs.data(), 700)) << in << " to " << out;
            for (const auto& ch : buffers.data)
                for (float v : ch) ASSERT_TRUE(std::isfinite(v)) << in << " to " << out;
        }
}

TEST_F(UpmixCodec, RunsAtEverySampleRateAndRefusesUnusableOrders) {
    std::unique_ptr<ambisonics::Transformer> node(orbelane_->CreateTransformerNode(TransformerKind::Upmix));
    auto& upmix = dynamic_cast<ambisonics::Upmix&>(*node);
    EXPECT_EQ(upmix.GetInputOrder(), -1);
    node->SetOrder(2);
    // Four channels match input order 1 and nine match output order 2; only the first input
    // channel carries a signal.
    Bus in(4, 1000), out(9, 1000);
    for (size_t i = 0; i < 1000; ++i) in.data[0][i] = std::sin(0.05f * static_cast<float>(i));
    std::vector<const float*> ip;
    std::vector<float*> op;
    for (auto& ch : in.data) ip.push_back(ch.data());
    for (auto& ch : out.data) op.push_back(ch.data());
    EXPECT_FALSE(node->Process(op.data(), ip.data(), 1000)) << "no input order";
    upmix.SetInputOrder(3);
    // Order 3 would need 16 input pointers and there are four, so the refusal has to come before
    // the channels are read.
    EXPECT_FALSE(node->Process(op.data(), ip.data(), 1000)) << "input above output";
    upmix.SetInputOrder(1);
    // The same node changes rate between blocks and must accept the next one each time.
    for (int rate : {8000, 22050, 44100, 48000, 96000, 192000}) {
        node->SetSampleRate(rate);
        EXPECT_TRUE(node->Process(op.data(), ip.data(), 1000)) << rate;
        for (const auto& ch : out.data)
            for (float v : ch) ASSERT_TRUE(std::isfinite(v)) << rate;
    }
    node->SetSampleRate(0);  // refused, like every rate outside 1 Hz to 768 kHz
    // The refused rate leaves the last one of the loop in force, so this value follows the order
    // of that list.
    EXPECT_EQ(node->GetSampleRate(), 192000);
    EXPECT_TRUE(node->Process(op.data(), ip.data(), 1000));
}

}  // namespace

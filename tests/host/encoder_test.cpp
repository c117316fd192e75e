/*
 * Checks the ambisonic encoder, mostly through codec handles: stems go in, and harmonic channels
 * in ACN order with SN3D scaling come out. The fixture creates a codec, streams a signal through
 * it in blocks and captures its text dump. Signal tests compare the output with independently
 * computed harmonics or with a second codec fed the same input, allowing for the 64 samples of
 * delay and the 64 of fade-in. A codec keeps its stream state between runs, so compared codecs
 * must have had the same calls. Further tests cover refused settings, room types, nodes owned by
 * the caller, the node map and handle numbering.
 */
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "library.h"
#include "support/debug_text.h"

namespace {

// The delay of the basic encoder. It equals kFrame in value but means something else: expected
// samples are shifted by kLatency, while kFrame is the length of the fade-in that follows.
constexpr int kLatency = 64;
constexpr int kFrame = 64;

using Channels = std::vector<std::vector<float>>;

// Real spherical harmonics in ACN order with SN3D normalisation and no Condon-Shortley phase, from the
// standard library's associated Legendre functions (which carry no such phase either).
std::vector<double> Sn3dHarmonics(int order, double azimuthDeg, double elevationDeg) {
    const double az = azimuthDeg * std::numbers::pi / 180.0;
    const double sinEl = std::sin(elevationDeg * std::numbers::pi / 180.0);
    std::vector<double> y;
    // This loop order yields the ACN index l * l + l + m. For order 1 the sequence is W, then m =
    // -1, 0, 1 at indices 1, 2 and 3.
    for (int l = 0; l <= order; ++l)
        for (int m = -l; m <= l; ++m) {
            const int am = std::abs(m);
            // tgamma(n + 1) is n!, so this is sqrt(2 * (l - |m|)! / (l + |m|)!), with the 2
            // dropped for m = 0. For l = 1, |m| = 1 it is sqrt(2 * 1 / 2) = 1, so a source at
            // azimuth 90, elevation 0 gives exactly 1 on channel 1.
            const double norm = std::sqrt((m == 0 ? 1.0 : 2.0) * std::tgamma(l - am + 1.0) / std::tgamma(l + am + 1.0));
            // Negative m takes the sine of the positive |m|, which makes channel 1 positive for
            // positive azimuths.
            const double angular = m > 0 ? std::cos(m * az) : m < 0 ? std::sin(am * az) : 1.0;
            y.push_back(norm * std::assoc_legendre(static_cast<unsigned>(l), static_cast<unsigned>(am), sinEl) *
                        angular);
        }
    return y;
}

// The same seed gives the same signal on each call. The channels are drawn one after another from
// a single generator, so they differ from each other.
Channels Noise(int channels, int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    Channels x(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(n)));
    for (auto& channel : x)
        for (float& s : channel) s = dist(rng);
    return x;
}

// The stem directions of an encoder dump agree to float rounding (a room node keeps them in radians).
void ExpectSameDirections(const std::string& dump, const std::string& expected) {
    // Collects the two numbers after each arrow. Requiring both conversions skips an arrow that is
    // followed by something else, and a third number, the distance, is not compared.
    const auto directions = [](const std::string& text) {
        std::vector<float> values;
        for (size_t at = text.find(" -> "); at != std::string::npos; at = text.find(" -> ", at + 1)) {
            float azimuth = 0.0f, elevation = 0.0f;
            if (std::sscanf(text.c_str() + at, " -> %f, %f", &azimuth, &elevation) == 2) {
                values.push_back(azimuth);
                values.push_back(elevation);
            }
        }
        return values;
    };
    const std::vector<float> got = directions(dump), want = directions(expected);
    ASSERT_EQ(got.size(), want.size());
    // Two dumps without any stems would otherwise agree and prove nothing.
    ASSERT_FALSE(want.empty());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-4) << i;
}

class Encoder : public HostTest {
protected:
    // The -1 after the type asks for an automatic handle, so repeated calls give separate codecs.
    // The last -1 is the host format, which an encoder does not keep.
    CodecHandle Create(int stems, int channels) {
        const CodecHandle handle = orbelane_->CreateCodec(1, -1, 0, 0);
        EXPECT_EQ(orbelane_->SetCodecIO(handle, stems, channels, -1), 1);
        return handle;
    }

    // Runs x through the codec in blocks of `block` samples; the output starts filled with `fill`.
    Channels Run(CodecHandle handle, const Channels& x, int channels, int block, float fill = -9.0f) {
        // The length comes from the first channel, so `x` needs at least one channel and the
        // others must be as long.
        const int n = static_cast<int>(x[0].size());
        Channels y(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(n), fill));
        for (int start = 0; start < n; start += block) {
            // The last block may be shorter: 256 samples in blocks of 100 run as 100, 100 and 56.
            const int len = std::min(block, n - start);
            std::vector<const float*> in;
            std::vector<float*> out;
            for (const auto& c : x) in.push_back(c.data() + start);
            for (auto& c : y) out.push_back(c.data() + start);
            EXPECT_TRUE(orbelane_->ProcessCodec(handle, in.data(), out.data(), len, 1.0f, nullptr));
        }
        return y;
    }

    std::string Dump(CodecHandle handle) {
        return CaptureDebugText([&] { orbelane_->DumpCodec(handle); });
    }
};

TEST_F(Encoder, OneSourceMatchesTheClosedFormHarmonicsAtEveryOrder) {
    // The set includes both signs of azimuth and elevation, a point near the upper pole and the
    // lower pole itself, where only the m = 0 harmonics remain.
    const double directions[][2] = {{0, 0}, {37, 21}, {-120, -45}, {170, 80}, {90, -90}};
    const Channels x = Noise(1, 4 * kFrame, 3);
    for (int order = 1; order <= 7; ++order) {
        const int channels = (order + 1) * (order + 1);
        for (const auto& [az, el] : directions) {
            const CodecHandle handle = Create(1, channels);
            orbelane_->SetEncoderStem(handle, 0, static_cast<float>(az), static_cast<float>(el), 1.0f);
            // Blocks of 100 do not line up with frames of 64, so the codec has to carry partial
            // frames from one call to the next.
            const Channels y = Run(handle, x, channels, 100);
            const std::vector<double> expected = Sn3dHarmonics(order, az, el);
            // The first frame fades in from silence; the second is steady.
            for (int c = 0; c < channels; ++c)
                for (int k = kLatency + kFrame; k < 4 * kFrame; ++k)
                    ASSERT_NEAR(y[c][k], expected[c] * x[0][k - kLatency], 1e-5)
                        << "order " << order << " direction " << az << ", " << el << " channel " << c;
            orbelane_->DestroyCodec(handle);
        }
    }
}

TEST_F(Encoder, TheStreamIsTheSameForEveryBlockLength) {
    const Channels x = Noise(4, 4096, 8);
    const CodecHandle reference = Create(4, 16);
    const Channels whole = Run(reference, x, 16, 4096);
    // One sample, one less than a frame, a frame, one more, and a length spanning ten frames and a
    // remainder. The comparison is exact, so the block length may not change even the rounding.
    // Each length needs a new codec because a used one no longer starts from silence.
    for (int block : {1, 63, 64, 65, 643}) {
        const CodecHandle handle = Create(4, 16);
        EXPECT_EQ(Run(handle, x, 16, block), whole) << "block " << block;
    }
}

TEST_F(Encoder, FreshCodecPrimesSilenceThenFadesTheQuadIn) {
    const CodecHandle handle = orbelane_->CreateCodec(1, -1, 0, 0);
    // The first automatic handle is 2 << 24 plus the type, 1, with a counter of 0 from bit 12
    // upwards: 33554432 + 1. This holds only while no automatic handle has been drawn before in
    // this test.
    EXPECT_EQ(handle, 33554433);
    // Type 2 adds 1 and the counter, now 1, adds 1 << 12 = 4096, which makes 4097.
    EXPECT_EQ(orbelane_->CreateCodec(2, -1, 0, 0), 33554433 + 4097);
    EXPECT_EQ(orbelane_->GetCodecLatency(handle), kLatency);
    // No counts are set here: a new codec already has four inputs and four outputs.
    const Channels ones(4, std::vector<float>(3 * kFrame, 1.0f));
    const Channels y = Run(handle, ones, 4, 50);
    double w = 0.0;  // the four stems at +-30 and +-110 degrees: W sums them, Y cancels
    // The comparison is exact: the first 64 samples are pure priming, before any input can arrive.
    for (int k = 0; k < kLatency; ++k) ASSERT_EQ(y[0][k], 0.0f) << k;
    // The fade is linear over one frame and reaches full gain on its last sample: 4 * 1 / 64 =
    // 0.0625 at k = 64 and 4 * 64 / 64 = 4 at k = 127.
    for (int k = kLatency; k < kLatency + kFrame; ++k) ASSERT_NEAR(y[0][k], 4.0 * (k - kLatency + 1) / kFrame, 1e-5);
    for (int k = kLatency + kFrame; k < 3 * kFrame; ++k) {
        w = y[0][k];
        ASSERT_NEAR(y[1][k], 0.0, 1e-5);
    }
    EXPECT_NEAR(w, 4.0, 1e-5);
}

TEST_F(Encoder, SurplusOutputsAreZeroedUnlessAccumulating) {
    const int n = 3 * kFrame;
    const Channels x = Noise(1, n, 4);
    // Eight channels cannot hold order 2, which needs nine, so order 1 fills four and channels 4
    // to 7 are surplus.
    const CodecHandle handle = Create(1, 8), twin = Create(1, 8);  // order 1 into eight host channels
    const Channels cleared = Run(handle, x, 8, n);
    // The output is not needed. The run brings the twin to the same stream state as `handle`, so
    // that the later runs of both differ only in accumulation.
    Run(twin, x, 8, n);
    // Run fills the output with -9 beforehand, so a zero here was written by the codec.
    for (int c = 4; c < 8; ++c)
        for (float s : cleared[c]) ASSERT_EQ(s, 0.0f) << c;

    EXPECT_EQ(orbelane_->SetCodecAccumulate(handle, true), 1);
    const Channels added = Run(handle, x, 8, n, 1.0f);
    const Channels replaced = Run(twin, x, 8, n, 1.0f);
    // Accumulating adds the signal to the 1.0 already there, and the surplus channels keep their
    // 1.0 instead of being cleared.
    for (int c = 0; c < 8; ++c)
        for (int k = 0; k < n; ++k)
            ASSERT_FLOAT_EQ(added[c][k], 1.0f + (c < 4 ? replaced[c][k] : 0.0f)) << c << " " << k;
}

TEST_F(Encoder, RefusesBadSettingsAndBlocksWithoutChangingAnything) {
    const CodecHandle handle = Create(5, 16);
    EXPECT_EQ(orbelane_->SetCodecIO(handle, 5, 0, -1), 0);
    EXPECT_EQ(orbelane_->SetCodecIO(handle, 5, 65, -1), 0);
    EXPECT_EQ(orbelane_->SetCodecIO(handle, -1, 16, -1), 0);
    EXPECT_EQ(orbelane_->SetCodecInputs(handle, -3), 0);
    int inputs = 0, outputs = 0;
    // Starts at a value that an encoder never reports here, so the -1 below must have been written
    // by the call.
    HostFormat format = 9;
    orbelane_->GetCodecIO(handle, &inputs, &outputs, &format);
    EXPECT_EQ(inputs, 5);
    EXPECT_EQ(outputs, 16);
    EXPECT_EQ(format, -1) << "an encoder keeps no host format";

    // All inputs and outputs share this one buffer, so a refused block that wrote to any channel
    // would disturb the 3.0.
    std::vector<float> buffer(64, 3.0f);
    std::vector<const float*> in(5, buffer.data());
    std::vector<float*> out(16, buffer.data());
    EXPECT_FALSE(orbelane_->ProcessCodec(handle, in.data(), out.data(), -1, 1.0f, nullptr));
    EXPECT_FALSE(orbelane_->ProcessCodec(handle, nullptr, out.data(), 64, 1.0f, nullptr));
    EXPECT_FALSE(orbelane_->ProcessCodec(handle, in.data(), nullptr, 64, 1.0f, nullptr));
    for (float s : buffer) ASSERT_EQ(s, 3.0f);
    // An empty block is valid and succeeds, unlike one with a negative length.
    EXPECT_TRUE(orbelane_->ProcessCodec(handle, in.data(), out.data(), 0, 1.0f, nullptr));

    // Zero stems or fewer than four channels leave the node unable to run until usable counts come.
    EXPECT_EQ(orbelane_->SetCodecIO(handle, 0, 16, -1), 1);
    // The setter accepted the counts, yet the block is refused: a result of 1 means that the
    // settings were stored, not that the codec can run.
    EXPECT_FALSE(orbelane_->ProcessCodec(handle, in.data(), out.data(), 64, 1.0f, nullptr));
    EXPECT_EQ(orbelane_->SetCodecIO(handle, 5, 3, -1), 1);
    EXPECT_FALSE(orbelane_->ProcessCodec(handle, in.data(), out.data(), 64, 1.0f, nullptr));
    EXPECT_EQ(orbelane_->SetCodecIO(handle, 5, 16, -1), 1);
    EXPECT_TRUE(orbelane_->ProcessCodec(handle, in.data(), out.data(), 64, 1.0f, nullptr));
}

TEST_F(Encoder, DumpShowsTheSettingsAndStems) {
    const CodecHandle fresh = orbelane_->CreateCodec(1, 3, 5, 7);
    EXPECT_EQ(orbelane_->CreateCodec(1, 3, 5, 7), fresh) << "the same explicit fields make one codec";
    EXPECT_EQ(orbelane_->FindCodec(1, 3, 5, 7), fresh);
    const std::string dump = Dump(fresh);
    // Compares everything before the first stem line exactly, including spacing and CRLF, so any
    // change to the dump's header has to be made here too.
    EXPECT_EQ(dump.substr(0, dump.find("        Stem")),
              "Encoder     : " + std::to_string(fresh) +
                  "\r\n          Host: 3, 5, 7\r\n           I/O: 4, 4\r\n          Gain: 0.000000\r\n"
                  "      RoomType: 0\r\n   EncoderType: Encoder_Basic\r\n");
    int stemLines = 0;
    for (size_t at = dump.find("        Stem: "); at != std::string::npos; at = dump.find("        Stem: ", at + 1))
        ++stemLines;
    EXPECT_EQ(stemLines, 4);
    EXPECT_NE(dump.find("        Stem: 3 -> 0.000000, 0.000000, 1.000000\r\n"), std::string::npos) << dump;

    const CodecHandle twelve = Create(12, 4);
    orbelane_->SetEncoderStem(twelve, 2, 45.0f, 10.0f, 3.0f);
    // The new distance is stored although the direction is not: the dump below shows 45, 10 with a
    // distance of 0, neither 99 nor the earlier 3.
    orbelane_->SetEncoderStem(twelve, 2, 99.0f, 99.0f, 0.0f);  // distance 0: keeps the direction
    orbelane_->SetEncoderStem(twelve, 40, 1.0f, 1.0f, 1.0f);   // no such stem
    const std::string stems = Dump(twelve);
    EXPECT_NE(stems.find("Stem: 2 -> 45.000000, 10.000000, 0.000000\r\n"), std::string::npos) << stems;
    EXPECT_NE(stems.find("Stem: 7 -> -150.000000, 0.000000, 1.000000\r\n"), std::string::npos) << stems;
    EXPECT_EQ(stems.find("Stem: 12"), std::string::npos);

    // A handle of -1 dumps every codec.
    const std::string all = CaptureDebugText([&] { orbelane_->DumpCodec(-1); });
    // `twelve` was created after `fresh`, but its automatic handle is lower, so this tells handle
    // order from creation order.
    EXPECT_LT(all.find("Encoder     : " + std::to_string(twelve)), all.find("Encoder     : " + std::to_string(fresh)))
        << "ascending handles";
}

TEST_F(Encoder, RoomTypesSwapTheNodeAndKeepTheStems) {
    const CodecHandle handle = Create(4, 16);
    orbelane_->SetEncoderStem(handle, 1, -45.0f, 20.0f, 1.0f);
    // The reference for both later comparisons. Stem 1 has been moved first, so a swap that merely
    // restored the default directions would be noticed.
    const std::string point = Dump(handle);
    EXPECT_EQ(orbelane_->GetCodecLatency(handle), kLatency);

    orbelane_->SetEncoderRoomType(handle, 2);
    const std::string medium = Dump(handle);
    EXPECT_NE(medium.find("RoomType: 2\r\n   EncoderType: Encoder_Room"), std::string::npos) << medium;
    ExpectSameDirections(medium, point);
    const int roomLatency = orbelane_->GetCodecLatency(handle);
    EXPECT_GT(roomLatency, kLatency);

    orbelane_->SetEncoderRoomType(handle, 3);  // the same node with the large room
    EXPECT_NE(Dump(handle).find("RoomType: 3\r\n   EncoderType: Encoder_Room"), std::string::npos);
    const Channels x = Noise(4, 16384, 5);  // long enough for the sound to cross the large room
    const Channels y = Run(handle, x, 16, 512);
    double energy = 0.0;
    for (const auto& channel : y)
        for (float s : channel) energy += static_cast<double>(s) * s;
    EXPECT_GT(energy, 0.0);

    // Returning to type 0 brings back the basic node and its shorter delay, and the directions
    // must have survived the swaps in both directions.
    orbelane_->SetEncoderRoomType(handle, 0);
    const std::string back = Dump(handle);
    EXPECT_NE(back.find("RoomType: 0\r\n   EncoderType: Encoder_Basic"), std::string::npos) << back;
    ExpectSameDirections(back, point);
    EXPECT_EQ(orbelane_->GetCodecLatency(handle), kLatency);
}

TEST_F(Encoder, GainRampsFromTheHostState) {
    const CodecHandle handle = Create(1, 4);
    const Channels ones(1, std::vector<float>(4 * kFrame, 1.0f));
    Channels y(4, std::vector<float>(4 * kFrame));
    // Run passes no gain state, so this test builds the pointer arrays itself and makes the whole
    // signal one block.
    const float* in[1] = {ones[0].data()};
    float* out[4] = {y[0].data(), y[1].data(), y[2].data(), y[3].data()};
    // Holds the gain reached so far, which the call reads and updates. Starting at 0 with a target
    // of 1 gives an upward ramp, and 256 samples are too few to finish it.
    float state = 0.0f;
    ASSERT_TRUE(orbelane_->ProcessCodec(handle, in, out, 4 * kFrame, 1.0f, &state));
    EXPECT_GT(state, 0.0f);
    EXPECT_LT(state, 1.0f);
    // Sample k of the steady part carries the ramp's gain at k, which only grows towards 1.
    for (int k = kLatency + kFrame + 1; k < 4 * kFrame; ++k) ASSERT_GE(y[0][k], y[0][k - 1]) << k;
    // Channel 0 has harmonic 1 in every direction and the input is all ones, so the output is the
    // gain itself.
    EXPECT_LT(y[0][4 * kFrame - 1], 1.0f);
}

TEST_F(Encoder, NodesFromTheFactoryAreTheHostsToDelete) {
    ambisonics::Encoder* encoder = orbelane_->CreateEncoderNode(EncoderKind::Basic);
    ASSERT_NE(encoder, nullptr);
    ambisonics::Node* node = encoder;
    EXPECT_EQ(dynamic_cast<ambisonics::Encoder*>(node), encoder);
    EXPECT_EQ(dynamic_cast<ambisonics::Room*>(node), nullptr);
    EXPECT_EQ(dynamic_cast<ambisonics::SpreadSource*>(node), nullptr);
    EXPECT_EQ(dynamic_cast<ambisonics::Decoder*>(node), nullptr);

    encoder->SetLayout(4);
    encoder->SetOrder(1);
    encoder->Reset();
    EXPECT_EQ(encoder->GetLatency(), kLatency);
    EXPECT_FLOAT_EQ(encoder->GetAzimuth(2), 110.0f);
    // Only stems 0 to 3 exist. Reading a stem that does not exist answers azimuth 0 and distance 1
    // rather than the values passed here.
    encoder->SetDirection(5, 10.0f, 10.0f, 2.0f);  // four stems: ignored
    EXPECT_EQ(encoder->GetAzimuth(5), 0.0f);
    EXPECT_EQ(encoder->GetDistance(5), 1.0f);
    // Azimuth wraps, 190 - 360 = -170, while elevation stops at the pole, 95 to 90, without
    // turning the azimuth round.
    encoder->SetDirection(1, 190.0f, 95.0f, 2.0f);
    EXPECT_FLOAT_EQ(encoder->GetAzimuth(1), -170.0f);
    EXPECT_FLOAT_EQ(encoder->GetElevation(1), 90.0f);
    EXPECT_EQ(encoder->GetDistance(1), 2.0f);
    EXPECT_EQ(encoder->GetDistance(0), 1.0f);
    delete node;  // through the base interface

    ambisonics::Decoder* decoder = orbelane_->CreateDecoderNode(DecoderKind::Basic);
    auto* maxrE = dynamic_cast<ambisonics::DecoderMaxrE*>(decoder);
    ASSERT_NE(maxrE, nullptr) << "a mixin is reached from the node pointer";
    EXPECT_EQ(dynamic_cast<ambisonics::Decoder*>(maxrE), decoder) << "and the node from the mixin";
    // Deleting through a mixin pointer requires a virtual destructor there. It destroys the whole
    // decoder, so `decoder` must not be used or deleted afterwards.
    delete maxrE;  // through the mixin
    ambisonics::CodecMap* map = orbelane_->GetCodecMap();
    const NodeKey key = 1 | (2u << 3) | (7u << 8);
    // The map keeps this node under its key, so the test must not delete it; Remove gives the key
    // up.
    ambisonics::Node* stored = map->GetOrCreate(key);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(map->GetOrCreate(key), stored);
    EXPECT_EQ(map->Find(key), stored);
    EXPECT_NE(dynamic_cast<ambisonics::Encoder*>(stored), nullptr);
    EXPECT_TRUE(map->IsFree(key | (1u << 30))) << "the unused top bits still name another key";
    map->Remove(key);
    EXPECT_TRUE(map->IsFree(key));
    // Puts an entry back so that Clear has something to remove.
    map->GetOrCreate(key);
    map->Clear();
    EXPECT_TRUE(map->IsFree(key));
}

TEST_F(Encoder, AutomaticHandlesSkipOnesThatAreTaken) {
    // The counter's 4096th value carries into host A and would name this explicit codec.
    const CodecHandle first = Create(1, 4);  // automatic, counter 0
    const CodecHandle taken = orbelane_->CreateCodec(1, 3, 0, 0);
    // The counter sits at bit 12 and 4096 << 12 is 1 << 24, exactly one step of host A. Counter
    // 4096 under host A 2 is therefore the same handle as host A 3 with zeros.
    ASSERT_EQ(taken, orbelane_->MakeHandle(1, 2, 4096, 0));
    // Unusual counts mark the explicit codec, so a later automatic creation that reset or replaced
    // it would show.
    EXPECT_EQ(orbelane_->SetCodecIO(taken, 2, 9, -1), 1);
    // `first` used counter 0 and these 4095 calls use 1 to 4095, so the next draw lands on 4096,
    // the taken handle, and has to move on to 4097.
    for (int i = 1; i < 4096; ++i) orbelane_->CreateCodec(0, -1, 0, 0);  // advance the counter, register nothing
    const CodecHandle drawn = orbelane_->CreateCodec(1, -1, 0, 0);
    EXPECT_NE(drawn, taken);
    EXPECT_EQ(drawn, orbelane_->MakeHandle(1, 2, 4097, 0));
    // The carry shows in the fields as well: counter 4097 reads back as host A 3 and host B 1.
    EXPECT_NE(orbelane_->FindCodec(1, 3, 1, 0), -1);
    int inputs = 0, outputs = 0;
    orbelane_->GetCodecIO(taken, &inputs, &outputs, nullptr);
    EXPECT_EQ(inputs, 2) << "the explicit codec is untouched";
    EXPECT_EQ(outputs, 9);
    EXPECT_NE(first, drawn);
}

// A stem count past the 64 that a bus can carry is refused like any other bad count, so no typo makes a dump
// (written under the registry lock) or a buffer scale with it.
TEST_F(Encoder, RefusesMoreThanSixtyFourStemsAndDumpsAtMostThat) {
    const CodecHandle handle = Create(5, 16);
    for (int stems : {65, 1000, 2046425593}) {
        EXPECT_EQ(orbelane_->SetCodecIO(handle, stems, 16, -1), 0) << stems;
        EXPECT_EQ(orbelane_->SetCodecInputs(handle, stems), 0) << stems;
        // The direct variant's result is not looked at, so the read-back after the loop is what
        // shows that it refused the count too.
        orbelane_->SetCodecIODirect(handle, stems, 16, -1);
    }
    int inputs = 0, outputs = 0;
    orbelane_->GetCodecIO(handle, &inputs, &outputs, nullptr);
    EXPECT_EQ(inputs, 5);
    EXPECT_EQ(outputs, 16);

    // 64 itself is still accepted, which fixes the limit between 64 and 65.
    EXPECT_EQ(orbelane_->SetCodecIO(handle, 64, 16, -1), 1);
    const std::string dump = Dump(handle);
    int stemLines = 0;
    for (size_t at = dump.find("        Stem: "); at != std::string::npos; at = dump.find("        Stem: ", at + 1))
        ++stemLines;
    EXPECT_EQ(stemLines, 64);
}

}  // namespace

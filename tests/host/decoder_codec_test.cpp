// The decoder codec through the module's slots: configuration, the host channel maps, stems, latency and
// the locks between configuring and the slots that take none.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "decoder_signals.h"
#include "library.h"
#include "support/debug_text.h"

namespace {

// The codec type as the plain integer that the module's slots take.
constexpr int kDecoder = static_cast<int>(CodecType::Decoder);

// The delay in samples of a loudspeaker decode. Loudest skips this many samples so that the start
// of the output does not sway its choice. The latency test spells out 1664 itself, so the two must
// change together.
constexpr int kLatency = 1664;

Bus PlaneWave(int order, double azimuth, double elevation, int frames) {
    return NoisePlaneWave(order, azimuth, elevation, frames, 9);
}

// The comparison is strict, so the lowest channel wins on equal energies and a silent bus answers
// 0. The bus must be longer than kLatency, or nothing is left to compare.
int Loudest(const Bus& b) {
    int best = 0;
    for (int c = 1; c < static_cast<int>(b.channels.size()); ++c)
        if (Energy(b.channels[c], kLatency) > Energy(b.channels[best], kLatency)) best = c;
    return best;
}

class DecoderCodecTest : public HostTest {
protected:
    CodecHandle Create() { return orbelane_->CreateCodec(kDecoder, -1, 0, 0); }
    // Decodes the whole signal as one block at unit gain. The output starts at `fill`, so a caller
    // can tell a channel that was written or cleared from one left alone. The check inside is an
    // EXPECT because a fatal gtest assertion cannot be used in a function that returns a value.
    Bus Decode(CodecHandle h, const Bus& in, int hostChannels, int frames, float fill = 0.0f) {
        Bus out(hostChannels, frames, fill);
        EXPECT_TRUE(
            orbelane_->ProcessCodec(h, in.ConstPointers().data(), out.Pointers().data(), frames, 1.0f, nullptr));
        return out;
    }
};

TEST_F(DecoderCodecTest, RefusedConfigurationsAnswerZeroAndChangeNothing) {
    const CodecHandle h = Create();
    Bus in(16, 256), out(5, 256);
    EXPECT_FALSE(orbelane_->ProcessCodec(h, in.ConstPointers().data(), out.Pointers().data(), 256, 1.0f, nullptr))
        << "a decoder that was never configured processes nothing";
    // Each pair sets one bad count beside a usable one, so a bound missing on either side would
    // show. 65 is the first count above 64. Naming std::pair once lets the other entries be plain
    // braces.
    for (auto [inputs, outputs] : {std::pair{0, 5}, {65, 5}, {16, 0}, {16, 65}, {-1, 2}}) {
        EXPECT_EQ(orbelane_->ConfigureDecoder(h, inputs, outputs, 1), 0) << inputs << " -> " << outputs;
    }
    // A refused configuration must not leave the codec half set up, so this block fails just as it
    // did before the loop.
    EXPECT_FALSE(orbelane_->ProcessCodec(h, in.ConstPointers().data(), out.Pointers().data(), 256, 1.0f, nullptr));
    EXPECT_EQ(orbelane_->ConfigureDecoder(h, 16, 5, 1), 1);
    EXPECT_TRUE(orbelane_->ProcessCodec(h, in.ConstPointers().data(), out.Pointers().data(), 256, 1.0f, nullptr));
    EXPECT_EQ(orbelane_->ConfigureDecoder(CodecHandle{12345}, 16, 5, 1), 0) << "no such codec";

    // A working 16 to 5 setup is now in place and refused counts must leave it standing. The
    // read-back below starts from zeros, so 16 and 5 can only come from the codec.
    EXPECT_EQ(orbelane_->SetCodecIO(h, -1, 5, 1), 0);
    EXPECT_EQ(orbelane_->SetCodecIO(h, 16, 65, 1), 0);
    int inputs = 0, outputs = 0;
    HostFormat format = 0;
    orbelane_->GetCodecIO(h, &inputs, &outputs, &format);
    EXPECT_EQ(inputs, 16);
    EXPECT_EQ(outputs, 5);
    EXPECT_EQ(orbelane_->SetCodecIO(h, 16, 6, 1), 1);
}

TEST_F(DecoderCodecTest, HostChannelMapsPutEachSourceOnItsChannel) {
    struct Case {
        int outputs;
        HostFormat format;
        // Exceeds `outputs` where the map leaves a gap: format 2 spreads five stems over host
        // channels 0 to 5.
        int hostChannels;
        double azimuth;
        int channel;
    };
    const Case cases[] = {
        // Format 2: stems 0, 1, 2 -> host 0, 1, 2 and stems 3, 4 (the rear pair) -> host 4, 5.
        {5, 2, 6, 30.0, 0},
        {5, 2, 6, -30.0, 1},
        {5, 2, 6, 0.0, 2},
        {5, 2, 6, 135.0, 4},
        {5, 2, 6, -135.0, 5},
        // Format 4: stems 1 and 2 swap places.
        {5, 4, 5, -30.0, 2},
        {5, 4, 5, 0.0, 1},
        {5, 33, 5, 135.0, 3},
        // Three outputs folded from eight: format 26 puts the centre on host 2, format 31 on host 1.
        {3, 26, 3, 0.0, 2},
        {3, 26, 3, 60.0, 0},
        {3, 26, 3, -60.0, 1},
        {3, 31, 3, 0.0, 1},
        {3, 31, 3, 60.0, 0},
        // Stereo folded from six.
        {2, 1, 2, 90.0, 0},
        {2, 1, 2, -90.0, 1},
    };
    // Leaves 8192 - 1664 = 6528 samples for the energy comparison.
    const int frames = 8192;
    for (const Case& c : cases) {
        const CodecHandle h = Create();
        ASSERT_EQ(orbelane_->ConfigureDecoder(h, 16, c.outputs, c.format), 1);
        // An order 3 wave has (3 + 1)^2 = 16 channels, which matches the 16 configured inputs.
        Bus out = Decode(h, PlaneWave(3, c.azimuth, 0.0, frames), c.hostChannels, frames, 0.5f);
        if (c.format == 2) {
            for (float v : out.channels[3]) ASSERT_EQ(v, 0.5f) << "host channel 3 is never written";
            // Left at 0.5, this channel would win the comparison: its energy is 6528 * 0.25 =
            // 1632, while the source noise, spread evenly over -0.5 to 0.5, has only about 6528 /
            // 12 = 544 at unit gain.
            std::fill(out.channels[3].begin(), out.channels[3].end(), 0.0f);
        }
        EXPECT_EQ(Loudest(out), c.channel) << c.outputs << " outputs, format " << c.format << ", source " << c.azimuth;
        orbelane_->DestroyCodec(h);
    }
}

TEST_F(DecoderCodecTest, DumpShowsTheNodeTheLayoutAndTheStemRule) {
    const CodecHandle h = Create();
    const auto dump = [&] { return CaptureDebugText([&] { orbelane_->DumpCodec(h); }); };
    // Matching the line together with its CRLF keeps a longer line that merely starts with the
    // same text from counting.
    const auto has = [](const std::string& text, const std::string& line) {
        return text.find(line + "\r\n") != std::string::npos;
    };
    const std::string fresh = dump();
    EXPECT_TRUE(has(fresh, "        Type: Spectral")) << fresh;
    EXPECT_EQ(fresh.find("Stem:"), std::string::npos) << "an unconfigured node has no loudspeakers";

    // The layout each output count and format means: the height pair of 4103 and 4105, none in 7 and 9.
    const struct {
        int outputs;
        HostFormat format;
        std::string line;
    } layouts[] = {{7, 22, "Stem: 5 -> 90.000000, 60.000000"},  {7, 50, "Stem: 6 -> -90.000000, 60.000000"},
                   {7, 21, "Stem: 5 -> 135.000000, 0.000000"},  {9, 6, "Stem: 7 -> 90.000000, 60.000000"},
                   {9, 25, "Stem: 8 -> -90.000000, 60.000000"}, {9, 52, "Stem: 7 -> 90.000000, 60.000000"},
                   {9, 37, "Stem: 7 -> 110.000000, 45.000000"}};
    for (const auto& l : layouts) {
        // One handle goes through all the layouts, so each configuration must replace the
        // directions of the one before: stem 5 moves from 90, 60 under format 22 to 135, 0 under
        // format 21.
        ASSERT_EQ(orbelane_->ConfigureDecoder(h, 16, l.outputs, l.format), 1);
        EXPECT_TRUE(has(dump(), "        " + l.line)) << l.outputs << " outputs, format " << l.format;
    }

    // Stem elevations: exactly +-90 stay, the rest is held within +-45.
    ASSERT_EQ(orbelane_->ConfigureDecoder(h, 16, 5, 1), 1);
    const float asked[] = {89.9f, -60.0f, 30.0f, 90.0f, -90.0f};
    // Azimuths in steps of 10 tell the stems apart in the dump. The 89.9 shows that only the exact
    // pole escapes the limit: it becomes 45, while 90 stays.
    for (int s = 0; s < 5; ++s) orbelane_->SetDecoderStem(h, s, s, 10.0f * s, asked[s]);
    const std::string stems = dump();
    for (const char* line :
         {"Stem: 0 -> 0.000000, 45.000000", "Stem: 1 -> 10.000000, -45.000000", "Stem: 2 -> 20.000000, 30.000000",
          "Stem: 3 -> 30.000000, 90.000000", "Stem: 4 -> 40.000000, -90.000000"})
        EXPECT_TRUE(has(stems, std::string("        ") + line)) << line << "\n" << stems;
    ASSERT_EQ(orbelane_->ConfigureDecoder(h, 16, 5, 3), 1);
    EXPECT_TRUE(has(dump(), "        Stem: 2 -> 20.000000, 30.000000")) << "another loudspeaker format keeps the node";

    ASSERT_EQ(orbelane_->ConfigureDecoder(h, 4, 2, 29), 1);
    orbelane_->SetCodecRotation(h, 20.0f, 0.0f, 0.0f);
    // The slot answers 0 for an accepted loudspeaker stem too, so the result alone proves nothing.
    // The dump below shows that the request was dropped.
    EXPECT_EQ(orbelane_->SetDecoderStem(h, 0, 1, 77.0f, 0.0f), 0);
    const std::string binaural = dump();
    EXPECT_TRUE(has(binaural, "        Type: Binaural")) << binaural;
    EXPECT_TRUE(has(binaural, "         Yaw: 20.000000")) << binaural;
    EXPECT_TRUE(has(binaural, "        Stem: 0 -> 30.000000, 0.000000")) << "the ears ignore stems";
    EXPECT_TRUE(has(binaural, "        Stem: 1 -> -30.000000, 0.000000"));
}

TEST_F(DecoderCodecTest, HeadphonesOnMoreHostChannelsClearTheRest) {
    const CodecHandle h = Create();
    ASSERT_EQ(orbelane_->ConfigureDecoder(h, 4, 6, 29), 1);
    const int frames = 4096;
    // Six outputs are configured, but the two ears fill only host channels 0 and 1. Without
    // accumulation the other four must be overwritten, so none of the 0.5 may remain.
    Bus out = Decode(h, PlaneWave(1, 90.0, 0.0, frames), 6, frames, 0.5f);
    EXPECT_GT(Energy(out.channels[0]), 0.0);
    EXPECT_GT(Energy(out.channels[1]), 0.0);
    for (int c = 2; c < 6; ++c)
        for (float v : out.channels[c]) ASSERT_EQ(v, 0.0f) << "host channel " << c;
    orbelane_->SetCodecAccumulate(h, true);
    out = Decode(h, PlaneWave(1, 90.0, 0.0, frames), 6, frames, 0.5f);
    for (int c = 2; c < 6; ++c)
        for (float v : out.channels[c]) ASSERT_EQ(v, 0.5f) << "accumulating: host channel " << c << " is kept";
}

TEST_F(DecoderCodecTest, ReportedLatencyIsWhatAnImpulseMeasures) {
    const CodecHandle h = Create();
    ASSERT_EQ(orbelane_->ConfigureDecoder(h, 4, 1, 1), 1);
    Bus in(4, 4096);
    // The impulse goes into channel 0, the omnidirectional one, at sample 10. The peak is then due
    // at 10 + 1664 = 1674, well inside the 4096 samples.
    in.channels[0][10] = 1.0f;
    const Bus out = Decode(h, in, 1, 4096);
    int peak = 0;
    for (int i = 0; i < 4096; ++i)
        if (std::abs(out.channels[0][i]) > std::abs(out.channels[0][peak])) peak = i;
    EXPECT_EQ(orbelane_->GetCodecLatency(h), 1664);
    EXPECT_EQ(peak - 10, orbelane_->GetCodecLatency(h));
}

TEST_F(DecoderCodecTest, StemsRouteAndPointOrAreIgnored) {
    const int frames = 8192;
    const CodecHandle h = Create();
    ASSERT_EQ(orbelane_->ConfigureDecoder(h, 16, 5, 1), 1);  // layout 4101, no fixed map
    // Route stem 0 to host channel 4 and point it where the source is.
    EXPECT_EQ(orbelane_->SetDecoderStem(h, 0, 4, -70.0f, 0.0f), 0);
    const Bus out = Decode(h, PlaneWave(3, -70.0, 0.0, frames), 5, frames);
    EXPECT_EQ(Loudest(out), 4);
    // Stems beyond the loudspeakers, non-finite angles and host channels beyond the outputs are harmless.
    orbelane_->SetDecoderStem(h, 7, 1, 0.0f, 0.0f);
    orbelane_->SetDecoderStem(h, 1, 1, NAN, 0.0f);
    // The host passes only five output buffers, so a stem routed to channel 1000 has nowhere it
    // may write.
    orbelane_->SetDecoderStem(h, 2, 1000, 10.0f, NAN);
    const Bus again = Decode(h, PlaneWave(3, 10.0, 0.0, frames), 5, frames);
    for (const auto& c : again.channels)
        for (float v : c) ASSERT_TRUE(std::isfinite(v));
}

TEST_F(DecoderCodecTest, StemsOnOneDirectionStayFinite) {
    const int frames = 4096;
    for (int outputs : {5, 9, 12}) {
        const CodecHandle h = Create();
        ASSERT_EQ(orbelane_->ConfigureDecoder(h, 16, outputs, 1), 1);
        // Loudspeakers in one direction have identical harmonic vectors, and a matrix built from
        // them has rank one. Inverting it without a guard would give infinities or NaN.
        for (int s = 0; s < outputs; ++s) orbelane_->SetDecoderStem(h, s, s, 40.0f, 10.0f);
        const Bus out = Decode(h, PlaneWave(3, 40.0, 10.0, frames), outputs, frames);
        for (const auto& c : out.channels)
            for (float v : c) ASSERT_TRUE(std::isfinite(v)) << outputs;
        // An elevation of exactly 90 is not limited to 45, so the stems reach the true pole, where
        // azimuth no longer matters.
        for (int s = 0; s < outputs; ++s) orbelane_->SetDecoderStem(h, s, s, 0.0f, 90.0f);  // all on the top pole
        const Bus top = Decode(h, PlaneWave(3, 0.0, 90.0, frames), outputs, frames);
        for (const auto& c : top.channels)
            for (float v : c) ASSERT_TRUE(std::isfinite(v)) << outputs;
        orbelane_->DestroyCodec(h);
    }
}

TEST_F(DecoderCodecTest, ReconfiguringWhileOtherThreadsRotateAndReadLatencyAndCounts) {
    const CodecHandle h = Create();
    // This must come before the reader starts: the reader accepts only 4 or 9 inputs, and this
    // call makes 4 the first count it can see.
    ASSERT_EQ(orbelane_->ConfigureDecoder(h, 4, 2, 1), 1);
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            orbelane_->SetCodecRotation(h, 10.0f, 0.0f, 0.0f);
            (void)orbelane_->GetCodecLatency(h);
            int inputs = 0, outputs = 0;
            HostFormat format = 0;
            orbelane_->GetCodecIO(h, &inputs, &outputs, &format);
            // A read that falls within a reconfiguration must still give the count from before or
            // after it.
            EXPECT_TRUE(inputs == 4 || inputs == 9) << inputs;
        }
    });
    for (int i = 0; i < 20; ++i) {
        // These checks must not return on failure: leaving the test with the thread still joinable
        // would end the program through std::terminate.
        EXPECT_EQ(orbelane_->ConfigureDecoder(h, 4, 2, i % 2 ? 29 : 1), 1);  // binaural and back: a new node
        EXPECT_EQ(orbelane_->ConfigureDecoder(h, 9, 5, 4), 1);
    }
    stop = true;
    reader.join();
}

}  // namespace

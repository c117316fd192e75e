// A host in miniature. It loads the library given as the first argument and plays eight seconds of a scene
// in the medium simulated room: a bright tone circles the listener 2 m away, once, while it rises and falls,
// and a quiet low hum stands behind to the right. The third-order bus (ACN/SN3D) goes to headphones, for a
// listener who turns round once the other way, to a 5.0 loudspeaker layout and to both meters. Into the
// folder given as the second argument it writes scene_order3.wav, scene_headphones.wav,
// scene_loudspeakers.wav and the last power map as power_map.ppm.
//
// It checks what it hears and exits non-zero when the library misbehaves: a refused call, a silent or
// non-finite output, a meter that looks away from the tone, an ear that is not the louder one on the tone's
// side of the turning head, or loudspeakers of which mostly not the one nearest the tone is the loudest.
// The hum lies below the direction-of-arrival meter's range (500 Hz to 5 kHz) and well below the tone.

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "example_scene.h"
#include "library_loader.h"
#include "orbelane/Orbelane.h"

namespace {

constexpr int kSampleRate = 48000;
constexpr int kSeconds = 8;
constexpr int kBlockFrames = 512;
constexpr int kChannels = 16;  // third order
constexpr int kStems = 2;
constexpr int kMediumRoom = 2;             // 9.1 x 8 x 3 m
constexpr float kHalfWayToTheWall = 0.5f;  // a room's stem distance: 1 is half the smaller side away
constexpr HostFormat kHeadphones = 29;
constexpr int kEars = 2;
constexpr HostFormat kFivePointZero = 27;  // layout 4101: L, R, C, Ls, Rs in host order
constexpr int kSpeakers = 5;
constexpr Direction kSpeakerDirections[kSpeakers] = {{30, 0}, {-30, 0}, {0, 0}, {135, 0}, {-135, 0}};
constexpr Direction kHum = {-120, 0};
constexpr int kMeterReportBlocks = kSampleRate / kBlockFrames;  // about once a second

// Where the circling tone is at t seconds: one turn in kSeconds, rising to 30 degrees and falling to -30.
Direction Circling(double t) {
    const double turns = t / kSeconds;
    return {static_cast<float>(std::remainder(360.0 * turns, 360.0)),
            static_cast<float>(30.0 * std::sin(2.0 * std::numbers::pi * turns))};
}

// The listener turns round once on the spot, to the right, against the tone: to the ears the tone goes round
// twice.
float HeadYaw(double t) {
    return static_cast<float>(std::remainder(-360.0 * t / kSeconds, 360.0));
}

// Harmonics of hz below topHz; harmonic k has 1/sqrt(k) of the first one's amplitude.
float Tone(double hz, double topHz, double t) {
    float s = 0.0f;
    for (int k = 1; k * hz < topHz; ++k)
        s += static_cast<float>(std::sin(2.0 * std::numbers::pi * k * hz * t) / std::sqrt(k));
    return s;
}

int Fail(const std::string& why) {
    std::fprintf(stderr, "example_host: %s\n", why.c_str());
    return 1;
}

CodecHandle Create(OrbelaneInterface* orbelane, CodecType type) {
    return orbelane->CreateCodec(static_cast<int>(type), -1, 0, 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Fail("usage: example_host <library> <output folder>");
    void* library = OpenLibrary(argv[1]);
    if (!library) return Fail(LoadError());
    const auto get = reinterpret_cast<GetOrbelaneInterfaceProc>(LibrarySymbol(library, "GetOrbelaneInterface"));
    if (!get) return Fail("no GetOrbelaneInterface");
    OrbelaneInterface* orbelane = get();
    const std::string folder = argv[2];

    // Set-up: every call here may allocate and design; none of it belongs on an audio thread.
    const CodecHandle encoder = Create(orbelane, CodecType::Encoder);
    const CodecHandle headphones = Create(orbelane, CodecType::Decoder);
    const CodecHandle speakers = Create(orbelane, CodecType::Decoder);
    const CodecHandle powerMap = Create(orbelane, CodecType::PowerMapMeter);
    const CodecHandle doa = Create(orbelane, CodecType::DOAMeter);
    if (orbelane->SetCodecIO(encoder, kStems, kChannels, -1) != 1) return Fail("the encoder refused its stems");
    orbelane->SetEncoderRoomType(encoder, kMediumRoom);
    orbelane->SetEncoderStem(encoder, 1, kHum.azimuth, kHum.elevation, kHalfWayToTheWall);
    if (orbelane->ConfigureDecoder(headphones, kChannels, kEars, kHeadphones) != 1 ||
        orbelane->ConfigureDecoder(speakers, kChannels, kSpeakers, kFivePointZero) != 1)
        return Fail("a decoder refused its configuration");
    // After ConfigureDecoder: a change to or from headphones gives the codec a new decoder at 48 kHz.
    for (const CodecHandle codec : {encoder, headphones, speakers}) orbelane->SetCodecSampleRate(codec, kSampleRate);
    if (orbelane->SetCodecIO(powerMap, kChannels, kChannels, -1) != 1 ||
        orbelane->SetCodecIO(doa, kChannels, kChannels, -1) != 1)
        return Fail("a meter refused a third-order bus");
    const int busLatency = orbelane->GetCodecLatency(encoder);
    std::printf(
        "latency in samples: encoder in the room %d, headphones %d, loudspeakers %d, power map %d, "
        "direction of arrival %d\n",
        busLatency, orbelane->GetCodecLatency(headphones), orbelane->GetCodecLatency(speakers),
        orbelane->GetCodecLatency(powerMap), orbelane->GetCodecLatency(doa));

    PlanarBlock stems(kStems, kBlockFrames), bus(kChannels, kBlockFrames);
    PlanarBlock ears(kEars, kBlockFrames), feeds(kSpeakers, kBlockFrames);
    WavFile busFile(folder + "/scene_order3.wav", kChannels, kSampleRate);
    WavFile earsFile(folder + "/scene_headphones.wav", kEars, kSampleRate);
    WavFile feedsFile(folder + "/scene_loudspeakers.wav", kSpeakers, kSampleRate);
    if (!busFile || !earsFile || !feedsFile) return Fail("cannot write into " + folder);

    SceneChecks checks;
    PowerMapReadout map{};
    const long total = static_cast<long>(kSeconds) * kSampleRate;
    for (long start = 0; start < total; start += kBlockFrames) {
        const double t = static_cast<double>(start) / kSampleRate;
        const Direction tone = Circling(t);
        orbelane->SetEncoderStem(encoder, 0, tone.azimuth, tone.elevation, kHalfWayToTheWall);
        orbelane->SetCodecRotation(headphones, HeadYaw(t), 0.0f, 0.0f);
        for (int k = 0; k < kBlockFrames; ++k) {
            const double tk = static_cast<double>(start + k) / kSampleRate;
            stems[0][k] = 0.1f * Tone(165.0, 5000.0, tk) * static_cast<float>(0.7 + 0.3 * std::sin(6.0 * tk));
            stems[1][k] = 0.02f * Tone(55.0, 450.0, tk);
        }

        // The audio path: these calls allocate nothing once each codec has seen this block length.
        bool ok = orbelane->ProcessCodec(encoder, stems.In(), bus.Out(), kBlockFrames, 1.0f, nullptr);
        ok = ok && orbelane->ProcessCodec(headphones, bus.In(), ears.Out(), kBlockFrames, 1.0f, nullptr);
        ok = ok && orbelane->ProcessCodec(speakers, bus.In(), feeds.Out(), kBlockFrames, 1.0f, nullptr);
        ok = ok && orbelane->ProcessCodec(powerMap, bus.In(), nullptr, kBlockFrames, 1.0f, nullptr);
        ok = ok && orbelane->ProcessCodec(doa, bus.In(), nullptr, kBlockFrames, 1.0f, nullptr);
        if (!ok) return Fail("a block was refused at " + std::to_string(t) + " s");
        busFile.Write(bus);
        earsFile.Write(ears);
        feedsFile.Write(feeds);

        // What the outputs hold left the encoder one decoder latency ago, and entered it before that.
        const double heard = t - static_cast<double>(busLatency + orbelane->GetCodecLatency(headphones)) / kSampleRate;
        if (heard > 0.5) {
            const Direction then = Circling(heard);
            checks.Ears(ears, Direction{then.azimuth - HeadYaw(heard), then.elevation});
            checks.Loudspeakers(feeds, then, kSpeakerDirections);
        }
        checks.Outputs(bus), checks.Outputs(ears), checks.Outputs(feeds);

        const bool mapReady = orbelane->ReadPowerMap(powerMap, &map) == 1;
        DOAReadout arrival{};
        if (mapReady && start / kBlockFrames % kMeterReportBlocks == kMeterReportBlocks - 1 &&
            orbelane->ReadDOA(doa, &arrival) == 1) {
            const Direction seen = MapPeak(map), found = StrongestArrival(arrival);
            std::printf("%4.1f s  tone (%6.1f, %5.1f)  power map (%6.1f, %5.1f)  arrival (%6.1f, %5.1f)\n", t,
                        tone.azimuth, tone.elevation, seen.azimuth, seen.elevation, found.azimuth, found.elevation);
            checks.Meters(tone, seen, found);
        }
    }
    const bool pictured = map.pointCount > 0 && WritePicture(folder + "/power_map.ppm", map);
    for (const CodecHandle codec : {encoder, headphones, speakers, powerMap, doa}) orbelane->DestroyCodec(codec);
    CloseLibrary(library);

    if (!busFile.Close() || !earsFile.Close() || !feedsFile.Close()) return Fail("a WAV file was cut short");
    if (!pictured) return Fail("the power map never reported, or power_map.ppm could not be written");
    const std::string verdict = checks.Verdict();
    std::printf("%s\n", verdict.c_str());
    if (!checks.Passed()) return Fail("the scene does not sound as it should");
    std::printf(
        "wrote %s: scene_order3.wav (%d channels), scene_headphones.wav, scene_loudspeakers.wav (%s), "
        "power_map.ppm (%d x %d)\n",
        folder.c_str(), kChannels, "L R C Ls Rs", map.width, map.pointCount / map.width);
    return 0;
}

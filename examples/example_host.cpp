// A host in miniature: loads the library given as the first argument, encodes a source that circles the
// listener while it rises and falls, and writes the third-order ambisonic result (ACN/SN3D) as a 16-channel
// WAV file into the folder given as the second argument. Exits non-zero when anything fails or the result is
// silent or not finite.

#include <dlfcn.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "orbelane/Orbelane.h"

namespace {

constexpr int kSampleRate = 48000;
constexpr int kSeconds = 8;
constexpr int kBlockFrames = 512;
constexpr int kOrder = 3;
constexpr int kChannels = (kOrder + 1) * (kOrder + 1);
constexpr float kToneHz = 440.0f;
constexpr float kTurnSeconds = 4.0f;         // one full circle
constexpr float kElevationSwingDeg = 30.0f;  // the source rises and falls by this much

int Fail(const std::string& why) {
    std::fprintf(stderr, "example_host: %s\n", why.c_str());
    return 1;
}

// A tone with a slow tremolo, so that the file is pleasant to listen to.
float Source(long n) {
    const double t = static_cast<double>(n) / kSampleRate;
    const double tremolo = 0.6 + 0.4 * std::sin(2.0 * std::numbers::pi * 3.0 * t);
    return static_cast<float>(0.5 * tremolo * std::sin(2.0 * std::numbers::pi * kToneHz * t));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Fail("usage: example_host <library> <output folder>");
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) return Fail(dlerror());
    const auto get = reinterpret_cast<GetOrbelaneInterfaceProc>(dlsym(library, "GetOrbelaneInterface"));
    if (!get) return Fail("no GetOrbelaneInterface");
    OrbelaneInterface* orbelane = get();

    const CodecHandle encoder = orbelane->CreateCodec(static_cast<int>(CodecType::Encoder), -1, 0, 0);
    if (orbelane->SetCodecIO(encoder, 1, kChannels, -1) != 1) return Fail("the encoder refused one stem at order 3");
    orbelane->SetCodecSampleRate(encoder, kSampleRate);

    const std::string path = std::string(argv[2]) + "/moving_source_order3.wav";
    SF_INFO info{};
    info.samplerate = kSampleRate;
    info.channels = kChannels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return Fail("cannot write " + path);

    std::vector<float> stem(kBlockFrames);
    std::vector<std::vector<float>> bus(kChannels, std::vector<float>(kBlockFrames));
    std::vector<float*> busPointers;
    for (auto& channel : bus) busPointers.push_back(channel.data());
    std::vector<float> interleaved(static_cast<size_t>(kBlockFrames) * kChannels);
    const float* stemPointer = stem.data();

    double energy = 0.0;
    bool finite = true;
    long written = 0;
    const long total = static_cast<long>(kSeconds) * kSampleRate;
    for (long start = 0; start < total; start += kBlockFrames) {
        const double t = static_cast<double>(start) / kSampleRate;
        const float azimuth = static_cast<float>(std::fmod(360.0 * t / kTurnSeconds, 360.0));
        const float elevation =
            kElevationSwingDeg * static_cast<float>(std::sin(2.0 * std::numbers::pi * t / kSeconds));
        orbelane->SetEncoderStem(encoder, 0, azimuth, elevation, 1.0f);

        for (int k = 0; k < kBlockFrames; ++k) stem[k] = Source(start + k);
        if (!orbelane->ProcessCodec(encoder, &stemPointer, busPointers.data(), kBlockFrames, 1.0f, nullptr))
            return Fail("a block was refused");
        for (int k = 0; k < kBlockFrames; ++k)
            for (int c = 0; c < kChannels; ++c) {
                const float s = bus[c][k];
                finite = finite && std::isfinite(s);
                energy += static_cast<double>(s) * s;
                interleaved[static_cast<size_t>(k) * kChannels + c] = s;
            }
        written += sf_writef_float(file, interleaved.data(), kBlockFrames);
    }
    sf_close(file);
    orbelane->DestroyCodec(encoder);
    dlclose(library);

    if (written != total) return Fail("short write to " + path);
    if (!finite) return Fail("the result is not finite");
    if (energy <= 0.0) return Fail("the result is silent");
    std::printf("wrote %s: %d channels, %d s, energy %.3g\n", path.c_str(), kChannels, kSeconds, energy);
    return 0;
}

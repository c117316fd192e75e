// A host in miniature: loads the library given as the first argument, encodes a source that circles the
// listener while it rises and falls, and writes the third-order ambisonic result (ACN/SN3D) as a 16-channel
// WAV file into the folder given as the second argument, with its rendering to headphones beside it as a
// stereo WAV file (moving_source_headphones.wav). Two meters watch the bus: once a second it prints
// where the power map and the direction-of-arrival meter see the source, and at the end it writes the last
// power map as a picture (power_map.ppm). Exits non-zero when anything fails, the result is silent or not
// finite, or the meters never report.

#include <dlfcn.h>
#include <sndfile.h>

#include <algorithm>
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
constexpr HostFormat kBinauralFormat = 29;
constexpr int kEars = 2;

constexpr int kMeterReportBlocks = kSampleRate / kBlockFrames;  // about once a second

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

/// The direction of the map's largest value, in degrees.
void MapPeak(const PowerMapReadout& r, float* azimuth, float* elevation) {
    const int p = static_cast<int>(std::max_element(r.map, r.map + r.pointCount) - r.map);
    *azimuth = r.directions[2 * p];
    *elevation = r.directions[2 * p + 1];
}

/// The loudest sector of the band in the middle of the meter's range.
void LoudestSector(const DOAReadout& r, float* azimuth, float* elevation) {
    const int row = ((r.firstBand + r.lastBand) / 2 - 1) * r.maxSectors;
    const int sectors = r.sectorsPerBand[(r.firstBand + r.lastBand) / 2 - 1];
    const int s = static_cast<int>(std::max_element(r.alpha + row, r.alpha + row + sectors) - (r.alpha + row));
    *azimuth = r.azimuth[row + s];
    *elevation = r.elevation[row + s];
}

/// The map as a binary PPM, elevation +90 at the top and azimuth +180 (left of the listener) at the left,
/// from dark blue through red to yellow.
bool WritePicture(const std::string& path, const PowerMapReadout& r) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const int height = r.pointCount / r.width;
    std::fprintf(file, "P6\n%d %d\n255\n", r.width, height);
    for (int row = height - 1; row >= 0; --row)
        for (int column = r.width - 1; column >= 0; --column) {
            const float v = std::clamp(r.map[row * r.width + column], 0.0f, 1.0f);
            const unsigned char rgb[3] = {static_cast<unsigned char>(255 * std::min(1.0f, 2 * v)),
                                          static_cast<unsigned char>(255 * std::max(0.0f, 2 * v - 1)),
                                          static_cast<unsigned char>(96 * (1 - v))};
            std::fwrite(rgb, 1, 3, file);
        }
    return std::fclose(file) == 0;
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
    const CodecHandle powerMap = orbelane->CreateCodec(static_cast<int>(CodecType::PowerMapMeter), -1, 0, 0);
    const CodecHandle doa = orbelane->CreateCodec(static_cast<int>(CodecType::DOAMeter), -1, 0, 0);
    if (orbelane->SetCodecIO(powerMap, kChannels, kChannels, -1) != 1 ||
        orbelane->SetCodecIO(doa, kChannels, kChannels, -1) != 1)
        return Fail("a meter refused an order-3 bus");
    PowerMapReadout map{};
    bool mapped = false;
    const CodecHandle headphones = orbelane->CreateCodec(static_cast<int>(CodecType::Decoder), -1, 0, 0);
    orbelane->SetCodecSampleRate(headphones, kSampleRate);
    if (orbelane->ConfigureDecoder(headphones, kChannels, kEars, kBinauralFormat) != 1)
        return Fail("the decoder refused headphones at order 3");

    const std::string path = std::string(argv[2]) + "/moving_source_order3.wav";
    SF_INFO info{};
    info.samplerate = kSampleRate;
    info.channels = kChannels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return Fail("cannot write " + path);
    const std::string earsPath = std::string(argv[2]) + "/moving_source_headphones.wav";
    SF_INFO earsInfo = info;
    earsInfo.channels = kEars;
    SNDFILE* earsFile = sf_open(earsPath.c_str(), SFM_WRITE, &earsInfo);
    if (!earsFile) return Fail("cannot write " + earsPath);

    std::vector<float> stem(kBlockFrames);
    std::vector<std::vector<float>> bus(kChannels, std::vector<float>(kBlockFrames));
    std::vector<float*> busPointers;
    for (auto& channel : bus) busPointers.push_back(channel.data());
    std::vector<float> interleaved(static_cast<size_t>(kBlockFrames) * kChannels);
    const float* stemPointer = stem.data();
    std::vector<std::vector<float>> ears(kEars, std::vector<float>(kBlockFrames));
    std::vector<float*> earPointers = {ears[0].data(), ears[1].data()};
    std::vector<float> earsInterleaved(static_cast<size_t>(kBlockFrames) * kEars);

    double energy = 0.0, earEnergy = 0.0;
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

        if (!orbelane->ProcessCodec(headphones, busPointers.data(), earPointers.data(), kBlockFrames, 1.0f, nullptr))
            return Fail("a headphone block was refused");
        for (int k = 0; k < kBlockFrames; ++k)
            for (int e = 0; e < kEars; ++e) {
                const float s = ears[e][k];
                finite = finite && std::isfinite(s);
                earEnergy += static_cast<double>(s) * s;
                earsInterleaved[static_cast<size_t>(k) * kEars + e] = s;
            }
        sf_writef_float(earsFile, earsInterleaved.data(), kBlockFrames);

        const float* const* meterInput = busPointers.data();
        orbelane->ProcessCodec(powerMap, meterInput, nullptr, kBlockFrames, 1.0f, nullptr);
        orbelane->ProcessCodec(doa, meterInput, nullptr, kBlockFrames, 1.0f, nullptr);
        mapped = orbelane->ReadPowerMap(powerMap, &map) == 1 || mapped;
        DOAReadout arrival{};
        const long block = start / kBlockFrames;
        if (mapped && block % kMeterReportBlocks == kMeterReportBlocks - 1 && orbelane->ReadDOA(doa, &arrival) == 1) {
            float mapAz, mapEl, doaAz, doaEl;
            MapPeak(map, &mapAz, &mapEl);
            LoudestSector(arrival, &doaAz, &doaEl);
            std::printf("%4.1f s  source (%6.1f, %5.1f)  power map (%6.1f, %5.1f)  arrival (%6.1f, %5.1f)\n", t,
                        azimuth > 180.0f ? azimuth - 360.0f : azimuth, elevation, mapAz, mapEl, doaAz, doaEl);
        }
    }
    sf_close(file);
    sf_close(earsFile);
    const std::string picture = std::string(argv[2]) + "/power_map.ppm";
    const bool pictured = mapped && WritePicture(picture, map);
    orbelane->DestroyCodec(encoder);
    orbelane->DestroyCodec(powerMap);
    orbelane->DestroyCodec(doa);
    orbelane->DestroyCodec(headphones);
    dlclose(library);

    if (written != total) return Fail("short write to " + path);
    if (!finite) return Fail("the result is not finite");
    if (energy <= 0.0) return Fail("the result is silent");
    if (earEnergy <= 0.0) return Fail("the headphone result is silent");
    if (!pictured) return Fail("the power map never reported, or " + picture + " could not be written");
    std::printf("wrote %s: %d channels, %d s, energy %.3g\n", path.c_str(), kChannels, kSeconds, energy);
    std::printf("wrote %s: %d channels, %d s, energy %.3g\n", earsPath.c_str(), kEars, kSeconds, earEnergy);
    std::printf("wrote %s: the last power map, %d x %d\n", picture.c_str(), map.width, map.pointCount / map.width);
    return 0;
}

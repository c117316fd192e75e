// Compares two 32-bit float WAV files sample by sample: check-windows.sh holds the Windows example's output
// against the Linux one's. The files may differ in their chunks (libsndfile adds its own); the formats, the
// lengths and the samples must agree, each within tolerance times the larger file's peak.
//   compare-wav A.wav B.wav TOLERANCE
// Prints the largest difference and the peak; exits 1 when they differ by more, 2 when a file is unreadable.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Wav {
    int format = 0, channels = 0, rate = 0, bits = 0;
    std::vector<float> samples;
};

std::uint32_t U32(const char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

std::uint16_t U16(const char* p) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

bool Read(const char* path, Wav& wav) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) || std::memcmp(bytes.data() + 8, "WAVE", 4))
        return false;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const char* chunk = bytes.data() + at;
        const std::size_t size = U32(chunk + 4);
        if (at + 8 + size > bytes.size()) return false;
        if (!std::memcmp(chunk, "fmt ", 4) && size >= 16) {
            wav.format = U16(chunk + 8);
            if (wav.format == 0xfffe && size >= 26) wav.format = U16(chunk + 32);  // extensible: its sub-format
            wav.channels = U16(chunk + 10), wav.rate = static_cast<int>(U32(chunk + 12)), wav.bits = U16(chunk + 22);
        } else if (!std::memcmp(chunk, "data", 4)) {
            wav.samples.resize(size / sizeof(float));
            std::memcpy(wav.samples.data(), chunk + 8, wav.samples.size() * sizeof(float));
        }
        at += 8 + size + (size & 1);
    }
    return wav.format == 3 && wav.bits == 32 && wav.channels > 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: compare-wav A.wav B.wav TOLERANCE\n");
        return 2;
    }
    Wav a, b;
    for (auto [path, wav] : {std::pair{argv[1], &a}, {argv[2], &b}})
        if (!Read(path, *wav)) {
            std::fprintf(stderr, "%s: not a 32-bit float WAV file\n", path);
            return 2;
        }
    if (a.channels != b.channels || a.rate != b.rate || a.samples.size() != b.samples.size()) {
        std::printf("%s: %d channels, %d Hz, %zu samples against %d, %d, %zu\n", argv[2], b.channels, b.rate,
                    b.samples.size(), a.channels, a.rate, a.samples.size());
        return 1;
    }
    double peak = 0.0, largest = 0.0;
    bool finite = true;
    for (std::size_t i = 0; i < a.samples.size(); ++i) {
        finite = finite && std::isfinite(a.samples[i]) && std::isfinite(b.samples[i]);
        peak = std::max({peak, std::fabs(double{a.samples[i]}), std::fabs(double{b.samples[i]})});
        largest = std::max(largest, std::fabs(double{a.samples[i]} - b.samples[i]));
    }
    const double tolerance = std::atof(argv[3]);
    const bool same = finite && peak > 0.0 && largest <= tolerance * peak;
    std::printf("%s: %zu samples, peak %.6g, largest difference %.3g (%.3g of the peak)%s\n", argv[2], a.samples.size(),
                peak, largest, peak > 0.0 ? largest / peak : 0.0,
                same     ? ""
                : finite ? " -- too large"
                         : " -- not finite");
    return same ? 0 : 1;
}

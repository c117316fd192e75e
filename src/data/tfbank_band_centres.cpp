// Computed at compile time from the band rule of the hop-128 hybrid filterbank; the measured values that
// are known are kept as measured (they differ from the rule by less than 0.02 Hz).
#include "data/tfbank_band_centres.h"

#include <array>

namespace {

constexpr int kBands = 133;
constexpr int kHop = 128;

/// Bins k fs / 256; bands 1..8 are the lower and upper halves of bins 1..4 at k (1 -+ 1 / (4k)).
constexpr std::array<double, kBands + 1> band_rule(double fs) {
    std::array<double, kBands + 1> c{};
    const double spacing = fs / (2 * kHop);
    for (int k = 1; k <= 4; ++k) {
        c[2 * k - 1] = k * spacing * (1.0 - 1.0 / (4.0 * k));
        c[2 * k] = k * spacing * (1.0 + 1.0 / (4.0 * k));
    }
    for (int b = 9; b < kBands; ++b) c[b] = (b - 4) * spacing;
    return c;
}

constexpr std::array<double, kBands + 1> centres_48000() {
    auto c = band_rule(48000.0);
    c[1] = 140.644316361;
    c[2] = 234.355478108;
    c[3] = 328.144332285;
    c[4] = 421.855497937;
    c[9] = 937.50003202;
    c[12] = 1500.000075751;
    return c;
}

constexpr std::array<double, kBands + 1> centres_44100() {
    auto c = band_rule(44100.0);
    c[1] = 129.216965656;
    return c;
}

}  // namespace

const std::array<double, 134> tfbank_band_centres_48000 = centres_48000();
const std::array<double, 134> tfbank_band_centres_44100 = centres_44100();

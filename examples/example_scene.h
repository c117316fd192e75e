#pragma once

// What the example host needs beside the library: planar blocks, WAV files, readings of the two meters, and
// the checks that tell whether the scene sounds as it should.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "orbelane/Readouts.h"
#include "wav_file.h"

/// Degrees: azimuth 0 ahead and +90 left, elevation +90 up.
struct Direction {
    float azimuth;
    float elevation;
};

inline constexpr double kDegToRad = std::numbers::pi / 180.0;

/// Angle between two directions, in degrees.
inline float Separation(Direction a, Direction b) {
    const double ea = a.elevation * kDegToRad, eb = b.elevation * kDegToRad;
    const double c =
        std::sin(ea) * std::sin(eb) + std::cos(ea) * std::cos(eb) * std::cos((a.azimuth - b.azimuth) * kDegToRad);
    return static_cast<float>(std::acos(std::clamp(c, -1.0, 1.0)) / kDegToRad);
}

/// The channels of one block, in the planar form that ProcessCodec takes.
class PlanarBlock {
public:
    PlanarBlock(int channels, int frames) : frames_(frames), samples_(static_cast<size_t>(channels) * frames) {
        for (int c = 0; c < channels; ++c) pointers_.push_back(samples_.data() + static_cast<size_t>(c) * frames);
    }
    float* operator[](int channel) { return pointers_[channel]; }
    const float* const* In() const { return pointers_.data(); }
    float* const* Out() { return pointers_.data(); }
    int Channels() const { return static_cast<int>(pointers_.size()); }
    int Frames() const { return frames_; }
    double Energy(int channel) const {
        double sum = 0.0;
        for (int k = 0; k < frames_; ++k) sum += static_cast<double>(pointers_[channel][k]) * pointers_[channel][k];
        return sum;
    }

private:
    int frames_;
    std::vector<float> samples_;
    std::vector<float*> pointers_;
};

/// The direction of the map's largest value.
inline Direction MapPeak(const PowerMapReadout& map) {
    const int p = static_cast<int>(std::max_element(map.map, map.map + map.pointCount) - map.map);
    return {map.directions[2 * p], map.directions[2 * p + 1]};
}

/// The mean of the loudest sector's direction over the meter's bands.
inline Direction StrongestArrival(const DOAReadout& arrival) {
    double x = 0.0, y = 0.0, z = 0.0;
    for (int band = arrival.firstBand - 1; band < arrival.lastBand; ++band) {
        const float* alpha = arrival.alpha + band * arrival.maxSectors;
        const long s = std::max_element(alpha, alpha + arrival.sectorsPerBand[band]) - arrival.alpha;
        const double az = arrival.azimuth[s] * kDegToRad, el = arrival.elevation[s] * kDegToRad;
        x += std::cos(el) * std::cos(az), y += std::cos(el) * std::sin(az), z += std::sin(el);
    }
    return {static_cast<float>(std::atan2(y, x) / kDegToRad),
            static_cast<float>(std::atan2(z, std::hypot(x, y)) / kDegToRad)};
}

/// The map as a binary PPM, seen from inside the sphere: elevation +90 at the top, azimuth +180 at the left
/// edge, 0 in the middle and -180 at the right; dark blue through red to yellow.
inline bool WritePicture(const std::string& path, const PowerMapReadout& map) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const int height = map.pointCount / map.width;
    std::fprintf(file, "P6\n%d %d\n255\n", map.width, height);
    for (int row = height - 1; row >= 0; --row)  // the grid starts at azimuth -180, elevation -90
        for (int column = map.width - 1; column >= 0; --column) {
            const float v = std::clamp(map.map[row * map.width + column], 0.0f, 1.0f);
            const unsigned char rgb[3] = {static_cast<unsigned char>(255 * std::min(1.0f, 2 * v)),
                                          static_cast<unsigned char>(255 * std::max(0.0f, 2 * v - 1)),
                                          static_cast<unsigned char>(96 * (1 - v))};
            std::fwrite(rgb, 1, 3, file);
        }
    return std::fclose(file) == 0;
}

/// Gathers the evidence of one run and judges it.
class SceneChecks {
public:
    void Outputs(const PlanarBlock& block) {
        for (int c = 0; c < block.Channels(); ++c) energy_ += block.Energy(c);
    }
    /// The ears, with the source where the listener's head finds it: the near ear must be the louder.
    void Ears(const PlanarBlock& ears, Direction relative) {
        const float side = std::remainder(relative.azimuth, 360.0f);
        double* sums = side > 30 && side < 150 ? left_ : side < -30 && side > -150 ? right_ : nullptr;
        if (sums) sums[0] += ears.Energy(0), sums[1] += ears.Energy(1);
    }
    /// The feeds of loudspeakers in the given directions: the nearest to the source should be the loudest.
    void Loudspeakers(const PlanarBlock& feeds, Direction source, const Direction* speakers) {
        int nearest = 0, loudest = 0;
        for (int s = 1; s < feeds.Channels(); ++s) {
            if (Separation(speakers[s], source) < Separation(speakers[nearest], source)) nearest = s;
            if (feeds.Energy(s) > feeds.Energy(loudest)) loudest = s;
        }
        ++speakerBlocks_, nearestLoudest_ += nearest == loudest;
    }
    /// One reading of both meters against where the source is.
    void Meters(Direction source, Direction mapPeak, Direction arrival) {
        ++readings_;
        worstMapError_ = std::max(worstMapError_, Separation(source, mapPeak));
        arrivalErrors_ += Separation(source, arrival);
    }

    bool Passed() const {
        return std::isfinite(energy_) && energy_ > 0 && LeftDb() > kMinEarDifferenceDb &&
               RightDb() > kMinEarDifferenceDb && nearestLoudest_ >= kMinNearestLoudest * speakerBlocks_ &&
               speakerBlocks_ > 0 && readings_ > 0 && worstMapError_ <= kMaxMapErrorDeg &&
               arrivalErrors_ <= kMaxMeanArrivalErrorDeg * readings_;
    }
    /// One line with the figures behind the judgement.
    std::string Verdict() const {
        char line[320];
        std::snprintf(line, sizeof line,
                      "%s: output energy %.3g; near ear louder by %.1f dB (left) and %.1f dB (right); nearest "
                      "loudspeaker loudest in %d of %d blocks; power map off by %.1f degrees at most, arrival by "
                      "%.1f on average",
                      Passed() ? "passed" : "FAILED", energy_, LeftDb(), RightDb(), nearestLoudest_, speakerBlocks_,
                      static_cast<double>(worstMapError_), readings_ ? arrivalErrors_ / readings_ : 0.0);
        return line;
    }

private:
    static constexpr double kMinEarDifferenceDb = 1.5;
    static constexpr double kMinNearestLoudest = 0.7;  // share of blocks
    static constexpr float kMaxMapErrorDeg = 25.0f;
    static constexpr double kMaxMeanArrivalErrorDeg = 30.0;

    double LeftDb() const { return 10 * std::log10(left_[0] / left_[1]); }
    double RightDb() const { return 10 * std::log10(right_[1] / right_[0]); }

    double energy_ = 0.0;
    double left_[2] = {}, right_[2] = {};  // ear energies, left then right, while the source is on that side
    int speakerBlocks_ = 0, nearestLoudest_ = 0, readings_ = 0;
    float worstMapError_ = 0.0f;
    double arrivalErrors_ = 0.0;
};

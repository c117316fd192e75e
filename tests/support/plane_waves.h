#pragma once

// Ambisonic test scenes: independent noise sources as plane waves, encoded with the closed-form SN3D
// harmonics in ACN order, and the angle between two directions.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <span>
#include <vector>

#include "support/closed_form_harmonics.h"

struct PlaneWave {
    double azimuth;    // degrees
    double elevation;  // degrees
};

/// (order + 1)^2 planar channels of `frames` samples: each wave carries its own unit-variance noise.
inline std::vector<std::vector<float>> EncodeNoise(int order, std::span<const PlaneWave> waves, int frames,
                                                   unsigned seed = 7) {
    const int nSH = (order + 1) * (order + 1);
    std::vector<std::vector<float>> out(nSH, std::vector<float>(frames, 0.0f));
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    for (const PlaneWave& w : waves) {
        std::vector<float> gains(nSH);
        for (int n = 0, q = 0; n <= order; ++n)
            for (int m = -n; m <= n; ++m, ++q)
                gains[q] = static_cast<float>(closed_form::sn3d(n, m, w.azimuth, w.elevation));
        for (int i = 0; i < frames; ++i) {
            const float s = noise(rng);
            for (int q = 0; q < nSH; ++q) out[q][i] += gains[q] * s;
        }
    }
    return out;
}

/// Pointers to samples offset.. of each channel.
inline std::vector<const float*> ChannelPointers(const std::vector<std::vector<float>>& channels, int offset = 0) {
    std::vector<const float*> p;
    for (const auto& c : channels) p.push_back(c.data() + offset);
    return p;
}

/// Degrees between two directions given in degrees.
inline double AngleBetween(double az1, double el1, double az2, double el2) {
    const double r = std::numbers::pi / 180.0;
    const double c =
        std::sin(el1 * r) * std::sin(el2 * r) + std::cos(el1 * r) * std::cos(el2 * r) * std::cos((az1 - az2) * r);
    return std::acos(std::clamp(c, -1.0, 1.0)) / r;
}

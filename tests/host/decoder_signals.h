#pragma once

// The ambisonic buses that the loudspeaker-decoder tests feed and read: channels of one block, plane waves
// built from the closed-form harmonics, energies, and a decoder node's block.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "orbelane/Nodes.h"
#include "support/closed_form_harmonics.h"

struct Bus {
    std::vector<std::vector<float>> channels;
    Bus(int count, int frames, float fill = 0.0f) : channels(count, std::vector<float>(frames, fill)) {}
    std::vector<float*> Pointers() {
        std::vector<float*> p;
        for (auto& c : channels) p.push_back(c.data());
        return p;
    }
    std::vector<const float*> ConstPointers() const {
        std::vector<const float*> p;
        for (auto& c : channels) p.push_back(c.data());
        return p;
    }
};

/// A plane wave from (azimuth, elevation) in degrees, SN3D, carrying the white noise of a linear
/// congruential generator started at `seed`.
inline Bus NoisePlaneWave(int order, double azimuth, double elevation, int frames, unsigned seed) {
    const auto y = closed_form::acn(order, azimuth, elevation, closed_form::sn3d);
    Bus bus(static_cast<int>(y.size()), frames);
    for (int i = 0; i < frames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float s = static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) - 0.5f;
        for (std::size_t q = 0; q < y.size(); ++q) bus.channels[q][i] = static_cast<float>(y[q]) * s;
    }
    return bus;
}

/// A plane wave from (azimuth, elevation) in degrees, SN3D, carrying a 1 kHz tone at 48 kHz.
inline Bus TonePlaneWave(int order, double azimuth, double elevation, int frames) {
    const auto y = closed_form::acn(order, azimuth, elevation, closed_form::sn3d);
    Bus bus(static_cast<int>(y.size()), frames);
    for (int i = 0; i < frames; ++i) {
        const double s = std::sin(2.0 * std::numbers::pi * 1000.0 * i / 48000.0);
        for (std::size_t q = 0; q < y.size(); ++q) bus.channels[q][i] = static_cast<float>(y[q] * s);
    }
    return bus;
}

/// The sum of squares of samples `from` to the end.
inline double Energy(const std::vector<float>& x, int from = 0) {
    double e = 0.0;
    for (std::size_t i = from; i < x.size(); ++i) e += static_cast<double>(x[i]) * x[i];
    return e;
}

/// The outputs of one block of `frames` samples through a decoder node, which must take the block.
inline Bus Decode(ambisonics::Decoder& d, const Bus& in, int frames) {
    Bus out(d.GetChannelCount(), frames);
    EXPECT_TRUE(d.Process(out.Pointers().data(), in.ConstPointers().data(), frames));
    return out;
}

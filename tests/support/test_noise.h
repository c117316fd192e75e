#pragma once

// Reproducible noise for the tests: one linear congruential generator, so that a test's signal is the same on
// every platform and standard library, which std::uniform_real_distribution does not promise.

#include <cstdint>
#include <vector>

class TestNoise {
public:
    explicit TestNoise(std::uint32_t seed) : state_(seed) {}

    /// The next value, uniform in [-0.5, 0.5) on a grid of 2^-24.
    float operator()() {
        state_ = state_ * 1664525u + 1013904223u;
        return static_cast<float>(state_ >> 8) / static_cast<float>(1u << 24) - 0.5f;
    }

    /// n channels of len values each, drawn channel after channel.
    std::vector<std::vector<float>> Channels(int n, int len) {
        std::vector<std::vector<float>> x(n, std::vector<float>(len));
        for (auto& channel : x)
            for (float& v : channel) v = (*this)();
        return x;
    }

private:
    std::uint32_t state_;
};

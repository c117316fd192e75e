#include "platform/random.h"

#include <cstdint>

namespace platform {

namespace {

// The linear congruential generator of the common C runtimes: x' = 214013 x + 2531011, bits 16..30 out.
constexpr std::uint32_t kMultiplier = 214013u;
constexpr std::uint32_t kIncrement = 2531011u;
constexpr std::uint32_t kInitialState = 1u;

thread_local std::uint32_t t_state = kInitialState;

}  // namespace

int random15() {
    t_state = t_state * kMultiplier + kIncrement;
    return static_cast<int>((t_state >> 16) & 0x7fffu);
}

float random_unit() {
    return static_cast<float>(random15()) / static_cast<float>(kRandomMax);
}

}  // namespace platform

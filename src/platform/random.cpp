#include "platform/random.h"

#include <cstdint>

namespace platform {

namespace {

// The linear congruential generator of the common C runtimes: x' = 214013 x + 2531011, bits 16..30 out.
constexpr std::uint32_t kMultiplier = 214013u;
constexpr std::uint32_t kIncrement = 2531011u;
constexpr std::uint32_t kInitialState = 1u;

// On ELF systems the state lives in static TLS: the few bytes come from the surplus that the loader keeps for
// libraries opened at run time, no call to __tls_get_addr is needed, and nothing is left in a thread's dynamic
// TLS vector when the host unloads us (the leak checker of the address sanitizer crashes on such a stale entry).
#if defined(__GNUC__) && !defined(_WIN32)
#define ORBELANE_STATIC_TLS __attribute__((tls_model("initial-exec")))
#else
#define ORBELANE_STATIC_TLS
#endif

thread_local std::uint32_t t_state ORBELANE_STATIC_TLS = kInitialState;

}  // namespace

int random15() {
    t_state = t_state * kMultiplier + kIncrement;
    return static_cast<int>((t_state >> 16) & 0x7fffu);
}

float random_unit() {
    return static_cast<float>(random15()) / static_cast<float>(kRandomMax);
}

}  // namespace platform

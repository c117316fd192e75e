#pragma once

namespace platform {

/// The pause between two polls of an init status or idle flag.
inline constexpr int kPollIntervalMs = 10;

/// Blocks the calling thread for at least the given number of milliseconds.
void sleep_ms(int milliseconds);

}  // namespace platform

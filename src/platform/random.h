#pragma once

namespace platform {

/// The largest value that random15() returns.
inline constexpr int kRandomMax = 32767;

/// A uniform integer from 0 to 32767 from a generator of the calling thread's own. The generator starts
/// from the same state on every thread and is never seeded by the module, so a result depends on the
/// earlier draws of the same thread. The host's rand() is left alone.
int random15();

/// A uniform float in [0, 1] drawn from random15().
float random_unit();

}  // namespace platform

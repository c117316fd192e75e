#pragma once

#include <cstdint>

namespace platform {

/// Flushes subnormal results and operands to zero for as long as it lives, and gives the thread back the
/// floating-point mode it had. Every audio-path entry point holds one, so that a decaying tail costs no
/// more than signal and the host's own mode is untouched when the call returns.
class ScopedFlushDenormals {
public:
    ScopedFlushDenormals();
    ~ScopedFlushDenormals();
    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

private:
    std::uint64_t saved_ = 0;
};

}  // namespace platform

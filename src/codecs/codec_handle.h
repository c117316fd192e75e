#pragma once

#include <cstdint>

#include "orbelane/Types.h"

// Packing of CodecHandle: type in bits 0-2, host C in bits 3-11, host B in bits 12-23, host A in bits 24-28.

/// host A of automatic handles.
inline constexpr int kAutomaticHostA = 2;
/// The host A argument that asks for an automatic handle.
inline constexpr int kAutomaticHandle = -1;
/// The handle that means every codec (dumps) or none (latency).
inline constexpr CodecHandle kAllCodecs = -1;

/// type + hostC * 8 + hostB * 4096 + hostA * 16777216, unmasked: a field wider than its slot carries into
/// the fields above. The sum wraps as a 32-bit pattern rather than overflowing.
constexpr CodecHandle MakeHandle(int type, int hostA, int hostB, int hostC) {
    const std::uint32_t packed = static_cast<std::uint32_t>(type) + static_cast<std::uint32_t>(hostC) * 8u +
                                 static_cast<std::uint32_t>(hostB) * 4096u +
                                 static_cast<std::uint32_t>(hostA) * 16777216u;
    return static_cast<CodecHandle>(packed);
}

constexpr int HandleType(CodecHandle handle) {
    return handle & 0x7;
}
constexpr int HandleHostA(CodecHandle handle) {
    return (handle >> 24) & 0x1f;
}
constexpr int HandleHostB(CodecHandle handle) {
    return (handle >> 12) & 0xfff;
}
constexpr int HandleHostC(CodecHandle handle) {
    return (handle >> 3) & 0x1ff;
}

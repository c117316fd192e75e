/*
 * Formats a printf-style message into a fixed stack buffer, then sends the text and its line
 * ending to the debugger channel in two calls.
 */
#include "codecs/debug_print.h"

#include <array>
#include <cstdarg>
#include <cstdio>

#include "platform/debug_channel.h"

namespace {

constexpr int kDebugLineBytes = 1024;

}  // namespace

void DebugPrint(const char* format, ...) {
    std::array<char, kDebugLineBytes> line{};
    va_list args;
    va_start(args, format);
    std::vsnprintf(line.data(), line.size(), format, args);
    va_end(args);
    platform::debug_output(line.data());
    platform::debug_output("\r\n");
}

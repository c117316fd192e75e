/*
 * Passes a null-terminated string to the platform's debug sink; callers supply their own line
 * ends.
 */
#include "platform/debug_channel.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdio>
#endif

namespace platform {

void debug_output(const char* text) {
#ifdef _WIN32
    OutputDebugStringA(text);
#else
    std::fputs(text, stderr);
#endif
}

}  // namespace platform

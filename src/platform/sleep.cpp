/*
 * Pauses the calling thread through the platform's own sleep call.
 */
#include "platform/sleep.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <chrono>
#include <thread>
#endif

namespace platform {

void sleep_ms(int milliseconds) {
#ifdef _WIN32
    // The count must not be negative: as an unsigned DWORD it would become a very long wait.
    Sleep(static_cast<DWORD>(milliseconds));
#else
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
#endif
}

}  // namespace platform

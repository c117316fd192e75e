#pragma once

namespace platform {

/// Sends one string to the system debugger channel: OutputDebugStringA on Windows, standard error elsewhere.
/// Writes the text as it is, adding nothing. [any thread]
void debug_output(const char* text);

}  // namespace platform

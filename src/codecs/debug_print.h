#pragma once

/// The module's only text output: formats one line (printf rules) into a zeroed 1024-byte buffer, cutting
/// text longer than 1023 characters, and sends it to the system debugger channel followed by "\r\n".
/// [any thread]
void DebugPrint(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

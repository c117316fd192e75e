#pragma once

// Marks a function as an entry point of the shared library. Everything else stays hidden (the build hides
// symbols by default and the linker's version script lists the entry points).
#ifdef _WIN32
#define ORBELANE_EXPORT __declspec(dllexport)
#else
#define ORBELANE_EXPORT __attribute__((visibility("default")))
#endif

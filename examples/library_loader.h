/*
 * Wraps the platform's loader in one set of functions that pass the module as a void pointer, null
 * when opening failed.
 */
#pragma once

// Loading the library at run time: dlopen on Linux, LoadLibrary on Windows.

#include <string>

#ifdef _WIN32
#include <windows.h>

inline void* OpenLibrary(const char* path) {
    return LoadLibraryA(path);
}
inline void* LibrarySymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
inline void CloseLibrary(void* library) {
    FreeLibrary(static_cast<HMODULE>(library));
}
// Call it straight after the failure, since later system calls may overwrite the thread's error
// code.
inline std::string LoadError() {
    return "LoadLibrary failed with error " + std::to_string(GetLastError());
}
#else
#include <dlfcn.h>

inline void* OpenLibrary(const char* path) {
    // RTLD_NOW makes unresolved functions fail here, not at their first call.
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}
inline void* LibrarySymbol(void* library, const char* name) {
    return dlsym(library, name);
}
// Code pointers taken from the library may dangle afterwards, so destroy its objects first.
inline void CloseLibrary(void* library) {
    dlclose(library);
}
inline std::string LoadError() {
    return dlerror();
}
#endif

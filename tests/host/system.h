#pragma once

// What a host test needs of the operating system, beyond the library itself: loading it, seeing whether it is
// still mapped, its export table, the process's threads and heap. One file per system implements it
// (system/posix.cpp, system/windows.cpp).

#include <cstddef>
#include <set>
#include <string>

namespace host_system {

/// dlopen or LoadLibrary; null when the library cannot be loaded, and LoadError() says why.
void* OpenLibrary(const char* path);
void* LibrarySymbol(void* library, const char* name);
void CloseLibrary(void* library);
std::string LoadError();

/// Whether the library at path is mapped into the process, by any handle.
bool LibraryMapped(const char* path);

/// The names that the library's dynamic symbol table (ELF) or export table (PE) defines.
std::set<std::string> ExportedSymbols(const char* path);

/// The threads of this process.
int ThreadCount();

/// Bytes of the C heap in use, blocks waiting in the allocator's caches included.
std::size_t HeapInUse();

}  // namespace host_system

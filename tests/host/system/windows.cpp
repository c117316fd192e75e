/*
 * Answers the same questions through Win32 and the C runtime's heap walk. OpenLibrary and
 * CloseLibrary move the module's reference count, and ExportedSymbols takes and returns a
 * reference of its own, so a library that was already loaded stays loaded. LoadError reads the
 * calling thread's last error and must run before another API call replaces it.
 */
#include <windows.h>
// after windows.h
#include <malloc.h>
#include <tlhelp32.h>

#include "host/system.h"

namespace host_system {

void* OpenLibrary(const char* path) {
    return LoadLibraryA(path);
}

void* LibrarySymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(void* library) {
    FreeLibrary(static_cast<HMODULE>(library));
}

std::string LoadError() {
    return "LoadLibrary failed with error " + std::to_string(GetLastError());
}

bool LibraryMapped(const char* path) {
    // This handle adds no reference, so asking does not keep the library mapped.
    return GetModuleHandleA(path) != nullptr;
}

std::set<std::string> ExportedSymbols(const char* path) {
    std::set<std::string> names;
    const HMODULE module = LoadLibraryA(path);
    if (!module) return names;
    // The export directory of the mapped image, where every RVA is an offset from the module's base.
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (entry.Size != 0) {
        const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
        const auto* nameRvas = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
        for (DWORD i = 0; i < exports->NumberOfNames; ++i)
            names.insert(reinterpret_cast<const char*>(base + nameRvas[i]));
        // Exports by ordinal alone have no name; count them under one so that they show.
        if (exports->NumberOfFunctions > exports->NumberOfNames) names.insert("(exports without a name)");
    }
    // The set holds copies of the names, so they outlive the image that is released here.
    FreeLibrary(module);
    return names;
}

int ThreadCount() {
    // A thread snapshot covers the whole system whatever process id is passed, hence the owner
    // check in the loop.
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    int count = 0;
    THREADENTRY32 entry{};
    // Thread32First fails unless the size is set beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    CloseHandle(snapshot);
    return count;
}

std::size_t HeapInUse() {
    std::size_t bytes = 0;
    // A zeroed entry starts the walk at the first block; any status but _HEAPOK ends it.
    _HEAPINFO info{};
    while (_heapwalk(&info) == _HEAPOK)
        if (info._useflag == _USEDENTRY) bytes += info._size;
    return bytes;
}

}  // namespace host_system

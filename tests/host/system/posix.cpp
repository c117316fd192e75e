/*
 * Loads the library through the dynamic linker, and answers the other questions from /proc, the
 * ELF file on disk and the allocator's statistics. No state is kept between calls here; LoadError
 * depends on the linker's pending error, so it belongs directly after the call that failed.
 * ExportedSymbols reads the file itself and needs no handle, which leaves the library's mapping as
 * it was.
 */
#include <dlfcn.h>
#include <elf.h>
#include <malloc.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "host/system.h"

namespace host_system {

void* OpenLibrary(const char* path) {
    // RTLD_NOW makes an unresolved function fail here instead of at its first call.
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void* LibrarySymbol(void* library, const char* name) {
    return dlsym(library, name);
}

void CloseLibrary(void* library) {
    dlclose(library);
}

std::string LoadError() {
    // Reading the error clears it, so a second call in a row gives an empty string.
    const char* text = dlerror();
    return text ? text : "";
}

bool LibraryMapped(const char* path) {
    // The maps list resolved paths, so a symlink or relative path would not match; canonical
    // throws when the file does not exist.
    const std::string wanted = std::filesystem::canonical(path).string();
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(wanted) != std::string::npos) return true;
    return false;
}

std::set<std::string> ExportedSymbols(const char* path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    if (image.size() < sizeof(Elf64_Ehdr)) return names;
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(image.data());
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(image.data() + header->e_shoff);
    for (int s = 0; s < header->e_shnum; ++s) {
        if (sections[s].sh_type != SHT_DYNSYM) continue;
        const char* strings = image.data() + sections[sections[s].sh_link].sh_offset;
        const auto* symbols = reinterpret_cast<const Elf64_Sym*>(image.data() + sections[s].sh_offset);
        const size_t count = sections[s].sh_size / sizeof(Elf64_Sym);
        for (size_t i = 0; i < count; ++i) {
            const int binding = ELF64_ST_BIND(symbols[i].st_info);
            const bool global = binding == STB_GLOBAL || binding == STB_WEAK || binding == STB_GNU_UNIQUE;
            // Undefined entries are the library's imports.
            if (global && symbols[i].st_shndx != SHN_UNDEF) names.insert(strings + symbols[i].st_name);
        }
    }
    return names;
}

int ThreadCount() {
    return static_cast<int>(
        std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator()));
}

std::size_t HeapInUse() {
    return mallinfo2().uordblks;
}

}  // namespace host_system

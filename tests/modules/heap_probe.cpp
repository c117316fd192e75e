// The replacement global operator new of the modules test program: counts each allocation per thread and
// forwards to malloc.

#include "support/heap_probe.h"

#include <cstdlib>
#include <new>

namespace {

thread_local std::size_t gAllocations = 0;

void* counted(std::size_t size) {
    ++gAllocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

}  // namespace

std::size_t heap_probe::allocations() {
    return gAllocations;
}

void* operator new(std::size_t size) {
    return counted(size);
}
void* operator new[](std::size_t size) {
    return counted(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

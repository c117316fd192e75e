/*
 * Replaces the process's C allocation functions with wrappers that forward to glibc and track the
 * usable bytes of live blocks in one relaxed atomic counter, which heap_bytes_in_use reads.
 */
#include "heap_in_use.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>

// glibc's own entry points, beneath the replaced ones.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);
}

namespace {

std::atomic<std::size_t> g_bytes{0};

void* held(void* p) {
    // Counts the usable size, not the requested one, so that released can subtract the same number
    // from the pointer alone.
    if (p) g_bytes.fetch_add(malloc_usable_size(p), std::memory_order_relaxed);
    return p;
}

void released(void* p) {
    if (p) g_bytes.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
}

}  // namespace

extern "C" {
void* malloc(std::size_t size) {
    return held(__libc_malloc(size));
}
void* calloc(std::size_t count, std::size_t size) {
    return held(__libc_calloc(count, size));
}
void* realloc(void* p, std::size_t size) {
    // A failed realloc keeps the old block.
    const std::size_t before = p ? malloc_usable_size(p) : 0;
    void* q = __libc_realloc(p, size);
    // With size 0 glibc frees the old block and returns null, so its bytes must still come off.
    if (q || size == 0) {
        g_bytes.fetch_sub(before, std::memory_order_relaxed);
        held(q);
    }
    return q;
}
void* memalign(std::size_t alignment, std::size_t size) {
    return held(__libc_memalign(alignment, size));
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    return memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    // Zero fails the first test; 24 fails the second, since 24 & 23 is 16.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = memalign(alignment, size);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
void free(void* p) {
    // Must come before the free, because the size is read from the live block.
    released(p);
    __libc_free(p);
}
}

std::size_t heap_bytes_in_use() {
    return g_bytes.load(std::memory_order_relaxed);
}

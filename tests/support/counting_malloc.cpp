#include "support/counting_malloc.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORBELANE_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORBELANE_TEST_SANITIZED 1
#endif
#if defined(__GLIBC__) && !defined(ORBELANE_TEST_SANITIZED)
#define ORBELANE_MALLOC_REPLACED 1
#endif

// glibc's own entry points, beneath the replaced ones.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);
}

namespace {

constexpr std::size_t kNever = SIZE_MAX;

thread_local bool t_counting = false;
thread_local std::size_t t_count = 0;
thread_local std::size_t t_failAt = kNever;
thread_local bool t_fired = false;

// Bytes of every live block of the process, as the allocator sized them. mallinfo would count blocks that
// wait in a thread's cache of freed blocks as in use.
std::atomic<std::size_t> g_liveBytes{0};

#if ORBELANE_MALLOC_REPLACED
void* held(void* p) {
    if (p) g_liveBytes.fetch_add(malloc_usable_size(p), std::memory_order_relaxed);
    return p;
}

void release(void* p) {
    if (p) g_liveBytes.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
}

// Counts one allocation; false when it is the one to refuse.
bool admit() {
    if (!t_counting) return true;
    if (t_count++ != t_failAt) return true;
    t_fired = true;
    errno = ENOMEM;
    return false;
}
#endif

void begin(std::size_t failAt) {
    t_count = 0;
    t_failAt = failAt;
    t_fired = false;
    t_counting = true;
}

}  // namespace

#if ORBELANE_MALLOC_REPLACED
extern "C" {
void* malloc(std::size_t size) {
    return admit() ? held(__libc_malloc(size)) : nullptr;
}
void* calloc(std::size_t count, std::size_t size) {
    return admit() ? held(__libc_calloc(count, size)) : nullptr;
}
void* realloc(void* p, std::size_t size) {
    if (!admit()) return nullptr;
    // A block that moves or shrinks is counted out first; one that stays put is counted again below.
    const std::size_t before = p ? malloc_usable_size(p) : 0;
    void* q = __libc_realloc(p, size);
    if (q || size == 0) g_liveBytes.fetch_sub(before, std::memory_order_relaxed);
    return held(q);
}
void* memalign(std::size_t alignment, std::size_t size) {
    return admit() ? held(__libc_memalign(alignment, size)) : nullptr;
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    return memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = memalign(alignment, size);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
void free(void* p) {
    release(p);
    __libc_free(p);
}
}
#endif

bool MallocCounter::available() {
#if ORBELANE_MALLOC_REPLACED
    return true;
#else
    return false;
#endif
}

MallocCounter::MallocCounter() {
    begin(kNever);
}
MallocCounter::~MallocCounter() {
    t_counting = false;
}
std::size_t MallocCounter::count() const {
    return t_count;
}

MallocFailure::MallocFailure(std::size_t failAt) {
    begin(failAt);
}
MallocFailure::~MallocFailure() {
    t_counting = false;
    t_failAt = kNever;
}
bool MallocFailure::fired() const {
    return t_fired;
}
std::size_t MallocFailure::count() const {
    return t_count;
}

std::size_t BytesInUse() {
    return g_liveBytes.load(std::memory_order_relaxed);
}

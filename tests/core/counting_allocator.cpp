/*
 * Counts the allocation calls a thread makes while an AllocationCounter is alive by standing in
 * for the C library's allocation functions. Each wrapper raises a thread-local count if the
 * thread's depth is above zero, then forwards to glibc's internal entry point. The counter's
 * constructor and destructor move that depth, so other threads do not disturb the result.
 */
#include "counting_allocator.h"

#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORBELANE_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ORBELANE_TEST_SANITIZED 1
#endif

namespace {

thread_local long t_count = 0;
thread_local int t_depth = 0;

}  // namespace

#if defined(__GLIBC__) && !defined(ORBELANE_TEST_SANITIZED)

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);

void* malloc(std::size_t size) {
    if (t_depth > 0) ++t_count;
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    if (t_depth > 0) ++t_count;
    return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) {
    if (t_depth > 0) ++t_count;
    return __libc_realloc(p, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    if (t_depth > 0) ++t_count;
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    if (t_depth > 0) ++t_count;
    *out = __libc_memalign(alignment, size);
    return *out != nullptr ? 0 : 12;  // ENOMEM
}
}

bool AllocationCounter::available() {
    return true;
}

#else

bool AllocationCounter::available() {
    return false;
}

#endif

AllocationCounter::AllocationCounter() {
    // The outermost counter alone zeroes the count. A nested one carries on from it, so its
    // count() includes calls made before it began.
    if (t_depth++ == 0) t_count = 0;
}

AllocationCounter::~AllocationCounter() {
    --t_depth;
}

long AllocationCounter::count() const {
    return t_count;
}

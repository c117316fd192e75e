#include "support/counting_malloc.h"

#include <malloc.h>

#include <cerrno>
#include <cstdint>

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

// Counts one allocation; false when it is the one to refuse.
bool admit() {
    if (!t_counting) return true;
    if (t_count++ != t_failAt) return true;
    t_fired = true;
    errno = ENOMEM;
    return false;
}

void begin(std::size_t failAt) {
    t_count = 0;
    t_failAt = failAt;
    t_fired = false;
    t_counting = true;
}

}  // namespace

extern "C" {
void* malloc(std::size_t size) {
    return admit() ? __libc_malloc(size) : nullptr;
}
void* calloc(std::size_t count, std::size_t size) {
    return admit() ? __libc_calloc(count, size) : nullptr;
}
void* realloc(void* p, std::size_t size) {
    return admit() ? __libc_realloc(p, size) : nullptr;
}
void* memalign(std::size_t alignment, std::size_t size) {
    return admit() ? __libc_memalign(alignment, size) : nullptr;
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
    __libc_free(p);
}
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
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

#pragma once

// Counts the heap allocations (malloc, calloc, realloc and the aligned forms, so operator new too) that
// the calling thread makes while a counter is alive. The count works where the C library's allocator can
// be wrapped (glibc without a sanitizer, which brings its own); elsewhere available() is false.
class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    long count() const;
    static bool available();
};

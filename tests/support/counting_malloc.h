#pragma once

#include <cstddef>

// The C allocator of the whole process, library included, replaced by one that keeps the bytes the process
// holds and counts the calls made on the calling thread, and can make one of them fail. It sits below
// operator new, so it also sees what containers, C code and third-party libraries allocate. The benchmark's
// heap lines and the tests' allocation checks share it. The replacement needs glibc and a build without a
// sanitizer, which brings its own allocator; elsewhere available() is false and nothing is counted.

/// Counts malloc, calloc, realloc and the aligned forms called on this thread while it lives.
class MallocCounter {
public:
    MallocCounter();
    ~MallocCounter();
    MallocCounter(const MallocCounter&) = delete;
    MallocCounter& operator=(const MallocCounter&) = delete;

    std::size_t count() const;
    /// True where the allocator is replaced.
    static bool available();
};

/// Makes the allocation with index `failAt` (0 is the first) on this thread return null, as an exhausted
/// heap does; operator new then throws std::bad_alloc. Counts like MallocCounter.
class MallocFailure {
public:
    explicit MallocFailure(std::size_t failAt);
    ~MallocFailure();
    MallocFailure(const MallocFailure&) = delete;
    MallocFailure& operator=(const MallocFailure&) = delete;

    /// True once the chosen allocation was refused.
    bool fired() const;
    std::size_t count() const;
};

/// Bytes that the process holds from the C allocator at this moment, by every thread, as it sized the blocks.
std::size_t BytesInUse();

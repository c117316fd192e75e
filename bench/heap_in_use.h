#pragma once

#include <cstddef>

// The C allocator of the benchmark program, replaced by one that keeps the bytes that the process holds,
// so that a codec's heap is measured where every allocation passes: below operator new, containers, C code
// and the library's own dependencies alike. Counted by the allocator's usable size of each block.

/// Bytes held from malloc, calloc, realloc and the aligned forms at this moment, by every thread.
std::size_t heap_bytes_in_use();

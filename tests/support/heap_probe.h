#pragma once

// Counts the allocations made through operator new on the calling thread, for tests that check that an audio
// path allocates nothing. A test program that uses it links the one replacement of the global operators
// (tests/<layer>/heap_probe.cpp).

#include <cstddef>

namespace heap_probe {

/// Allocations through operator new made by this thread since it started.
std::size_t allocations();

}  // namespace heap_probe

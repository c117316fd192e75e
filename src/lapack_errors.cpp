// Error handlers of the BLAS and LAPACK that are linked into the library. The stock ones print and end
// the process; a host must never lose its work to a bad argument, so these return and leave the
// caller to see a non-zero info, which every caller here answers with zero-filled outputs.
// The stock cblas_xerbla is also not position-independent, so it must not be pulled from the archive.

#include <cstddef>

extern "C" {

void xerbla_(const char* /*routine*/, const int* /*info*/, std::size_t /*routine_length*/) {}

void cblas_xerbla(int /*info*/, const char* /*routine*/, const char* /*format*/, ...) {}
}

/*
 * Switches the calling thread's floating-point control register to flush subnormals and puts the
 * old value back on destruction. The register belongs to the thread, so an object must be
 * destroyed on the thread that made it, and nested ones in reverse order. On other processors both
 * steps compile to nothing.
 */
#include "platform/float_mode.h"

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
#include <xmmintrin.h>
#define ORBELANE_FP_SSE 1
#elif defined(__aarch64__)
#define ORBELANE_FP_ARM64 1
#endif

namespace platform {

namespace {

#if ORBELANE_FP_SSE
constexpr unsigned kFlushToZero = 0x8000u;       // MXCSR.FZ
constexpr unsigned kDenormalsAreZero = 0x0040u;  // MXCSR.DAZ
#elif ORBELANE_FP_ARM64
constexpr std::uint64_t kFlushToZero = 1ull << 24;  // FPCR.FZ
#endif

}  // namespace

ScopedFlushDenormals::ScopedFlushDenormals() {
#if ORBELANE_FP_SSE
    saved_ = _mm_getcsr();
    // FZ covers results and DAZ covers operands, so SSE needs both bits.
    _mm_setcsr(static_cast<unsigned>(saved_) | kFlushToZero | kDenormalsAreZero);
#elif ORBELANE_FP_ARM64
    std::uint64_t fpcr;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
    saved_ = fpcr;
    fpcr |= kFlushToZero;
    __asm__ __volatile__("msr fpcr, %0" : : "r"(fpcr));
#endif
}

ScopedFlushDenormals::~ScopedFlushDenormals() {
#if ORBELANE_FP_SSE
    // Restores the whole register, so exception flags raised in between are dropped too.
    _mm_setcsr(static_cast<unsigned>(saved_));
#elif ORBELANE_FP_ARM64
    __asm__ __volatile__("msr fpcr, %0" : : "r"(saved_));
#endif
}

}  // namespace platform

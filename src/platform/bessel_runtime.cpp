#include "platform/bessel_runtime.h"

#include <cmath>

#if defined(__MINGW32__)
// MinGW's math.h hides the runtime's Bessel functions in strict standard mode; msvcrt still exports them.
extern "C" double __cdecl _jn(int, double);
extern "C" double __cdecl _yn(int, double);
#endif

namespace platform {

#ifdef _WIN32
double bessel_jn(int n, double x) {
    return _jn(n, x);
}
double bessel_yn(int n, double x) {
    return _yn(n, x);
}
#else
double bessel_jn(int n, double x) {
    return ::jn(n, x);
}
double bessel_yn(int n, double x) {
    return ::yn(n, x);
}
#endif

}  // namespace platform

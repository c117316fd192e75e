#include "platform/bessel_runtime.h"

#include <cmath>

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

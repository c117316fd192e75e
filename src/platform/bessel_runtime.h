#pragma once

namespace platform {

/// The C runtime's Bessel function of the first kind J_n(x) of integer order n (any real x).
double bessel_jn(int n, double x);

/// The C runtime's Bessel function of the second kind Y_n(x) of integer order n; -infinity at 0 and
/// not-a-number below it, as the runtime gives them.
double bessel_yn(int n, double x);

}  // namespace platform

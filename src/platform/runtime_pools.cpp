// The MinGW build links its own copy of libstdc++ into the DLL, and with it that copy's emergency pool for
// exceptions thrown when memory runs out: about 73 KB taken when the DLL loads, which libstdc++ never gives
// back. A host that loads and unloads the library (a plug-in scan) would lose it every time, so it goes back
// when the DLL's static objects are destroyed. Where libstdc++ is a shared library of its own, the process
// keeps one pool for its whole life and there is nothing to do.

#include <cstddef>  // defines __GLIBCXX__ when the library is libstdc++

#if defined(_WIN32) && defined(__GLIBCXX__)

namespace __gnu_cxx {
void __freeres();  // libstdc++'s release of its pools, made for leak checkers
}

namespace {

struct ReleaseRuntimePools {
    ReleaseRuntimePools() = default;
    ReleaseRuntimePools(const ReleaseRuntimePools&) = delete;
    ReleaseRuntimePools& operator=(const ReleaseRuntimePools&) = delete;
    ~ReleaseRuntimePools() { __gnu_cxx::__freeres(); }
};

const ReleaseRuntimePools g_releaseAtUnload;

}  // namespace

#endif

# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (the posix-thread flavour, which gives
# std::thread and std::mutex). scripts/build-windows.sh builds the dependencies with this same file and
# passes their prefixes in ORBELANE_WINDOWS_PREFIXES.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triplet}-g++-posix)
set(CMAKE_Fortran_COMPILER ${_triplet}-gfortran-posix)
set(CMAKE_RC_COMPILER ${_triplet}-windres)

# Try-compiles see the prefixes too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORBELANE_WINDOWS_PREFIXES)
set(CMAKE_FIND_ROOT_PATH /usr/${_triplet} ${ORBELANE_WINDOWS_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# KissFFT is found through its pkg-config file, which must come from the prefixes and not from Linux.
set(_pkgconfig_dirs "")
foreach(_prefix IN LISTS ORBELANE_WINDOWS_PREFIXES)
  list(APPEND _pkgconfig_dirs ${_prefix}/lib/pkgconfig)
endforeach()
list(JOIN _pkgconfig_dirs ":" _pkgconfig_dirs)
set(ENV{PKG_CONFIG_LIBDIR} "${_pkgconfig_dirs}")
set(ENV{PKG_CONFIG_PATH} "")

# ctest runs the Windows programs under Wine when it is installed.
if(EXISTS /usr/lib/wine/wine64)
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
endif()

# Programs carry their runtimes too, so that they run without MinGW's DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# GCC for Win64 cannot realign the stack for 32- and 64-byte vectors: the ABI gives 16 bytes, and a spilled AVX2
# or AVX-512 register may land on an address that an aligned move faults on. The assembler writes every aligned
# vector move as the unaligned one, which costs nothing on aligned data on the processors with those units.
set(CMAKE_C_FLAGS_INIT -Wa,-muse-unaligned-vector-move)
set(CMAKE_CXX_FLAGS_INIT -Wa,-muse-unaligned-vector-move)

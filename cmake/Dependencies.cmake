# Every dependency comes from Debian's packages (scripts/packages.txt).
find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(hwy REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(KISSFFT REQUIRED IMPORTED_TARGET kissfft-float)

# Reference BLAS and LAPACK, linked statically so that they cannot collide with a BLAS loaded by the host.
# Debian's top-level liblapack.a/libblas.a are alternatives that may point at any vendor; take the
# reference builds in their own subfolders unless another vendor is asked for.
if(WIN32)
  # The cross-built reference LAPACK (scripts/build-windows.sh) keeps CBLAS in an archive of its own; the
  # compiler driver finds the Fortran runtime, which the library's link takes statically.
  find_library(ORBELANE_LAPACKE_A NAMES liblapacke.a REQUIRED)
  find_library(ORBELANE_LAPACK_A NAMES liblapack.a REQUIRED)
  find_library(ORBELANE_CBLAS_A NAMES libcblas.a REQUIRED)
  find_library(ORBELANE_BLAS_A NAMES libblas.a REQUIRED)
  set(ORBELANE_GFORTRAN gfortran quadmath)
  find_path(ORBELANE_LAPACKE_INCLUDE lapacke.h REQUIRED)
  find_path(ORBELANE_CBLAS_INCLUDE cblas.h REQUIRED)
  set(_lapack_archives ${ORBELANE_LAPACKE_A} ${ORBELANE_LAPACK_A} ${ORBELANE_CBLAS_A} ${ORBELANE_BLAS_A})
else()
  if(ORBELANE_LAPACK_VENDOR STREQUAL "reference")
    set(_lapack_dir /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/lapack)
    set(_blas_dir /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/blas)
  else()
    set(_lapack_dir ${ORBELANE_LAPACK_VENDOR})
    set(_blas_dir ${ORBELANE_LAPACK_VENDOR})
  endif()
  find_library(ORBELANE_LAPACKE_A NAMES liblapacke.a REQUIRED)
  find_library(ORBELANE_LAPACK_A NAMES liblapack.a PATHS ${_lapack_dir} NO_DEFAULT_PATH REQUIRED)
  find_library(ORBELANE_BLAS_A NAMES libblas.a PATHS ${_blas_dir} NO_DEFAULT_PATH REQUIRED)
  find_library(ORBELANE_GFORTRAN NAMES gfortran libgfortran.so.5 REQUIRED)
  find_path(ORBELANE_LAPACKE_INCLUDE lapacke.h REQUIRED)
  find_path(ORBELANE_CBLAS_INCLUDE cblas.h PATH_SUFFIXES ${CMAKE_LIBRARY_ARCHITECTURE} REQUIRED)
  set(_lapack_archives ${ORBELANE_LAPACKE_A} ${ORBELANE_LAPACK_A} ${ORBELANE_BLAS_A})
endif()

# Our error handlers go in as an object file ahead of the archives, so that the stock ones, which end the
# process, are never pulled in.
add_library(orbelane_lapack_errors OBJECT ${PROJECT_SOURCE_DIR}/src/lapack_errors.cpp)
add_library(orbelane_lapack INTERFACE)
target_include_directories(orbelane_lapack SYSTEM INTERFACE ${ORBELANE_LAPACKE_INCLUDE} ${ORBELANE_CBLAS_INCLUDE})
target_link_libraries(orbelane_lapack INTERFACE
  $<TARGET_OBJECTS:orbelane_lapack_errors>
  ${_lapack_archives} ${ORBELANE_GFORTRAN} m)

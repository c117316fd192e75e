#!/usr/bin/env bash
# Cross-builds build/windows/orbelane.dll, its import library, the Windows test programs and the example host
# with MinGW-w64, from the same sources and options as the Linux build (preset "windows").
#
# The dependencies come from Debian's source packages of the very versions that the Linux build uses, built
# once with the same toolchain file into a cache outside the clone, one folder per package and version:
#   ${XDG_CACHE_HOME:-$HOME/.cache}/orbelane/windows/<package>-<version>
# A finished folder (it holds .built) is reused as it stands; delete it to build that package again.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

root=$PWD
toolchain=$root/cmake/toolchains/x86_64-w64-mingw32.cmake
cache=${XDG_CACHE_HOME:-$HOME/.cache}/orbelane/windows
mkdir -p "$cache"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# The version of the Debian source package behind an installed package, so that Windows gets what Linux has.
source_version() { dpkg-query -W -f='${source:Version}' "$1"; }

declare -A version=(
  [lapack]=$(source_version liblapack-dev)
  [highway]=$(source_version libhwy-dev)
  [kissfft]=$(source_version libkissfft-dev)
  [googletest]=$(source_version googletest)
  [boost]=$(source_version libboost-dev)
)
prefix() { echo "$cache/$1-${version[$1]}"; }

# Only what the library and its tests use: no tests, examples, tools or shared libraries of the dependencies.
declare -A options=(
  [lapack]="-DCBLAS=ON -DLAPACKE=ON -DBUILD_TESTING=OFF -DTEST_FORTRAN_COMPILER=OFF"
  [highway]="-DHWY_ENABLE_CONTRIB=OFF -DHWY_ENABLE_EXAMPLES=OFF -DHWY_ENABLE_TESTS=OFF -DBUILD_TESTING=OFF"
  [kissfft]="-DKISSFFT_DATATYPE=float -DKISSFFT_STATIC=ON -DKISSFFT_TEST=OFF -DKISSFFT_TOOLS=OFF
             -DCMAKE_INSTALL_INCLUDEDIR=include -DCMAKE_INSTALL_LIBDIR=lib"
  [googletest]="-DBUILD_GMOCK=OFF"
)

# apt-get source needs a deb-src line for bookworm main; add one when the machine has none.
ensure_deb_src() {
  if ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    # apt refuses two entries for one archive that name different keyrings: follow the one already there.
    local keyring=/usr/share/keyrings/debian-archive-keyring.gpg options=""
    grep -rqs "Signed-By: *$keyring" /etc/apt/sources.list.d/ && options="[signed-by=$keyring] "
    echo "deb-src ${options}http://deb.debian.org/debian bookworm main" |
      $sudo tee /etc/apt/sources.list.d/orbelane-bookworm-src.list >/dev/null
  fi
  $sudo apt-get update -qq
}

# Configures, builds and installs one package from its source tree into its cache folder. The folder counts
# as built only once .built is written, so that an interrupted build is made again from the start.
build_package() {
  local name=$1 source=$2 jobs=$3 work=$4
  local final
  final=$(prefix "$name")
  rm -rf "$final"
  # shellcheck disable=SC2086  # the options are words
  cmake -S "$source" -B "$work/build-$name" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DCMAKE_INSTALL_PREFIX="$final" \
    ${options[$name]} >"$work/$name.log" 2>&1 &&
    cmake --build "$work/build-$name" -j "$jobs" >>"$work/$name.log" 2>&1 &&
    cmake --install "$work/build-$name" >>"$work/$name.log" 2>&1 ||
    { cat "$work/$name.log" >&2; echo "windows: building $name failed" >&2; return 1; }
  # The vector kernels use Highway's header-only math functions; its contrib libraries are not needed.
  if [ "$name" = highway ]; then
    mkdir -p "$final/include/hwy/contrib/math" && cp "$source"/hwy/contrib/math/*.h "$final/include/hwy/contrib/math/"
  fi
  touch "$final/.built"
  echo "windows: built $name ${version[$name]} into $final"
}

if [ ! -e "$(prefix boost)/.built" ]; then
  # Boost serves as headers alone; the rest of /usr/include is Linux's C library and must stay out of sight.
  mkdir -p "$(prefix boost)/include"
  ln -sfn /usr/include/boost "$(prefix boost)/include/boost"
  touch "$(prefix boost)/.built"
fi

missing=()
for name in lapack highway kissfft googletest; do
  [ -e "$(prefix "$name")/.built" ] || missing+=("$name")
done
if [ ${#missing[@]} -gt 0 ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  fetch=()
  for name in "${missing[@]}"; do [ "$name" = googletest ] || fetch+=("$name=${version[$name]}"); done
  if [ ${#fetch[@]} -gt 0 ]; then
    ensure_deb_src
    (cd "$work" && apt-get source -qq "${fetch[@]}" >/dev/null 2>&1) ||
      { echo "windows: apt-get source ${fetch[*]} failed" >&2; exit 1; }
  fi
  # LAPACK's Fortran takes most of the time; the others finish within seconds beside it.
  cores=$(nproc)
  pids=()
  for name in "${missing[@]}"; do
    case $name in
      lapack) source=$(echo "$work"/lapack-*/) jobs=$cores ;;
      googletest) source=/usr/src/googletest jobs=4 ;;
      *) source=$(echo "$work/$name"-*/) jobs=2 ;;
    esac
    build_package "$name" "$source" "$jobs" "$work" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid"; done
fi

prefixes=""
for name in lapack highway kissfft googletest boost; do prefixes+="${prefixes:+;}$(prefix "$name")"; done
export ORBELANE_WINDOWS_PREFIXES=$prefixes
cmake --preset windows "$@" >/dev/null
cmake --build --preset windows

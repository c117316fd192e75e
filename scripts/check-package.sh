#!/usr/bin/env bash
# Installs the release build into a scratch prefix and builds the README's host against the installed copy,
# with g++ and clang++, through pkg-config and through the CMake package; each build must run and print
# what the README says it prints.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --preset release >/dev/null
cmake --build --preset release --target orbelane >/dev/null
cmake --install build/release --prefix "$work/prefix" >/dev/null
sed -n '/<!-- readme-host -->/,/^```$/p' README.md | sed '1,2d;$d' > "$work/host.cpp"
expected=$(grep -o 'It prints `[^`]*`' README.md | sed 's/It prints `\(.*\)`/\1/')

check() {
  local what=$1 binary=$2
  local got
  got=$(LD_LIBRARY_PATH="$work/prefix/lib" "$binary")
  if [ "$got" != "$expected" ]; then
    echo "package check, $what: printed '$got', the README says '$expected'" >&2
    exit 1
  fi
  echo "package check, $what: ok"
}

for cxx in g++ clang++; do
  export PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig"
  # shellcheck disable=SC2046
  $cxx -std=c++20 "$work/host.cpp" -o "$work/host-pc-$cxx" $(pkg-config --cflags --libs orbelane)
  check "$cxx with pkg-config" "$work/host-pc-$cxx"

  mkdir -p "$work/cmake-$cxx"
  cat > "$work/cmake-$cxx/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(ReadmeHost LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(Orbelane REQUIRED)
add_executable(host "$work/host.cpp")
target_link_libraries(host PRIVATE Orbelane::Orbelane)
CMAKE
  cmake -S "$work/cmake-$cxx" -B "$work/cmake-$cxx/build" -G Ninja -DCMAKE_CXX_COMPILER=$cxx \
    -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
  cmake --build "$work/cmake-$cxx/build" >/dev/null
  check "$cxx with find_package" "$work/cmake-$cxx/build/host"
done

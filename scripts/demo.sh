#!/usr/bin/env bash
# Builds the library and the example host, then runs the host: it loads the library at run time,
# renders its scene and writes the result into build/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target orbelane example_host
mkdir -p build/demo
build/release/examples/example_host build/release/liborbelane.so build/demo

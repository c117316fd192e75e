#!/usr/bin/env bash
# Builds the library and runs every test, in the release build and under the address and
# undefined-behaviour sanitizers. Installs the packages it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

scripts/check-format.sh
scripts/check-layers.sh

for preset in release asan; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

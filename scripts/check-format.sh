#!/usr/bin/env bash
# Fails when a C++ source of ours differs from what clang-format makes of it.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -co --exclude-standard -- '*.h' '*.hpp' '*.cpp' '*.c' | grep -v '^src/data/' |
  xargs -r clang-format --dry-run --Werror

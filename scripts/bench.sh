#!/usr/bin/env bash
# Builds the release library and the benchmark, then times every codec against its budget.
# Extra arguments go to Google Benchmark, e.g. --benchmark_min_time=0.01 for a quick pass.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target orbelane orbelane_bench
build/release/bench/orbelane_bench "$@"

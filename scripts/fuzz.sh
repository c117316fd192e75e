#!/usr/bin/env bash
# Builds the fuzzer over the host interface with clang and runs it with the address and undefined-behaviour
# sanitizers, a leak check and a cap on memory. With a number of runs (CI) the run is seeded and repeatable;
# with "--seconds N" it explores for that long from a random seed.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--seconds" ]; then bound=(-max_total_time="$2"); else bound=(-seed=1 -runs="${1:-40000}"); fi
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target interface_fuzzer
corpus="$(mktemp -d)"
trap 'rm -rf "$corpus"' EXIT
status=0
build/fuzz/tests/interface_fuzzer "${bound[@]}" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
  -print_final_stats=1 -artifact_prefix=build/fuzz/ "$corpus" >build/fuzz/fuzz.log 2>&1 || status=$?
grep -E '^(stat::|SUMMARY|==[0-9]+==ERROR|broken promise)' build/fuzz/fuzz.log || true
exit "$status"

#!/usr/bin/env bash
# Builds the library and the host tests with the thread sanitizer and runs the tests that call it from many
# threads at once. Any report fails the run (the sanitizer's exit code), and so does a deadlock (the time
# limit). Nothing is suppressed.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset tsan >/dev/null
cmake --build --preset tsan --target host_tests
TSAN_OPTIONS="halt_on_error=0 exitcode=66 second_deadlock_stack=1" \
  timeout 600 build/tsan/tests/host_tests --gtest_brief=1 \
  --gtest_filter='Threads.*:DecoderThreads.*:*ConcurrentReads.*:ConcurrentMoves.*:Loading.EntryPointsAgreeAlsoWhenRacingToTheFirstCall'

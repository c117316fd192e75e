#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over every library source, in parallel, with the release
# build's compile commands. Prints each finding once (a header's findings repeat in every file that includes
# it) and fails on any. ORBELANE_TIDY_JOBS sets the number of parallel runs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
cmake --preset release >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The generated tables of src/data are left out (their headers are checked where they are included); the
# built-in HRIRs alone would take longer than the rest together.
sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' build/release/compile_commands.json |
  grep "^$root/src/" | grep -v "^$root/src/data/" | sort -u > "$work/all"
# The vector kernels, compiled once per instruction set, take longest: start them first.
{ grep '/core/simd/' "$work/all" || true; grep -v '/core/simd/' "$work/all"; } > "$work/sources"
export work
status=0
xargs -P "${ORBELANE_TIDY_JOBS:-$(nproc)}" -I{} sh -c '
  clang-tidy -p build/release --quiet "$1" > "$work/$(echo "$1" | tr / _).log" 2>/dev/null' _ {} \
  < "$work/sources" || status=$?

# The first line of each finding carries its place and its check; the lines after it show the source.
cat "$work"/*.log | { grep -E '^[^ ].*:[0-9]+:[0-9]+: (warning|error):' || true; } | sed "s|^$root/||" | sort -u \
  > "$work/findings"
if [ -s "$work/findings" ] || [ "$status" -ne 0 ]; then
  cat "$work/findings"
  echo "tidy: $(wc -l < "$work/findings") findings in $(wc -l < "$work/sources") sources" >&2
  exit 1
fi
echo "tidy: $(wc -l < "$work/sources") sources clean"

#!/usr/bin/env bash
# Fails when a library source includes a header of a layer above its own. Calls go one way:
#   codecs -> nodes -> modules -> spatial -> core -> data -> platform
# and only the vector kernels of src/core include Highway.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each layer with the layers that it may include (public headers, orbelane/, are open to every layer).
declare -A allowed=(
  [platform]="platform"
  [data]="data platform"
  [core]="core data platform"
  [spatial]="spatial core data platform"
  [modules]="modules spatial core data platform"
  [nodes]="nodes modules spatial core data platform"
  [codecs]="codecs nodes modules spatial core data platform"
)

failures=0
for layer in "${!allowed[@]}"; do
  pattern=$(echo "${allowed[$layer]} orbelane" | sed 's/ /|/g')
  if found=$(git grep --untracked -nE '^#include "[a-z_]+/' -- "src/$layer" | grep -vE "#include \"($pattern)/"); then
    echo "$found" | sed "s/\$/   <- $layer includes above itself/"
    failures=$((failures + 1))
  fi
done
if found=$(git grep --untracked -nE '^#include <hwy/' -- src | grep -v '^src/core/'); then
  echo "$found" | sed 's/$/   <- Highway outside src\/core/'
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] || exit 1
echo "layers: every include points down"

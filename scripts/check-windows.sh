#!/usr/bin/env bash
# How far Windows goes here: every source of the library compiles with MinGW-w64, and clang lays out the
# public interface for the MSVC ABI with its 44 slots in their fixed order. Nothing is linked or run.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The dependencies' headers, without the rest of the host's include folder (its C library is not Windows').
mkdir -p "$work/include"
for dir in boost hwy; do ln -s "/usr/include/$dir" "$work/include/$dir"; done
for header in /usr/include/kissfft/*.h /usr/include/lapack*.h \
  /usr/include/"$(gcc -print-multiarch)"/cblas*.h; do
  ln -s "$header" "$work/include/"
done

export work
git ls-files 'src/*.cpp' | xargs -P "$(nproc)" -I{} sh -c '
  x86_64-w64-mingw32-g++-posix -std=c++20 -O0 -Wall -Werror -Isrc -Iinclude -isystem "$work/include" \
    -Dkiss_fft_scalar=float -DORBELANE_BUILDING_LIBRARY -c "$1" -o "$work/$(echo "$1" | tr / _).o"' _ {}
echo "windows: $(git ls-files 'src/*.cpp' | wc -l) library sources compile with MinGW-w64"

# The MSVC layout of the interface. A freestanding <cstdint> stands in for the MSVC library headers.
mkdir -p "$work/msvc"
printf '#pragma once\n#include <stdint.h>\nnamespace std { using ::int32_t; using ::uint32_t; }\n' > "$work/msvc/cstdint"
printf '#include "orbelane/Orbelane.h"\nint use(OrbelaneInterface* o) { return o->GetVersion(); }\n' > "$work/layout.cpp"
clang++ --target=x86_64-pc-windows-msvc -std=c++20 -ffreestanding -nostdinc++ -isystem "$work/msvc" -Iinclude \
  -S -o /dev/null -Xclang -fdump-vtable-layouts "$work/layout.cpp" > "$work/layout.txt"
slots=$(sed -n "/^VFTable indices for 'OrbelaneInterface'/,/^$/p" "$work/layout.txt" |
  sed -n 's/^ *[0-9]* | .*OrbelaneInterface::\([A-Za-z~]*\)(.*/\1/p' | tr '\n' ' ')
expected="~OrbelaneInterface GetVersion SetName DestroyAllCodecs GetCodecTypeForIO GetCodecType MakeHandle \
CreateCodec SetCodecName DestroyCodec SetCodecIO GetCodecIO SetCodecInputs SetCodecOutputs SetCodecSampleRate \
SetCodecAccumulate FindCodec DumpCodec GetCodecLatency ProcessCodec SetCodecRotation SetEncoderStem \
SetEncoderRoomType ConfigureDecoder SetDecoderStem SetCodecIODirect SetPowerMapDisplayWidth \
SetPowerMapFieldOfView SetPowerMapReservedPair ReadPowerMap ReadDOA GetCodecMap GetCodecMapAlias \
CreateEncoderNode CreateDecoderNode CreateTransformerNode CreatePowerMapMeterNode CreateDOAMeterNode \
OrderFromChannelCount ChannelCountFromOrder GetLayoutChannelCount GetLayoutVariant GetLayoutExtra MakeLayoutCode "
if [ "$slots" != "$expected" ]; then
  echo "windows: the MSVC layout of OrbelaneInterface is not the fixed one:" >&2
  echo "  got      $slots" >&2
  echo "  expected $expected" >&2
  exit 1
fi
echo "windows: OrbelaneInterface has its 44 slots in order under the MSVC ABI"

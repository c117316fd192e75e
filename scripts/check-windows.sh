#!/usr/bin/env bash
# The Windows library, built and run. scripts/build-windows.sh cross-builds orbelane.dll, the Windows test
# programs and the example host with MinGW-w64; then:
#   - the DLL imports Windows' own DLLs alone and exports exactly the three entry points;
#   - under Wine, in a fresh prefix: the platform and host tests, the core tests once on each instruction set
#     of the vector kernels, the README's host linked against the import library, and the example host, whose
#     WAV files must match those of the Linux build;
#   - clang lays out the public interface for the MSVC ABI with its 44 slots in their fixed order.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build-windows.sh >/dev/null
build=build/windows
work=$(mktemp -d)
export WINEPREFIX="$work/wine" WINEDEBUG=-all
wine=/usr/lib/wine/wine64
# Wine's server outlives the programs by a few seconds; stop it so that nothing lingers.
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT

# Imports and exports.
dump=$(x86_64-w64-mingw32-objdump -p "$build/orbelane.dll")
imports=$(sed -n 's/^\tDLL Name: //p' <<<"$dump" | sort | tr '\n' ' ')
exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^\t\[ *[0-9]*\] //p' <<<"$dump" | sort | tr '\n' ' ')
for dll in $imports; do
  if ! grep -qixE '(kernel32|msvcrt|advapi32|user32|ntdll|bcrypt)\.dll' <<<"$dll"; then
    echo "windows: orbelane.dll imports $dll, which Windows does not have of its own" >&2
    exit 1
  fi
done
if [ "$exports" != "GetDLLInterface GetOrbelaneInterface GetOrbelaneVersion " ]; then
  echo "windows: orbelane.dll exports $exports" >&2
  exit 1
fi
echo "windows: orbelane.dll imports ${imports}and exports ${exports% }"

"$wine" wineboot --init >/dev/null 2>&1
ctest --preset windows

# The README's host, linked against the import library as a MinGW host would be.
sed -n '/<!-- readme-host -->/,/^```$/p' README.md | sed '1,2d;$d' > "$work/readme_host.cpp"
x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -static -Iinclude "$work/readme_host.cpp" "$build/liborbelane.dll.a" \
  -o "$build/readme_host.exe"
expected=$(grep -o 'It prints `[^`]*`' README.md | sed 's/It prints `\(.*\)`/\1/')
got=$("$wine" "$build/readme_host.exe" | tr -d '\r')
if [ "$got" != "$expected" ]; then
  echo "windows: the README's host printed '$got', the README says '$expected'" >&2
  exit 1
fi
echo "windows: the README's host prints '$got'"

# The example host on both systems: the same scene, the same files to float rounding (the two C runtimes'
# sines and exponentials differ in the last bits).
cmake --preset release >/dev/null
cmake --build --preset release --target orbelane example_host >/dev/null
mkdir -p "$work/linux" "$work/windows"
build/release/examples/example_host build/release/liborbelane.so "$work/linux" >/dev/null
"$wine" "$build/examples/example_host.exe" "Z:$PWD/$build/orbelane.dll" "Z:$work/windows" >/dev/null
g++ -std=c++20 -O2 scripts/compare-wav.cpp -o "$work/compare-wav"
for file in scene_order3 scene_headphones scene_loudspeakers; do
  "$work/compare-wav" "$work/linux/$file.wav" "$work/windows/$file.wav" 1e-5
done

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

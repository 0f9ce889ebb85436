#!/usr/bin/env bash
# One workload through the export on the i386 .so and on the DLL under Wine:
# the figures should match, Wine running the DLL's code natively.
#   bench/wine/run.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
for p in linux-x86 windows-x86; do
  cmake --preset $p >/dev/null && cmake --build --preset $p -j "$(nproc)" --target nzanth >/dev/null
done
out=build/bench-wine
mkdir -p "$out"
gcc -m32 -O2 -Iinclude bench/wine/export_timing.c -ldl -o "$out/export_timing"
i686-w64-mingw32-gcc -O2 -static -Iinclude bench/wine/export_timing.c -o "$out/export_timing.exe"
so=$(ls build/linux-x86/bin/libnzanth.so.* | head -n 1)
echo "linux-x86 ($so):"
"$out/export_timing" "$so" bench/data
export WINEPREFIX="$root/build/wineprefix-bench" WINEDEBUG=-all
wineserver -p </dev/null >/dev/null 2>&1 || true
WINEDLLOVERRIDES="mscoree,mshtml=" wine wineboot -i </dev/null >/dev/null 2>&1 || true
echo "windows-x86 under Wine (build/windows-x86/bin/nzanth.dll):"
wine "$out/export_timing.exe" build/windows-x86/bin/nzanth.dll bench/data </dev/null
wineserver -k 2>/dev/null || true

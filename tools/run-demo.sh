#!/usr/bin/env bash
# Builds the library and runs the demo host against it: in a window where a
# display exists, otherwise offscreen, writing frames as BMP files to build/demo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset linux-x64 >/dev/null
cmake --build --preset linux-x64 -j "$(nproc)" --target demo_host nzanth
mkdir -p build/demo
exec build/linux-x64/bin/demo_host build/linux-x64/bin/libnzanth.so --out build/demo "$@"

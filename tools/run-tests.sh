#!/usr/bin/env bash
# Builds every target and runs every test: linux-x64 under ASan+UBSan, the
# threads, window, dialog and music tests under ThreadSanitizer, linux-x64
# release (with the install tree, the Debian package and the Windows zip checked;
# the benchmark presets are built too), linux-i386, the Windows DLL under Wine,
# and a short smoke run of each fuzzer.
# Exits non-zero on any failure.
# Usage: tools/run-tests.sh [target ...]   (targets: asan tsan x64 x86 windows fuzz)
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# Window tests need a display: the whole run happens inside one X server.
if [ -z "${NZ_IN_XVFB:-}" ]; then
  NZ_IN_XVFB=1 exec xvfb-run -a -s '-screen 0 1280x1024x24' bash "$0" "$@"
fi

jobs=$(nproc)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(asan tsan x64 x86 windows fuzz)

export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

failed=()

build() {   # preset
  mkdir -p build && cmake --preset "$1" >"build/$1.log" 2>&1 && cmake --build --preset "$1" -j "$jobs" >>"build/$1.log" 2>&1 \
    || { tail -n 60 "build/$1.log"; return 1; }
}

run_ctest() {   # build dir
  ctest --test-dir "$1" -j "$jobs" --output-on-failure --timeout 600
}

run_windows() {
  export WINEPREFIX="$root/build/wineprefix" WINEDEBUG=-all
  # Wine's server and system processes start detached first, or ctest waits on their pipes.
  wineserver -k 2>/dev/null || true
  wineserver -p </dev/null >/dev/null 2>&1
  WINEDLLOVERRIDES="mscoree,mshtml=" wine wineboot -i </dev/null >/dev/null 2>&1
  run_ctest build/windows-x86
  local rc=$?
  wineserver -k 2>/dev/null || true
  return $rc
}

for t in "${targets[@]}"; do
  echo "=== $t ==="
  case $t in
    asan)    build linux-x64-asan && run_ctest build/linux-x64-asan ;;
    tsan)    build linux-x64-tsan && ctest --test-dir build/linux-x64-tsan -L tsan --output-on-failure ;;
    x64)     build linux-x64 && run_ctest build/linux-x64 && build linux-x64-bench ;;
    x86)     build linux-x86 && run_ctest build/linux-x86 && build linux-x86-bench ;;
    windows) build windows-x86 && run_windows ;;
    fuzz)    build fuzz && run_ctest build/fuzz ;;
    *) echo "unknown target $t"; false ;;
  esac || failed+=("$t")
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED targets: ${failed[*]}"
  exit 1
fi
echo "all targets passed: ${targets[*]}"

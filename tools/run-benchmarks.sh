#!/usr/bin/env bash
# Runs every benchmark (peers side by side in the same process) on linux-x64 and
# linux-x86, each against the peers built for that target, and turns the results
# into docs/performance.md with a chart per area. Run on a quiet machine.
#   tools/run-benchmarks.sh [extra Google Benchmark flags]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
tools/fetch-allegro-i386.sh   # Allegro 4 for i386, unpacked beside the build
flags=(--benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_min_time=0.2
       --benchmark_enable_random_interleaving=true "$@")
out=build/bench-results
results=()
for target in linux-x64 linux-x86; do
  cmake --preset $target-bench >/dev/null
  cmake --build --preset $target-bench -j "$(nproc)"
  mkdir -p "$out/$target"
  for b in bench_blit bench_conversions bench_codecs bench_font bench_blend bench_stretch bench_png bench_present; do
    [ -x build/$target-bench/bin/$b ] || continue   # presentation needs the SDL2 layer (x64)
    echo "running $target $b"
    SDL_VIDEODRIVER=offscreen build/$target-bench/bin/$b "${flags[@]}" \
      --benchmark_out="$out/$target/$b.json" --benchmark_out_format=json >/dev/null
    results+=("$target=$out/$target/$b.json")
  done
done
NZ_BENCH_COMMAND="tools/run-benchmarks.sh ${*:-}" NZ_BENCH_FLAGS="${flags[*]}" \
  python3 tools/bench/perf_report.py docs "${results[@]}"

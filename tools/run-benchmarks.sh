#!/usr/bin/env bash
# Runs every benchmark (peers side by side in the same process) and turns the
# results into docs/performance.md with its chart. Run on a quiet machine.
#   tools/run-benchmarks.sh [extra Google Benchmark flags]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset linux-x64-bench >/dev/null
cmake --build --preset linux-x64-bench -j "$(nproc)"
out=build/bench-results
mkdir -p "$out"
flags=(--benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_min_time=0.2
       --benchmark_enable_random_interleaving=true "$@")
for b in bench_blit bench_conversions bench_codecs bench_font bench_present; do
  echo "running $b"
  SDL_VIDEODRIVER=offscreen build/linux-x64-bench/bin/$b "${flags[@]}" \
    --benchmark_out="$out/$b.json" --benchmark_out_format=json >/dev/null
done
NZ_BENCH_COMMAND="tools/run-benchmarks.sh ${*:-}" NZ_BENCH_FLAGS="${flags[*]}" python3 tools/bench/perf_report.py docs "$out"/*.json

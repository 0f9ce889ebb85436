#!/usr/bin/env python3
"""Ratios of the blit benchmarks, from Google Benchmark's JSON output.

  bench_blit --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
             --benchmark_format=json > blit.json
  python3 ratios.py blit.json

Each figure is peer time / our time (above 1: ours is faster), from medians.
"""
import json
import sys
from collections import defaultdict

def medians(path):
    times = {}
    for b in json.load(open(path))["benchmarks"]:
        if b.get("aggregate_name", "median") != "median":
            continue
        times[b["run_name"]] = b["real_time"]
    return times

def main(path):
    t = medians(path)
    cases = defaultdict(dict)   # (mode, bpp, scene) -> peer -> time
    for name, v in t.items():
        mode, peer, bpp, scene = name.split("/")
        cases[(mode, int(bpp), scene)][peer] = v
    for mode in ("plain", "keyed"):
        ours = [p for p in next(iter(v for k, v in cases.items() if k[0] == mode)) if p.startswith(("builtin", "chosen", "iblit"))]
        peers = [p for p in next(iter(v for k, v in cases.items() if k[0] == mode)) if p not in ours]
        print(f"\n{mode}: time in us; ratios peer/ours")
        header = f"{'bpp':>3} {'scene':<16}" + "".join(f"{p:>15}" for p in ours) + \
                 "".join(f"{p[:14] + ' /chosen':>24}" for p in peers) + f"{'builtin/chosen':>16}"
        print(header)
        for (m, bpp, scene), row in sorted(cases.items()):
            if m != mode:
                continue
            line = f"{bpp:>3} {scene:<16}" + "".join(f"{row.get(p, float('nan')):>15.1f}" for p in ours)
            line += "".join(f"{row[p]:>11.1f} {row[p] / row['chosen']:>11.2f}x" for p in peers)
            line += f"{row['builtin'] / row['chosen']:>15.2f}x"
            print(line)
        print(f"\n{mode}: peer/builtin")
        for (m, bpp, scene), row in sorted(cases.items()):
            if m != mode:
                continue
            print(f"{bpp:>3} {scene:<16}" + "".join(f"{p:>20} {row[p] / row['builtin']:>5.2f}x" for p in peers))

if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "blit.json")

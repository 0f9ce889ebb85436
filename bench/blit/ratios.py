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
    order = {
        "plain": (["builtin", "chosen", "iblit_386", "iblit_mmx", "iblit_sse"], ["memcpy_rows", "sdl_blit"]),
        "keyed": (["builtin", "chosen", "iblit_mask_mmx", "iblit_mask_sse", "iblit_mask_mix", "iblit_mask_xmm"],
                  ["sdl_colorkey", "sdl_rle", "allegro_masked_blit"]),
    }
    for mode, (ours, peers) in order.items():
        rows = sorted((k, v) for k, v in cases.items() if k[0] == mode)
        print(f"\n{mode}: median time in us")
        print(f"{'bpp':>3} {'scene':<16}" + "".join(f"{p:>15}" for p in ours + peers))
        for (_, bpp, scene), row in rows:
            print(f"{bpp:>3} {scene:<16}" + "".join(f"{row[p]:>15.1f}" for p in ours + peers))
        print(f"\n{mode}: peer time / our time (above 1: ours faster)")
        print(f"{'bpp':>3} {'scene':<16}" + "".join(f"{p + '/' + o:>26}" for o in ("chosen", "builtin") for p in peers)
              + f"{'builtin/chosen':>16}")
        for (_, bpp, scene), row in rows:
            print(f"{bpp:>3} {scene:<16}" + "".join(f"{row[p] / row[o]:>25.2f}x" for o in ("chosen", "builtin") for p in peers)
                  + f"{row['builtin'] / row['chosen']:>15.2f}x")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "blit.json")

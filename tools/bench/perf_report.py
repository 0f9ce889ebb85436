#!/usr/bin/env python3
"""Turns the benchmarks' Google Benchmark JSON files into the performance page:
a table of ratios against every peer (peer time / our time, from medians; above
1 means nzanth is faster), a table of the figures that have no peer, and a bar
chart of the ratios drawn with gnuplot.

  perf_report.py OUT_DIR bench1.json [bench2.json ...]

Writes OUT_DIR/performance.md and, in OUT_DIR/perf/, ratios.png, ratios.svg and ratios.dat.
"""
import json
import os
import platform
import re
import subprocess
import sys
from collections import defaultdict

OURS = ("chosen", "nzanth", "idraw2dc")   # the library's own entries, preferred in this order
ALSO_OURS = ("builtin", "nzanth_notable", "iblit_386", "iblit_mmx", "iblit_sse", "iblit_mask_mmx",
             "iblit_mask_sse", "iblit_mask_mix", "iblit_mask_xmm")

# name pattern -> (group, case, who)
PATTERNS = [
    (r"^(plain|keyed)/([^/]+)/(\d+)/([^/]+)$", lambda m: (f"blit {m[1]}", f"{m[3]} bpp {m[4]}", m[2])),
    (r"^convert/([^/]+)/([^/]+)$", lambda m: ("convert", m[1].replace("_to_", " to "), m[2])),
    (r"^(dither|bestfit)/(.+)$", lambda m: (m[1], m[2].replace("_to_", " to ").replace("/", " "), "nzanth")),
    (r"^BM_(\w+?)_(nzanth|giflib|stb|SDL)(?:/(\d+))?$",
     lambda m: (m[1], {"0": "noisy", "1": "smooth", None: "1920x1080"}.get(m[3], m[3]), m[2])),
    (r"^BM_(nzanth)_font/bpp:(\d+)/mode:(\d+)$", lambda m: ("font", f"{m[2]} bpp mode {m[3]}", "nzanth")),
    (r"^BM_(allegro)_textout/bpp:(\d+)/mode:(\d+)$", lambda m: ("font", f"{m[2]} bpp mode {m[3]}", "allegro")),
    (r"^BM_(idraw2dc|SDL_BlitScaled)/(\d+)", lambda m: ("present 640x480 to 1280x960", f"{m[2]} bpp", m[1])),
]


PLOT = """
set title "nzanth: peer time / nzanth time (above 1: nzanth faster)"
set style fill solid 0.8
set logscale x 2
set xrange [0.25:64]
set yrange [-1:@TOP@]
set ytics scale 0 font ",8"
set grid xtics
set arrow 1 from 1, graph 0 to 1, graph 1 nohead lw 2 lc rgb "black"
unset key
set termoption noenhanced
plot "@DATA@" using 2:1:(($2>=1)?1:$2):(($2>=1)?$2:1):($1-0.35):($1+0.35):ytic(3) with boxxyerror lc rgb "#3b7dd8"
"""


def parse(name):
    for pattern, make in PATTERNS:
        m = re.match(pattern, name)
        if m:
            return make(m)
    return None


def load(paths):
    cases = defaultdict(dict)   # (group, case) -> who -> (median seconds, counters)
    context = None
    for path in paths:
        data = json.load(open(path))
        context = context or data.get("context", {})
        for b in data["benchmarks"]:
            if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
                continue
            key = parse(b.get("run_name", b["name"]))
            if not key:
                continue
            unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b.get("time_unit", "ns")]
            counters = {k: v for k, v in b.items() if k in ("items_per_second", "bytes_per_second", "fps", "Mpix/s", "chars/s")}
            cases[(key[0], key[1])][key[2]] = (b["real_time"] * unit, counters)
    return cases, context or {}


def cpu_model():
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def ours_of(row):
    for who in OURS:
        if who in row:
            return who
    return None


def write_report(out_dir, cases, context, command):
    os.makedirs(os.path.join(out_dir, "perf"), exist_ok=True)
    ratio_rows, alone = [], []
    for (group, case), row in sorted(cases.items()):
        ours = ours_of(row)
        peers = [w for w in row if w not in OURS and w not in ALSO_OURS]
        if ours and peers:
            for peer in sorted(peers):
                ratio_rows.append((group, case, ours, peer, row[ours][0], row[peer][0], row[peer][0] / row[ours][0]))
        elif ours:
            alone.append((group, case, row[ours]))

    with open(os.path.join(out_dir, "perf", "ratios.dat"), "w") as f:
        for i, r in enumerate(ratio_rows):
            label = f"{r[0]}: {r[1]} vs {r[3]}".replace('"', "")
            f.write(f'{i} {r[6]:.4f} "{label}"\n')
    height = max(400, 16 * len(ratio_rows) + 120)
    data = os.path.join(out_dir, "perf", "ratios.dat")
    script = ""
    for terminal, ext in (("svg", "svg"), ("pngcairo", "png")):
        script += (f'set terminal {terminal} size 900,{height} font "sans,9" background rgb "white"\n'
                   f'set output "{os.path.join(out_dir, "perf", "ratios." + ext)}"\n')
        script += PLOT.replace("@DATA@", data).replace("@TOP@", str(len(ratio_rows)))
    try:
        subprocess.run(["gnuplot"], input=script, text=True, check=True)
    except (OSError, subprocess.CalledProcessError) as e:
        print(f"perf_report: no chart ({e})", file=sys.stderr)

    cpu = context.get("cpu_model") or cpu_model()
    lines = [
        "# Performance",
        "",
        "Every figure comes from Google Benchmark runs of `bench/` with the peers in the same",
        "process and run. Ratios are peer time / nzanth time from medians: above 1 means nzanth",
        "is faster. `chosen` is the copy routines `_x86_choose_blitter` installs on this processor.",
        "",
        f"- machine: {context.get('num_cpus', '?')} CPUs, {cpu}, {context.get('mhz_per_cpu', '?')} MHz"
        f"; load average at the start {context.get('load_avg', ['?'])[0] if context.get('load_avg') else '?'}",
        f"- date: {context.get('date', '?')}; nzanth built RelWithDebInfo (preset linux-x64)",
        f"- command: `{command}`",
        "",
        "![ratios](perf/ratios.png) ([SVG](perf/ratios.svg))",
        "",
        "| area | case | nzanth | peer | nzanth time | peer time | ratio |",
        "|---|---|---|---|---|---|---|",
    ]
    for group, case, ours, peer, t_ours, t_peer, ratio in ratio_rows:
        lines.append(f"| {group} | {case} | {ours} | {peer} | {t_ours * 1e6:.1f} us | {t_peer * 1e6:.1f} us | {ratio:.2f}x |")
    if alone:
        lines += ["", "Figures without a peer:", "", "| area | case | time | rate |", "|---|---|---|---|"]
        for group, case, (t, counters) in alone:
            rate = ", ".join(f"{v / 1e6:.2f} M{k.replace('_per_second', '/s')}" for k, v in counters.items())
            lines.append(f"| {group} | {case} | {t * 1e6:.1f} us | {rate} |")
    with open(os.path.join(out_dir, "performance.md"), "w") as f:
        f.write("\n".join(lines) + "\n")
    print(f"perf_report: {len(ratio_rows)} ratios, {len(alone)} single figures -> {out_dir}/performance.md")


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    cases, context = load(sys.argv[2:])
    write_report(sys.argv[1], cases, context, os.environ.get("NZ_BENCH_COMMAND", "tools/run-benchmarks.sh"))

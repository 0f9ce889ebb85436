#!/usr/bin/env python3
"""Turns the benchmarks' Google Benchmark JSON files into the performance page:
per area (blits, conversions, codecs, font, presentation) a one-line summary, a
table of ratios against every peer (peer time / our time, from medians; above 1
means nzanth is faster) with the spread of the repetitions, and a bar chart of
that area's ratios drawn with gnuplot; then the figures that have no peer.

  perf_report.py OUT_DIR [TARGET=]bench1.json [[TARGET=]bench2.json ...]

TARGET (linux-x64 when left out) names the build the file comes from: each area
gets a table per target and one chart holding the ratios of every target.

Writes OUT_DIR/performance.md and, in OUT_DIR/perf/, <area>.png, <area>.svg and <area>.dat.
"""
import json
import math
import os
import platform
import re
import subprocess
import sys
from collections import defaultdict

OURS = ("chosen", "nzanth", "idraw2dc")   # the library's own entries, preferred in this order
ALSO_OURS = ("builtin", "nzanth_notable", "iblit_386", "iblit_mmx", "iblit_sse", "iblit_mask_mmx",
             "iblit_mask_sse", "iblit_mask_mix", "iblit_mask_xmm", "nzanth_sse2", "nzanth_scalar")

# name pattern -> (group, case, who)
PATTERNS = [
    (r"^BM_(decode|encode)_(nzanth|libpng|libspng|stb_image)/(\d+)$",
     lambda m: (f"png {m[1]}", {"0": "photo RGB 1920x1080", "1": "sprite sheet RGBA 1024x1024",
                                "2": "paletted screenshot 1280x720"}.get(m[3], m[3]), m[2])),
    (r"^(plain|keyed)/([^/]+)/(\d+)/([^/]+)$", lambda m: (f"blit {m[1]}", f"{m[3]} bpp {m[4]}", m[2])),
    (r"^convert/([^/]+)/([^/]+)$", lambda m: ("convert", m[1].replace("_to_", " to "), m[2])),
    (r"^(dither|bestfit)/(.+)$", lambda m: (m[1], m[2].replace("_to_", " to ").replace("/", " "), "nzanth")),
    (r"^BM_(\w+?)_(nzanth|giflib|stb|SDL)(?:/(\d+))?$",
     lambda m: (m[1], {"0": "noisy", "1": "smooth", "2": "photo plasma", "3": "photo sky",
                       "4": "animation 150 small frames", None: "1920x1080"}.get(m[3], m[3]), m[2])),
    (r"^BM_(nzanth)_font/bpp:(\d+)/mode:(\d+)$", lambda m: ("font", f"{m[2]} bpp mode {m[3]}", "nzanth")),
    (r"^BM_(allegro)_textout/bpp:(\d+)/mode:(\d+)$", lambda m: ("font", f"{m[2]} bpp mode {m[3]}", "allegro")),
    (r"^BM_(idraw2dc|SDL_BlitScaled)/(\d+)", lambda m: ("present 640x480 to 1280x960", f"{m[2]} bpp", m[1])),
    (r"^blend/([^/]+)/([^/]+)/([^/]+)$", lambda m: ("blend", f"{m[2].replace('to', ' to ')} {m[3]}", m[1])),
    (r"^(nearest|bilinear)/([^/]+)/([^/]+)$", lambda m: ("stretch", f"{m[1]} {m[3].replace('_to_', ' to ')}", m[2])),
]


# group -> area of the page, and what its case names mean
AREAS = [
    ("plain blits", ("blit plain",),
     "`<bpp> bpp frame1080`: one 1920x1080 copy; `frame8192x4096`: one 8192x4096 copy (far beyond the "
     "caches); `sprite64_on1080` / `sprite64_on480`: 64x64 sprites scattered over a 1920x1080 or "
     "640x480 frame. `chosen`: the copy routines `_x86_choose_blitter` installs on this processor. "
     "Peers: `memcpy_rows` (one memcpy per row), SDL2's `SDL_BlitSurface` (`sdl_blit`)."),
    ("keyed blits", ("blit keyed",),
     "the same scenes as the plain blits, copied with a colour key. `chosen`: as above. Peers: SDL2's "
     "`SDL_BlitSurface` with a colour key (`sdl_colorkey`) and with its run-length encoding "
     "(`sdl_rle`), Allegro 4's `masked_blit`."),
    ("conversions", ("convert",),
     "`<from> to <to>`: a 1920x1080 conversion between the named pixel formats, nzanth's "
     "`_iconvert_blit` against pixman's composite (SRC) and SDL2's `SDL_BlitSurface`."),
    ("codecs", ("BmpDecode", "TgaDecode", "GifDecode", "GifEncode"),
     "BMP and TGA `1920x1080`: a 24-bit picture of that size; GIF: a 1024x768 256-colour picture, "
     "`noisy` random pixels (long LZW codes), `smooth` bands with a little grain (long runs); "
     "`photo plasma` and `photo sky`: 640x480 photo-like pictures quantised with Floyd-Steinberg; "
     "`animation 150 small frames`: a 320x240 animation whose frames are about 32x30 and transparent "
     "(bench/data/make.sh makes them; giflib and stb decode, nzanth decodes and composes every frame). "
     "Peers: giflib, stb_image, SDL2's BMP loader."),
    ("font", ("font",),
     "`<bpp> bpp mode <m>`: a 640x480 screen of 80x30 characters at that depth in style m (0 opaque, 1 transparent, "
     "2 bold, 3 shadow), against Allegro 4's `textout` with the same glyphs."),
    ("blending", ("blend",),
     "`<from> to <to> frame1080`: a 1920x1080 32-bit picture with alpha drawn over a frame of that depth; "
     "`sprite64_on1080`: 64x64 sprites with alpha over a 1920x1080 frame (`ibitmap_blend`). Peers: SDL2's "
     "`SDL_BlitSurface` with `SDL_BLENDMODE_BLEND`, Allegro 4's `draw_trans_sprite`, pixman's OVER "
     "(premultiplied source: a speed reference with other arithmetic)."),
    ("scaling", ("stretch",),
     "`nearest` / `bilinear <from> to <to>`: one `ibitmap_stretch` of a 32-bit picture, without and with "
     "`IBLIT_SMOOTH`. Peers: SDL2's `SDL_BlitScaled` and `SDL_SoftStretchLinear`, Allegro 4's "
     "`stretch_blit`, pixman with `PIXMAN_FILTER_BILINEAR`."),
    ("PNG", ("png decode", "png encode"),
     "decode and encode (zlib level 6) of three pictures made by the benchmark: a photo-like RGB, an RGBA "
     "sprite sheet and a paletted screenshot. Peers: libpng, libspng, stb_image (decode); libpng "
     "(encode)."),
    ("presentation", ("present 640x480 to 1280x960",),
     "`<bpp> bpp`: a 640x480 frame presented scaled 2x through the SDL2 layer (`idraw2dc`), against "
     "SDL's own `SDL_BlitScaled`."),
]

PLOT = """
set title "@TITLE@: peer time / nzanth time (above 1: nzanth faster)"
set style fill solid 0.8
set logscale x 2
set xrange [@XMIN@:@XMAX@]
set yrange [-1:@TOP@]
set ytics scale 0 font ",8"
set grid xtics
set arrow 1 from 1, graph 0 to 1, graph 1 nohead lw 2 lc rgb "black"
unset key
set termoption noenhanced
plot "@DATA@" using 2:1:(($2>=1)?1:$2):(($2>=1)?$2:1):($1-0.35):($1+0.35):ytic(3) with boxxyerror lc rgb "#3b7dd8"
"""


spread = {}   # (group, case, who) -> coefficient of variation of the repetitions


def parse(name):
    for pattern, make in PATTERNS:
        m = re.match(pattern, name)
        if m:
            return make(m)
    return None


def load(paths):
    cases = defaultdict(dict)   # (group, case) -> who -> (median seconds, counters)
    context = None
    spread.clear()
    for arg in paths:
        target, _, path = arg.rpartition("=")
        target = target or "linux-x64"
        data = json.load(open(path))
        context = context or data.get("context", {})
        for b in data["benchmarks"]:
            key = parse(b.get("run_name", b["name"]))
            if not key:
                continue
            key = (target, *key)
            if b.get("run_type") == "aggregate" and b.get("aggregate_name") == "cv":
                spread[key] = b["real_time"]
                continue
            if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
                continue
            unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b.get("time_unit", "ns")]
            counters = {k: v for k, v in b.items() if k in ("items_per_second", "bytes_per_second", "fps", "Mpix/s", "chars/s")}
            cases[key[:3]][key[3]] = (b["real_time"] * unit, counters)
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


def area_of(group):
    for name, groups, _ in AREAS:
        if group in groups:
            return name
    return "other"


def chart(out_dir, area, rows):
    """One bar chart of an area's ratios; its axis holds every ratio."""
    base = os.path.join(out_dir, "perf", area.lower().replace(" ", "-"))
    with open(base + ".dat", "w") as f:
        for i, r in enumerate(rows):
            label = f"{r[7]} {r[0]}: {r[1]} vs {r[3]}".replace('"', "")
            f.write(f'{i} {r[6]:.4f} "{label}"\n')
    ratios = [r[6] for r in rows]
    xmin = 2 ** math.floor(math.log2(min(min(ratios), 1.0)) - 0.5)
    xmax = 2 ** math.ceil(math.log2(max(max(ratios), 1.0)) + 0.5)
    height = max(300, 16 * len(rows) + 120)
    script = ""
    for terminal, ext in (("svg", "svg"), ("pngcairo", "png")):
        script += (f'set terminal {terminal} size 900,{height} font "sans,9" background rgb "white"\n'
                   f'set output "{base}.{ext}"\n')
        script += (PLOT.replace("@DATA@", base + ".dat").replace("@TOP@", str(len(rows)))
                   .replace("@TITLE@", area).replace("@XMIN@", f"{xmin:g}").replace("@XMAX@", f"{xmax:g}"))
    try:
        subprocess.run(["gnuplot"], input=script, text=True, check=True)
    except (OSError, subprocess.CalledProcessError) as e:
        print(f"perf_report: no chart for {area} ({e})", file=sys.stderr)


def summary(rows):
    ratios = sorted(r[6] for r in rows)
    median = ratios[len(ratios) // 2]
    ahead = sum(1 for r in ratios if r >= 1.0)
    worst = min(rows, key=lambda r: r[6])
    return (f"{len(rows)} comparisons, nzanth ahead in {ahead}; ratios {ratios[0]:.2f}x to {ratios[-1]:.2f}x, "
            f"median {median:.2f}x; furthest behind: {worst[0]} {worst[1]} against {worst[3]} ({worst[6]:.2f}x).")


def cv_text(target, group, case, who):
    cv = spread.get((target, group, case, who))
    return f"{cv * 100:.1f}%" if cv is not None else "?"


def write_report(out_dir, cases, context, command):
    os.makedirs(os.path.join(out_dir, "perf"), exist_ok=True)
    by_area, alone = defaultdict(list), []
    for (target, group, case), row in sorted(cases.items()):
        ours = ours_of(row)
        peers = [w for w in row if w not in OURS and w not in ALSO_OURS]
        if ours and peers:
            for peer in sorted(peers):
                by_area[area_of(group)].append(
                    (group, case, ours, peer, row[ours][0], row[peer][0], row[peer][0] / row[ours][0], target))
        elif ours:
            alone.append((target, group, case, row[ours]))

    cpu = context.get("cpu_model") or cpu_model()
    flags = os.environ.get("NZ_BENCH_FLAGS", "")
    lines = [
        "# Performance",
        "",
        "Method: Google Benchmark runs of `bench/` with every peer in the same process and run, on one",
        "machine, cases interleaved at random (`--benchmark_enable_random_interleaving`), each case",
        f"repeated as the flags say (`{flags or 'Google Benchmark defaults'}`).",
        "A ratio is the peer's median time / nzanth's median time: above 1 means nzanth is faster. The",
        "spread columns give the coefficient of variation of each side's repetitions. Drivers: the",
        "presentation benchmark uses SDL's offscreen video driver; everything else touches memory only.",
        "",
        f"- machine: {context.get('num_cpus', '?')} CPUs, {cpu}, {context.get('mhz_per_cpu', '?')} MHz"
        f"; load average at the start {context.get('load_avg', ['?'])[0] if context.get('load_avg') else '?'}",
        f"- date: {context.get('date', '?')}; nzanth built RelWithDebInfo (presets "
        f"{', '.join(sorted({k[0] + '-bench' for k in cases}))}); each target against the peers built for it",
        f"- command: `{command}`",
        "",
    ]
    total = 0
    for area, _, explained in AREAS + [("other", (), "")]:
        rows = by_area.get(area)
        if not rows:
            continue
        total += len(rows)
        chart(out_dir, area, rows)
        lines += [f"## {area[:1].upper() + area[1:]}", "", f"Cases: {explained}" if explained else "", "",
                  f"![{area}](perf/{area.lower().replace(' ', '-')}.png) ([SVG](perf/{area.lower().replace(' ', '-')}.svg))", ""]
        for target in sorted({r[7] for r in rows}):
            mine = [r for r in rows if r[7] == target]
            lines += [f"### {area[:1].upper() + area[1:]}, {target}", "", summary(mine), "",
                      "| case | nzanth | peer | nzanth time | spread | peer time | spread | ratio |",
                      "|---|---|---|---|---|---|---|---|"]
            for group, case, ours, peer, t_ours, t_peer, ratio, _ in mine:
                lines.append(f"| {group} {case} | {ours} | {peer} | {t_ours * 1e6:.1f} us "
                             f"| {cv_text(target, group, case, ours)} | {t_peer * 1e6:.1f} us "
                             f"| {cv_text(target, group, case, peer)} | {ratio:.2f}x |")
            lines.append("")
    if alone:
        lines += ["## Figures without a peer", "",
                  "`dither 24 to <bpp> <kernel>`: a 1024x768 24-bit picture of random pixels dithered by "
                  "`_iconvert_dither` (8 bits: to the default palette); `dither photo own palette <kernel>`: "
                  "a 640x480 photo-like picture dithered to 8 bits with the 256 colours `_ipalette_build` "
                  "fits to it; "
                  "`bestfit`: `_ibestfit_color` on the default palette; font figures whose style Allegro 4 has no "
                  "counterpart for.", "",
                  "| target | area | case | time | spread | rate |", "|---|---|---|---|---|---|"]
        for target, group, case, (t, counters) in alone:
            rate = ", ".join(f"{v / 1e6:.2f} M{k.replace('_per_second', '/s')}" for k, v in counters.items())
            who = ours_of(cases[(target, group, case)])
            lines.append(f"| {target} | {group} | {case} | {t * 1e6:.1f} us | {cv_text(target, group, case, who)} "
                         f"| {rate} |")
    with open(os.path.join(out_dir, "performance.md"), "w") as f:
        f.write("\n".join(lines) + "\n")
    print(f"perf_report: {total} ratios in {len(by_area)} areas, {len(alone)} single figures -> {out_dir}/performance.md")


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    cases, context = load(sys.argv[2:])
    write_report(sys.argv[1], cases, context, os.environ.get("NZ_BENCH_COMMAND", "tools/run-benchmarks.sh"))

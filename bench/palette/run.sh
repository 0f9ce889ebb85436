#!/usr/bin/env bash
# The palette builder against ImageMagick on photo-like pictures: nzpic's
# default 8-bit GIF (built palette, no diffusion) and with Floyd-Steinberg,
# beside `convert -colors 256` reading the same BMP. Speed by hyperfine
# (mean and spread of the runs), quality by ImageMagick's own PSNR against the
# original. Both builds of nzpic are timed when present.
#   bench/palette/run.sh [pictures folder]   (default build/bench-palette)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=${1:-$root/build/bench-palette}
mkdir -p "$dir"
cd "$dir"

# Photo-like pictures: fractal plasma (smooth with fine detail), a two-colour
# plasma, a gradient with soft overlaid texture, and a photograph enlarged.
[ -f plasma.bmp ] || convert -seed 7 -size 800x600 plasma:fractal -blur 0x1 -type truecolor bmp3:plasma.bmp
[ -f redblue.bmp ] || convert -seed 3 -size 800x600 plasma:red-blue -blur 0x2 -type truecolor bmp3:redblue.bmp
[ -f sky.bmp ] || convert -size 800x600 gradient:white-navy \( -seed 5 -size 800x600 plasma:fractal -blur 0x6 \) \
  -compose overlay -composite -type truecolor bmp3:sky.bmp
[ -f rose.bmp ] || convert rose: -resize 800x -type truecolor bmp3:rose.bmp

builds=()
for b in linux-x64 linux-x86; do
  [ -x "$root/build/$b/bin/nzpic" ] && builds+=("$b")
done
[ ${#builds[@]} -gt 0 ] || { echo "build nzpic first (cmake --build --preset linux-x64)"; exit 1; }

psnr() { compare -metric PSNR "$1" "$2" null: 2>&1 || true; }

printf '%-8s %-18s %8s\n' picture method "PSNR dB"
for p in plasma redblue sky rose; do
  nz=$root/build/${builds[0]}/bin/nzpic
  convert $p.bmp -colors 256 im_$p.gif
  "$nz" convert $p.bmp nz_$p.gif
  "$nz" convert $p.bmp nzfs_$p.gif --dither fs
  printf '%-8s %-18s %8s\n' $p "convert -colors" "$(psnr $p.bmp im_$p.gif)"
  printf '%-8s %-18s %8s\n' $p "nzpic" "$(psnr $p.bmp nz_$p.gif)"
  printf '%-8s %-18s %8s\n' $p "nzpic --dither fs" "$(psnr $p.bmp nzfs_$p.gif)"
done

for p in plasma redblue sky rose; do
  cmds=(-n "convert -colors 256" "convert $p.bmp -colors 256 im_$p.gif")
  for b in "${builds[@]}"; do
    cmds+=(-n "nzpic $b" "$root/build/$b/bin/nzpic convert $p.bmp nz_$p.gif -j 1")
  done
  hyperfine -N --warmup 2 --runs 15 --style basic "${cmds[@]}"
done

#!/usr/bin/env bash
# Remakes the benchmark pictures in this folder (committed, so runs do not
# depend on ImageMagick's version). Photo-like: fractal plasma (fine detail) and
# a sky gradient with soft texture, quantised to 256 colours with Floyd-Steinberg
# as photo GIFs are; the same plasma as a 24-bit JPEG for the dithering workload.
# Animation: a ball moving over a still background, 150 frames that gifsicle
# crops to the changed rectangle (about 32x30 each).
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

convert -seed 7 -size 640x480 plasma:fractal -blur 0x1 "$work/plasma.png"
convert "$work/plasma.png" -dither FloydSteinberg -colors 256 photo_plasma.gif
convert "$work/plasma.png" -quality 92 photo_plasma.jpg
convert -size 640x480 gradient:white-navy \( -seed 5 -size 640x480 plasma:fractal -blur 0x6 \) \
  -compose overlay -composite -dither FloydSteinberg -colors 256 photo_sky.gif

convert -seed 11 -size 320x240 plasma:fractal -blur 0x2 "$work/bg.png"
convert "$work/bg.png" +dither -colors 256 -unique-colors "$work/pal.gif"
for i in $(seq 0 149); do
  x=$((30 + (i * 7) % 260)); y=$((30 + (i * 5) % 180))
  convert "$work/bg.png" -fill "hsl($((i * 7 % 360)),80%,50%)" -draw "circle $x,$y $((x + 12)),$y" \
    "$work/f_$(printf %03d "$i").png"
done
convert -delay 4 -loop 0 "$work"/f_*.png +dither -remap "$work/pal.gif" "$work/anim.gif"
gifsicle -O2 "$work/anim.gif" -o anim_small_frames.gif
ls -l *.gif *.jpg

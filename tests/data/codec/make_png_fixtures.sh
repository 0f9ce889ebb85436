#!/bin/sh
# Makes the PNG fixtures with independent tools: ImageMagick 6 for every colour
# type and depth it writes (plain and Adam7), optipng for a recompressed copy,
# and build_png_variants.py (Python's zlib) for what ImageMagick does not
# write. Beside each file goes the RGBA ImageMagick decodes from it:
# <name>.rgba (8 bits per channel) or, for 16-bit files, <name>.rgba16 (16 bits
# per channel, big-endian), rows top first. Needs convert, optipng, python3.
set -eu
cd "$(dirname "$0")"
command -v convert >/dev/null && command -v optipng >/dev/null

convert -size 13x11 plasma:fractal -seed 7 src.png
convert src.png -alpha set -channel A -fx '0.2+0.8*i/w' +channel srca.png
im() {   # name colour-type depth source [extra options]
    n=$1 ct=$2 bd=$3 s=$4; shift 4
    for il in None PNG; do
        suffix=""; [ $il = PNG ] && suffix=_i
        convert "$s" "$@" -strip -interlace $il -define png:color-type=$ct -define png:bit-depth=$bd "png_$n$suffix.png"
    done
}
im g1 0 1 src.png -colorspace Gray
im g2 0 2 src.png -colorspace Gray
im g4 0 4 src.png -colorspace Gray
im g8 0 8 src.png -colorspace Gray
im g16 0 16 src.png -colorspace Gray
im rgb8 2 8 src.png
im rgb16 2 16 src.png
im p8 3 8 src.png -colors 50
im ga8 4 8 srca.png -colorspace Gray
im ga16 4 16 srca.png -colorspace Gray
im rgba8 6 8 srca.png
im rgba16 6 16 srca.png
optipng -quiet -o2 -out png_rgb8_opt.png png_rgb8.png
python3 build_png_variants.py
rm -f src.png srca.png

for f in png_*.png; do
    case $(python3 -c "import sys; print(open(sys.argv[1],'rb').read()[24])" "$f") in
    16) convert "$f" -depth 16 -endian MSB "rgba:${f%.png}.rgba16" ;;
    *) convert "$f" -depth 8 "rgba:${f%.png}.rgba" ;;
    esac
done

#!/bin/sh
# Makes the picture fixtures with independent tools (ImageMagick 6, giflib's
# gifbuild) and writes, next to each, the RGBA that ImageMagick decodes from
# it (<name>.rgba, 8 bits per channel, rows top first). Variants the tools
# cannot write are built byte by byte by build_bmp_variants.py from the
# published format, then decoded by ImageMagick like the others.
# Run from anywhere; the files land beside this script. Needs convert, gifbuild.
set -eu
cd "$(dirname "$0")"
command -v convert >/dev/null && command -v gifbuild >/dev/null

# Sources: flat areas (so run-length packets form runs) over noise, odd width.
convert -size 9x6 xc:'#2050a0' -fill '#e0c040' -draw 'rectangle 0,0 5,1' \
        \( -size 9x3 plasma:fractal -seed 11 \) -geometry +0+3 -composite src9x6.png
convert -size 64x40 plasma:fractal -seed 5 -fill '#ffffff' -draw 'rectangle 10,10 40,20' src64x40.png
convert src9x6.png -alpha set -channel A -fx '0.25+0.75*i/w' +channel src9x6_alpha.png

bmp() { convert "$1" $2 "BMP3:$3"; }
bmp src9x6.png "-colors 2 -type Palette -compress None" bmp_1bit.bmp
bmp src9x6.png "-colors 16 -type Palette -compress None" bmp_4bit.bmp
bmp src9x6.png "-colors 60 -type Palette -compress None" bmp_8bit.bmp
bmp src9x6.png "-colors 40 -type Palette -compress RLE" bmp_rle8.bmp
bmp src9x6.png "-type TrueColor -compress None" bmp_24bit.bmp
convert src9x6.png -colors 16 -type Palette BMP2:bmp_core4.bmp
convert src9x6.png -type TrueColor BMP2:bmp_core24.bmp
# ImageMagick 6 writes no 32-bit BMP3 with alpha, no bit fields with a 40-byte
# header (it leaves the masks out), no uncompressed 16-bit and no RLE4.
python3 build_bmp_variants.py src9x6.png
# ImageMagick's default BMP has a 124-byte (V5) header, bit fields with alpha for
# pictures with alpha; the other headers and layouts are built from the format.
convert src9x6_alpha.png BMP:bmp_v5_32a.bmp
python3 build_bmp_headers.py src9x6.png src9x6_alpha.png

tga() { convert "$1" $2 "$3"; }
tga src9x6.png "-colors 30 -type Palette -compress None" tga_type1.tga
tga src9x6.png "-type TrueColor -compress None" tga_type2_24.tga
tga src9x6.png "-type TrueColor -depth 5 -compress None" tga_type2_16.tga
tga src9x6_alpha.png "-compress None" tga_type2_32.tga
tga src9x6.png "-type TrueColor -compress None -orient TopLeft" tga_type2_top.tga
tga src9x6.png "-type TrueColor -compress None -set comment nzanth-id" tga_type2_id.tga
tga src9x6.png "-colorspace Gray -type Grayscale -compress None" tga_type3.tga
tga src9x6.png "-colors 30 -type Palette -compress RLE" tga_type9.tga
tga src9x6.png "-type TrueColor -compress RLE" tga_type10.tga
tga src9x6_alpha.png "-compress RLE" tga_type10_32.tga
tga src9x6.png "-colorspace Gray -type Grayscale -compress RLE" tga_type11.tga
# Grey with alpha in 16-bit pixels (ImageMagick writes such pictures as true
# colour and reads them wrongly; the script writes their reference too).
python3 build_tga_grey16.py src9x6_alpha.png

# GIFs from text descriptions (gifbuild writes 87a unless an extension is present).
for spec in gif_*.txt; do gifbuild "$spec" > "${spec%.txt}.gif"; done
convert src64x40.png -colors 200 -interlace GIF gif_interlaced_im.gif

for f in bmp_*.bmp; do
  src=$f; [ -f "/tmp/nz_twin_$f" ] && src=/tmp/nz_twin_$f   # a twin ImageMagick reads
  convert "$src" -depth 8 "rgba:${f%.*}.rgba"
done
# ImageMagick keeps TGA rows in file order and only notes the orientation.
for f in tga_type*.tga; do convert "$f" -auto-orient -depth 8 "rgba:${f%.*}.rgba"; done
# Animations: the composed last frame.
for f in gif_*.gif; do convert "$f" -coalesce -delete 0--2 -depth 8 "rgba:${f%.*}.rgba"; done
rm -f src9x6.png src64x40.png src9x6_alpha.png

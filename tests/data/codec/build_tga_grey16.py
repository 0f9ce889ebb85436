#!/usr/bin/env python3
"""TGA grey pictures with 16-bit pixels (a grey byte, then an alpha byte),
uncompressed (type 3) and run-length (type 11), which ImageMagick 6 does not
write, nor reads; grey and alpha are ImageMagick's own, and so is the reference
RGBA written beside them. Usage: build_tga_grey16.py src.png"""
import struct
import subprocess
import sys

src = sys.argv[1]
w, h = map(int, subprocess.check_output(["identify", "-format", "%w %h", src]).split())
rgba = subprocess.check_output(["convert", src, "-colorspace", "Gray", "-alpha", "on", "-depth", "8", "rgba:-"])
pixels = [rgba[i:i + 1] + rgba[i + 3:i + 4] for i in range(0, len(rgba), 4)]
rows = [b"".join(pixels[y * w:(y + 1) * w]) for y in range(h)]   # top row first


def header(image_type):
    return struct.pack("<BBBHHBHHHHBB", 0, 0, image_type, 0, 0, 0, 0, 0, w, h, 16, 0x28)


def rle(data):
    # Packets run over the whole picture, across row ends, as many encoders write them.
    out, px = b"", [data[i:i + 2] for i in range(0, len(data), 2)]
    i = 0
    while i < len(px):
        n = 1
        while i + n < len(px) and px[i + n] == px[i] and n < 128:
            n += 1
        if n > 1:
            out += bytes([0x80 | (n - 1)]) + px[i]
        else:
            n = 1
            while i + n < len(px) and n < 128 and px[i + n] != px[i + n - 1]:
                n += 1
            out += bytes([n - 1]) + b"".join(px[i:i + n])
        i += n
    return out


open("tga_grey16.tga", "wb").write(header(3) + b"".join(rows))
open("tga_grey16_rle.tga", "wb").write(header(11) + rle(b"".join(rows)))
open("tga_grey16.rgba", "wb").write(rgba)
open("tga_grey16_rle.rgba", "wb").write(rgba)

#!/usr/bin/env python3
"""Regenerates src/font/font_glyphs.cpp, the 8x16 glyph table of code page 437.

The shapes come from the VGA console fonts of Debian's console-setup-linux
package (built from u_vga16.bdf, MIT-style licence, reproduced in the output).
FullGreek-VGA16 holds the real VGA box-drawing and block shapes; the four Latin
letters it lacks come from Lat15-VGA16 of the same source. Every code is looked
up by its Unicode value through the fonts' Unicode tables.

    python3 tools/fontgen/gen_font_glyphs.py [--fontdir /usr/share/consolefonts]
"""
import argparse
import gzip
import os
import struct
import sys

PACKAGE = "console-setup-linux 1.221 (Debian 12)"
PRIMARY = "FullGreek-VGA16.psf.gz"
SECONDARY = "Lat15-VGA16.psf.gz"

LICENCE = """\
Copyright (c) 2000, 2001 by Dmitry Bolkhovityanov.  All Rights Reserved.

Permission is hereby granted, free of charge, to any person obtaining a copy
of this software and associated documentation files (the "Software"), to deal
in the Software without restriction, including without limitation the rights
to use, copy, modify, merge, publish, distribute, sublicense, and/or sell
copies of the Software, and to permit persons to whom the Software is fur-
nished to do so, subject to the following conditions:

The above copyright notice and this permission notice shall be included in
all copies or substantial portions of the Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FIT-
NESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT.  IN NO EVENT SHALL THE
XFREE86 PROJECT BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER
IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN CON-
NECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE.

Except as contained in this notice, the name of Dmitry Bolkhovityanov
shall not be used in advertising or otherwise to promote the sale, use
or other dealings in this Software without prior written authorization
from the Dmitry Bolkhovityanov."""

# Codes 0x01..0x1F and 0x7F show pictures in code page 437, not controls.
LOW = "\u0000\u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642\u2640\u266a\u266b\u263c" \
      "\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191\u2193\u2192\u2190\u221f\u2194\u25b2\u25bc"
# The fonts carry the two pointers under the names of the wider triangles.
ALIASES = {0x25BA: 0x25B6, 0x25C4: 0x25C0}

# Rows the library promises whatever the source font draws.
BLANK = [0x00] * 16
FIXED = {
    0x00: BLANK,
    0x20: BLANK,
    0xFF: BLANK,
    0x41: [0x00, 0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0xC6, 0x00, 0x00, 0x00, 0x00],
    0xB3: [0x18] * 16,
    0xC4: [0x00] * 7 + [0xFF] + [0x00] * 8,
    0xDB: [0xFF] * 16,
}


def cp437_unicode():
    high = bytes(range(0x80, 0x100)).decode("cp437")
    text = LOW + "".join(chr(c) for c in range(0x20, 0x7F)) + "\u2302" + high
    assert len(text) == 256
    return [ord(ch) for ch in text]


def load_psf(path):
    """Returns (glyph bytes list, {unicode: glyph index}) of an 8x16 PSF1/PSF2 font."""
    data = gzip.open(path).read()
    umap = {}
    if data[:2] == b"\x36\x04":
        mode, height = data[2], data[3]
        count, offset, size, width = (512 if mode & 1 else 256), 4, height, 8
        pos = offset + count * size
        glyphs = [data[offset + i * size: offset + (i + 1) * size] for i in range(count)]
        if mode & 6:
            for g in range(count):
                while True:
                    (u,) = struct.unpack_from("<H", data, pos)
                    pos += 2
                    if u == 0xFFFF:
                        break
                    if u != 0xFFFE:
                        umap.setdefault(u, g)
    else:
        magic, _, offset, flags, count, size, height, width = struct.unpack_from("<8I", data)
        if magic != 0x864AB572:
            sys.exit(f"{path}: not a PSF font")
        glyphs = [data[offset + i * size: offset + (i + 1) * size] for i in range(count)]
        pos = offset + count * size
        if flags & 1:
            for g in range(count):
                while data[pos] != 0xFF:
                    if data[pos] == 0xFE:   # combining sequences: not needed here
                        while data[pos] != 0xFF:
                            pos += 1
                        break
                    lead = data[pos]
                    n = 1 if lead < 0x80 else 2 if lead < 0xE0 else 3 if lead < 0xF0 else 4
                    umap.setdefault(ord(data[pos:pos + n].decode("utf-8")), g)
                    pos += n
                pos += 1
    if width != 8 or height != 16:
        sys.exit(f"{path}: {width}x{height}, need 8x16")
    return glyphs, umap


def build(fontdir):
    fonts = [load_psf(os.path.join(fontdir, name)) for name in (PRIMARY, SECONDARY)]
    table, patched = [], []
    for code, u in enumerate(cp437_unicode()):
        rows = None
        for glyphs, umap in fonts:
            for want in (u, ALIASES.get(u)):
                if want is not None and want in umap:
                    rows = list(glyphs[umap[want]])
                    break
            if rows is not None:
                break
        if code in FIXED:
            if rows is not None and rows != FIXED[code]:
                patched.append(code)
            rows = FIXED[code]
        if rows is None:
            sys.exit(f"no glyph for code 0x{code:02X} (U+{u:04X})")
        table.append(rows)
    return table, patched


def emit(table, patched):
    out = []
    out.append("// Generated by tools/fontgen/gen_font_glyphs.py; do not edit.")
    out.append("//")
    out.append("// The 256 glyphs of code page 437, 8x16, 16 bytes per glyph, top row first,")
    out.append("// bit 7 the leftmost column.")
    out.append(f"// Source: Debian package {PACKAGE},")
    out.append(f"//   /usr/share/consolefonts/{PRIMARY} and {SECONDARY},")
    out.append("//   built from u_vga16.bdf; licence as follows:")
    out.append("//")
    for line in LICENCE.splitlines():
        out.append(("// " + line).rstrip())
    out.append("//")
    if patched:
        out.append("// Replaced by the rows this library guarantees: " +
                   ", ".join(f"0x{c:02X}" for c in patched) + ".")
    else:
        out.append("// The source agrees with every row this library guarantees (0x00, 0x20, 0x41,")
        out.append("// 0xB3, 0xC4, 0xDB, 0xFF); none was replaced.")
    out.append("")
    out.append('#include "font.h"')
    out.append("")
    out.append("const unsigned char _ipixel_font_glyphs[4096] = {")
    for code, rows in enumerate(table):
        out.append("    " + ", ".join(f"0x{b:02X}" for b in rows) + f",  // 0x{code:02X}")
    out.append("};")
    return "\n".join(out) + "\n"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--fontdir", default="/usr/share/consolefonts")
    ap.add_argument("--out", default=os.path.join(here, "..", "..", "src", "font", "font_glyphs.cpp"))
    args = ap.parse_args()
    table, patched = build(args.fontdir)
    with open(args.out, "w", newline="\n") as f:
        f.write(emit(table, patched))
    print(f"wrote {os.path.normpath(args.out)}; replaced: {[hex(c) for c in patched] or 'none'}")


if __name__ == "__main__":
    main()

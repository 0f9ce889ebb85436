#!/usr/bin/env python3
"""BMP headers and layouts ImageMagick 6 does not write, built from the published
format: OS/2 2.x headers (16 and 64 bytes), 52- and 56-byte headers, bit fields of
other layouts (4-4-4-4, 1-5-5-5 with compression 6, 10-10-10-2, 8-8-8 reversed),
a 5-6-5 picture carrying a colour table before its data offset, 2-bit rows, and a
top-down copy of ImageMagick's own V5 file. Channel values are ImageMagick's own
reduction of the source to the layout's depth, so its decoding of each file is an
independent reference. Where ImageMagick reads no such file (compression 6, the
OS/2 2.x headers, 2-bit rows) a twin holding the same pixels in a layout it
reads is written to /tmp/nz_twin_<name> for the reference.
Usage: build_bmp_headers.py src.png src_alpha.png"""
import struct
import subprocess
import sys


def rgba(path, depth):
    size = subprocess.check_output(["identify", "-format", "%w %h", path]).split()
    w, h = int(size[0]), int(size[1])
    raw = subprocess.check_output(["convert", path, "-alpha", "on", "-depth", str(depth), "-depth", "16", "rgba:-"])
    px = [struct.unpack_from(">HHHH", raw, i) for i in range(0, len(raw), 8)]
    top = (1 << depth) - 1
    return w, h, [tuple((c * top + 32767) // 65535 for c in p) for p in px]


def pad4(row):
    return row + b"\0" * ((4 - len(row) % 4) % 4)


def file_of(info, extra, pixels):
    offset = 14 + len(info) + len(extra)
    return struct.pack("<HIHHI", 0x4D42, offset + len(pixels), 0, 0, offset) + info + extra + pixels


def info40(w, h, bitcount, compression, size=40, tail=b"", colours=0):
    head = struct.pack("<IiiHHIIiiII", size, w, h, 1, bitcount, compression, 0, 2834, 2834, colours, 0)
    return (head + tail + b"\0" * size)[:size]


def words(w, h, px, pack, size):
    out = b""
    for y in reversed(range(h)):
        out += pad4(b"".join(struct.pack("<H" if size == 2 else "<I", pack(*px[y * w + x])) for x in range(w)))
    return out


def main():
    src, src_alpha = sys.argv[1], sys.argv[2]
    files = {}

    w, h, p4 = rgba(src_alpha, 4)
    masks4444 = struct.pack("<IIII", 0x0F00, 0x00F0, 0x000F, 0xF000)
    files["bmp_bf4444.bmp"] = file_of(info40(w, h, 16, 3, 56, masks4444), b"",
                                      words(w, h, p4, lambda r, g, b, a: a << 12 | r << 8 | g << 4 | b, 2))
    w, h, p5 = rgba(src_alpha, 5)
    m1555 = struct.pack("<IIII", 0x7C00, 0x03E0, 0x001F, 0x8000)
    rows1555 = words(w, h, p5, lambda r, g, b, a: (a >> 4) << 15 | r << 10 | g << 5 | b, 2)
    files["bmp_bf1555.bmp"] = file_of(info40(w, h, 16, 6), m1555, rows1555)
    twins = {"bmp_bf1555.bmp": file_of(info40(w, h, 16, 3, 124, m1555), b"", rows1555)}
    w, h, p10 = rgba(src_alpha, 10)
    v4 = info40(w, h, 32, 3, 108, struct.pack("<IIII", 0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000))
    files["bmp_bf1010102.bmp"] = file_of(v4, b"", words(w, h, p10, lambda r, g, b, a: (a >> 8) << 30 | r << 20 | g << 10 | b, 4))
    w, h, p8 = rgba(src, 8)
    files["bmp_bf888_bgr.bmp"] = file_of(info40(w, h, 32, 3, 52, struct.pack("<III", 0xFF, 0xFF00, 0xFF0000)), b"",
                                         words(w, h, p8, lambda r, g, b, a: b << 16 | g << 8 | r, 4))

    # 5-6-5 bit fields, then a colour table of 256 entries the reader must step over.
    w, h, p56 = rgba(src, 5)
    _, _, p6 = rgba(src, 6)
    table = bytes(range(256)) * 4
    files["bmp_bf565_gap.bmp"] = file_of(info40(w, h, 16, 3), struct.pack("<III", 0xF800, 0x07E0, 0x001F) + table,
                                         words(w, h, [(a[0], b[1], a[2], 0) for a, b in zip(p56, p6)],
                                               lambda r, g, b, a: r << 11 | g << 5 | b, 2))

    # OS/2 2.x: a 16-byte header with 24-bit rows, a 64-byte one with an 8-bit palette.
    def bgr_rows(w, h, px):
        return b"".join(pad4(b"".join(bytes([px[y * w + x][2], px[y * w + x][1], px[y * w + x][0]]) for x in range(w)))
                        for y in reversed(range(h)))
    files["bmp_os2_16.bmp"] = file_of(struct.pack("<IIIHH", 16, w, h, 1, 24), b"", bgr_rows(w, h, p8))
    twins["bmp_os2_16.bmp"] = file_of(info40(w, h, 24, 0), b"", bgr_rows(w, h, p8))
    colours = sorted(set(p[:3] for p in p8))[:256]
    index = {c: i for i, c in enumerate(colours)}
    pal = b"".join(bytes([c[2], c[1], c[0], 0]) for c in colours)
    rows8 = b"".join(pad4(bytes(index[p8[y * w + x][:3]] for x in range(w))) for y in reversed(range(h)))
    os2 = struct.pack("<IiiHHIIiiI", 64, w, h, 1, 8, 0, 0, 0, 0, len(colours)) + b"\0" * 28
    files["bmp_os2_64.bmp"] = file_of(os2, pal, rows8)
    twins["bmp_os2_64.bmp"] = file_of(info40(w, h, 8, 0, colours=len(colours)), pal, rows8)   # ImageMagick misreads OS/2 2.x palettes

    # 2 bits per pixel, from ImageMagick's 4-colour 4-bit BMP of the source.
    subprocess.check_call(["convert", src, "-colors", "4", "-type", "Palette", "-compress", "None", "BMP3:/tmp/nz4.bmp"])
    d = open("/tmp/nz4.bmp", "rb").read()
    off, = struct.unpack_from("<I", d, 10)
    bw, bh, bits = struct.unpack_from("<iixxH", d, 18)
    assert bits == 4
    stride = (bw + 7) // 8 * 4
    rows2 = b""
    for fy in range(bh):
        row = d[off + fy * stride: off + (fy + 1) * stride]
        nib = [(row[x // 2] >> 4) if x % 2 == 0 else (row[x // 2] & 15) for x in range(bw)]
        assert max(nib) < 4
        packed = bytearray((bw + 3) // 4)
        for x, v in enumerate(nib):
            packed[x // 4] |= v << (6 - 2 * (x % 4))
        rows2 += pad4(bytes(packed))
    files["bmp_2bit.bmp"] = file_of(info40(bw, bh, 2, 0), d[54:54 + 16], rows2)
    twins["bmp_2bit.bmp"] = d

    # Top-down: ImageMagick's V5 file with the height negated and the rows reversed.
    subprocess.check_call(["convert", src, "-type", "TrueColor", "BMP:bmp_v5_24.bmp"])
    d = bytearray(open("bmp_v5_24.bmp", "rb").read())
    off, = struct.unpack_from("<I", d, 10)
    vw, vh = struct.unpack_from("<ii", d, 18)
    stride = (vw * 3 + 3) // 4 * 4
    rows = [bytes(d[off + i * stride: off + (i + 1) * stride]) for i in range(vh)]
    struct.pack_into("<i", d, 22, -vh)
    files["bmp_top_down.bmp"] = bytes(d[:off]) + b"".join(reversed(rows)) + bytes(d[off + vh * stride:])

    for name, data in files.items():
        open(name, "wb").write(data)
    for name, data in twins.items():
        open("/tmp/nz_twin_" + name, "wb").write(data)


main()

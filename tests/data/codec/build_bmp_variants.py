#!/usr/bin/env python3
"""BMP variants ImageMagick 6 does not write, built from the published format:
bit fields (5-5-5, 5-6-5, 8-8-8 in 32 bits) with the 40-byte header, uncompressed
16-bit 5-5-5, uncompressed 32-bit with alpha, and RLE4. Pixels come from the source picture (decoded by
ImageMagick) and, for RLE4, from ImageMagick's own 4-bit BMP of it."""
import struct
import subprocess
import sys


def source_rgb(path):
    size = subprocess.check_output(["identify", "-format", "%w %h", path]).split()
    w, h = int(size[0]), int(size[1])
    raw = subprocess.check_output(["convert", path, "-depth", "8", "rgb:-"])
    return w, h, [raw[i:i + 3] for i in range(0, len(raw), 3)]


def bmp_file(w, h, bitcount, compression, extra, pixels):
    offset = 54 + len(extra)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, bitcount, compression, len(pixels), 2834, 2834, 0, 0)
    head = struct.pack("<HIHHI", 0x4D42, offset + len(pixels), 0, 0, offset)
    return head + info + extra + pixels


def pad4(row):
    return row + b"\0" * ((4 - len(row) % 4) % 4)


def words(w, h, rgb, pack, size):
    out = b""
    for y in reversed(range(h)):
        row = b"".join(struct.pack("<H" if size == 2 else "<I", pack(*rgb[y * w + x])) for x in range(w))
        out += pad4(row)
    return out


def rle4_rows(w, h, index):
    out = bytearray()
    for y in reversed(range(h)):
        row = index[y * w:(y + 1) * w]
        x = 0
        while x < w:
            n = 1
            while x + n < w and row[x + n] == row[x] and n < 255:
                n += 1
            if n >= 3:
                out += bytes([n, row[x] << 4 | row[x]])
                x += n
                continue
            # Absolute run up to the next run of three, at least 3 pixels long.
            end = x
            while end < w and not (end + 2 < w and row[end] == row[end + 1] == row[end + 2]) and end - x < 255:
                end += 1
            if end - x >= 3:
                seg = row[x:end]
                data = bytearray((seg[i] << 4) | (seg[i + 1] if i + 1 < len(seg) else 0) for i in range(0, len(seg), 2))
                data += b"\0" * (len(data) % 2)
                out += bytes([0, len(seg)]) + data
                x = end
            else:
                take = min(2, w - x)
                lo = row[x + 1] if take == 2 else 0
                out += bytes([take, row[x] << 4 | lo])
                x += take
        out += b"\0\0"
    out += b"\0\1"
    return bytes(out)


def read_4bit_bmp(path):
    d = open(path, "rb").read()
    offset, = struct.unpack_from("<I", d, 10)
    w, h = struct.unpack_from("<ii", d, 18)
    palette = d[54:offset]
    stride = (w + 7) // 8 * 4
    index = [0] * (w * h)
    for fy in range(h):
        row = d[offset + fy * stride: offset + (fy + 1) * stride]
        for x in range(w):
            b = row[x // 2]
            index[(h - 1 - fy) * w + x] = (b >> 4) if x % 2 == 0 else (b & 15)
    return w, h, palette, index


def main():
    w, h, rgb = source_rgb(sys.argv[1])
    p555 = lambda r, g, b: (r >> 3) << 10 | (g >> 3) << 5 | b >> 3
    p565 = lambda r, g, b: (r >> 3) << 11 | (g >> 2) << 5 | b >> 3
    p888 = lambda r, g, b: 0x5A000000 | r << 16 | g << 8 | b    # a top byte the reader drops
    pbgra = lambda r, g, b: (40 + r // 2) << 24 | r << 16 | g << 8 | b   # alpha that varies
    masks = lambda r, g, b: struct.pack("<III", r, g, b)
    files = {
        "bmp_bf555.bmp": bmp_file(w, h, 16, 3, masks(0x7C00, 0x03E0, 0x001F), words(w, h, rgb, p555, 2)),
        "bmp_bf565.bmp": bmp_file(w, h, 16, 3, masks(0xF800, 0x07E0, 0x001F), words(w, h, rgb, p565, 2)),
        "bmp_bf32.bmp": bmp_file(w, h, 32, 3, masks(0xFF0000, 0xFF00, 0xFF), words(w, h, rgb, p888, 4)),
        "bmp_rgb16.bmp": bmp_file(w, h, 16, 0, b"", words(w, h, rgb, p555, 2)),
        "bmp_32bit.bmp": bmp_file(w, h, 32, 0, b"", words(w, h, rgb, pbgra, 4)),
    }
    w4, h4, palette, index = read_4bit_bmp("bmp_4bit.bmp")
    files["bmp_rle4.bmp"] = bmp_file(w4, h4, 4, 2, palette, rle4_rows(w4, h4, index))
    for name, data in files.items():
        open(name, "wb").write(data)


main()

#!/usr/bin/env python3
"""PNG files built chunk by chunk from the published format with Python's zlib,
for what ImageMagick 6 does not write: palettes below 8 bits, tRNS on every
colour type, 16-bit samples whose low byte is not a copy of the high byte,
and rows that cycle through all five filter types (so every filter meets every
pixel size). Adam7 on request. Usage: build_png_variants.py (writes beside itself)."""
import os
import struct
import zlib

W, H = 13, 11  # odd sizes: Adam7's passes are all partial
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def chunk(kind, data):
    body = kind + data
    return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_row(kind, row, prev, bpp):
    out = bytearray(len(row))
    for i, x in enumerate(row):
        a = row[i - bpp] if i >= bpp else 0
        b = prev[i]
        c = prev[i - bpp] if i >= bpp else 0
        pred = [0, a, b, (a + b) // 2, paeth(a, b, c)][kind]
        out[i] = (x - pred) & 0xFF
    return bytes(out)


def pack(samples, depth):
    """A row of samples (already flat) into bytes."""
    if depth == 16:
        return b''.join(struct.pack('>H', s) for s in samples)
    if depth == 8:
        return bytes(samples)
    out, acc, bits = bytearray(), 0, 0
    for s in samples:
        acc = acc << depth | s
        bits += depth
        if bits == 8:
            out.append(acc)
            acc, bits = 0, 0
    if bits:
        out.append(acc << (8 - bits))
    return bytes(out)


def image_data(pixel, ct, depth, interlace):
    ch = CHANNELS[ct]
    bpp = max(1, ch * depth // 8)
    raw, n = bytearray(), 0
    passes = ADAM7 if interlace else [(0, 0, 1, 1)]
    for x0, y0, dx, dy in passes:
        xs, ys = range(x0, W, dx), range(y0, H, dy)
        if not xs or not ys:
            continue
        prev = None
        for y in ys:
            row = pack([s for x in xs for s in pixel(x, y)], depth)
            prev = prev or bytes(len(row))
            kind = n % 5
            n += 1
            raw += bytes([kind]) + filter_row(kind, row, prev, bpp)
            prev = row
    return bytes(raw)


def write_png(name, ct, depth, pixel, plte=None, trns=None, interlace=0):
    data = b'\x89PNG\r\n\x1a\n'
    data += chunk(b'IHDR', struct.pack('>IIBBBBB', W, H, depth, ct, 0, 0, interlace))
    data += chunk(b'tEXt', b'Comment\x00ancillary, skipped')
    if plte is not None:
        data += chunk(b'PLTE', b''.join(bytes(c) for c in plte))
    if trns is not None:
        data += chunk(b'tRNS', trns)
    z = zlib.compress(image_data(pixel, ct, depth, interlace), 9)
    # Two IDAT chunks: the reader must join them.
    data += chunk(b'IDAT', z[:len(z) // 2]) + chunk(b'IDAT', z[len(z) // 2:])
    data += chunk(b'IEND', b'')
    with open(name, 'wb') as f:
        f.write(data)


def wave(x, y, k, top):
    return (x * 7 + y * 13 + k * 5 + (x * y) % 11) % (top + 1)


def main():
    os.chdir(os.path.dirname(os.path.abspath(__file__)))
    for il in (0, 1):
        s = '_i' if il else ''
        for depth in (1, 2, 4):
            n = 1 << depth
            plte = [((37 * i) % 256, (91 * i + 40) % 256, (200 - 13 * i) % 256) for i in range(n)]
            write_png('png_p%d_py%s.png' % (depth, s), 3, depth, lambda x, y, t=n - 1: (wave(x, y, 0, t),), plte, interlace=il)
        # Every filter on 1-, 2-, 3-, 4-, 6- and 8-byte pixels.
        write_png('png_g8_py%s.png' % s, 0, 8, lambda x, y: (wave(x, y, 0, 255),), interlace=il)
        write_png('png_rgb8_py%s.png' % s, 2, 8, lambda x, y: tuple(wave(x, y, k, 255) for k in range(3)), interlace=il)
        write_png('png_rgba8_py%s.png' % s, 6, 8, lambda x, y: tuple(wave(x, y, k, 255) for k in range(4)), interlace=il)
        write_png('png_rgb16_py%s.png' % s, 2, 16, lambda x, y: tuple(wave(x, y, k, 255) * 257 for k in range(3)), interlace=il)
        write_png('png_rgba16_py%s.png' % s, 6, 16, lambda x, y: tuple(wave(x, y, k, 255) * 257 for k in range(4)), interlace=il)
    # tRNS: a grey level, a colour, one fully transparent palette entry, and graded palette alpha.
    write_png('png_g4_trns.png', 0, 4, lambda x, y: (wave(x, y, 0, 15),), trns=struct.pack('>H', 9))
    write_png('png_g16_trns.png', 0, 16, lambda x, y: (wave(x, y, 0, 7) * 0x2345,), trns=struct.pack('>H', 3 * 0x2345))
    write_png('png_rgb8_trns.png', 2, 8, lambda x, y: ((x % 3) * 100, (y % 2) * 200, 50), trns=struct.pack('>HHH', 100, 200, 50))
    pal8 = [(i, 255 - i, (i * 3) % 256) for i in range(40)]
    write_png('png_p8_trns1.png', 3, 8, lambda x, y: (wave(x, y, 0, 39),), pal8, trns=bytes([255] * 6 + [0]))
    write_png('png_p8_trnsa.png', 3, 8, lambda x, y: (wave(x, y, 0, 39),), pal8, trns=bytes(range(0, 250, 10)))
    write_png('png_p8_trns_opaque.png', 3, 8, lambda x, y: (wave(x, y, 0, 39),), pal8, trns=bytes([255] * 3))
    # 16-bit samples whose two bytes differ: the high byte is kept.
    write_png('png_rgba16_hi.png', 6, 16, lambda x, y: tuple((wave(x, y, k, 255) << 8) | (255 - x * 9) for k in range(4)), interlace=1)


if __name__ == '__main__':
    main()

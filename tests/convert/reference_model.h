// A plain model of the conversion rules, pixel by pixel, written apart from
// the library's loops and tables; the tests compare the library with it.
#pragma once

#include "nzanth.h"

#include <cstdint>

namespace ref {

struct Rgb {
    int r, g, b;
};

// Raw pixel access by byte width (24 bits: least significant byte first).
std::uint32_t get(const IBITMAP *b, int x, int y);
void put(IBITMAP *b, int x, int y, std::uint32_t v);

bool is_format(int bpp);
int expand5(int x);
int expand6(int x);
// Decoding through the expansion tables, and by shifting.
Rgb decode_exact(int bpp, std::uint32_t v, const IRGB *pal);
Rgb decode_shift(int bpp, std::uint32_t v, const IRGB *pal);
std::uint32_t pack(int bpp, Rgb c);   // 15, 16, 24, 32
std::uint32_t code332(Rgb c);
int bestfit(const IRGB *pal, Rgb c, int count);
int bestfit256(const IRGB *pal, Rgb c);   // the same over 256 entries, remembered
void default_palette(IRGB *pal);

// The routines, applied to `dst`; each returns what the routine returns.
int slow(IBITMAP *dst, int dx, int dy, const IBITMAP *src, int sx, int sy, int w, int h,
         const IRGB *pal, int flags);
int convert_blit(IBITMAP *dst, int dx, int dy, const IBITMAP *src, int sx, int sy, int w, int h,
                 const IRGB *pal, int flags);
int argb(IBITMAP *dst, int dx, int dy, IBITMAP *src, int sx, int sy, int w, int h,
         const IRGB *pal, int flags);
int dither(IBITMAP *dst, int dx, int dy, const IBITMAP *src, int sx, int sy, int w, int h,
           const IRGB *pal, int flags, int kernel, int worksize);
void fill(IBITMAP *dst, int x, int y, int w, int h, std::uint32_t color, int alpha);

} // namespace ref

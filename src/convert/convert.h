// Rectangle conversions between depths, the alpha conversion, dithering and
// the level fill.
#pragma once

#include "pixel_formats.h"

// The flags a same-depth conversion hands to ibitmap_blit: key and mirrors,
// without the clip (the rectangle is clipped by then) or the conversion's own.
constexpr int kCopyFlags = IBLIT_MASK | IBLIT_HFLIP | IBLIT_VFLIP;

// ---- entry-table routines -------------------------------------------------------

NZ_API int NZ_CDECL iconvert_slow(IBITMAP *dst, int dx, int dy, const IBITMAP *src,
        int sx, int sy, int w, int h, const IRGB *pal, int flags);
NZ_API int NZ_CDECL iconvert_blit(IBITMAP *dst, int dx, int dy, const IBITMAP *src,
        int sx, int sy, int w, int h, const IRGB *pal, int flags);
NZ_API int NZ_CDECL iconvert_argb(IBITMAP *dst, int dx, int dy, IBITMAP *src,
        int sx, int sy, int w, int h, const IRGB *pal, int flags);
NZ_API int NZ_CDECL iconvert_dither(IBITMAP *dst, int dx, int dy, const IBITMAP *src,
        int sx, int sy, int w, int h, const IRGB *pal, int flags,
        int dither, void *work, int worksize);
NZ_API void NZ_CDECL iblit_fill(IBITMAP *dst, int x, int y, int w, int h,
        unsigned int color, int alpha);
// iconvert_dither on at most `threads_cap` threads (0: as many as pay); the
// result is the same on any number. For tests.
int iconvert_dither_threads(IBITMAP *dst, int dx, int dy, const IBITMAP *src,
        int sx, int sy, int w, int h, const IRGB *pal, int flags,
        int dither, void *work, int worksize, unsigned threads_cap);

// ---- internal converters ------------------------------------------------------------
// All take a rectangle already clipped to both bitmaps and return 0.

int iconvert_direct(IBITMAP *dst, int dx, int dy, const IBITMAP *src,
        int sx, int sy, int w, int h, const IRGB *pal, int flags);
int iconvert_to8(IBITMAP *dst, int dx, int dy, const IBITMAP *src,
        int sx, int sy, int w, int h, const IRGB *pal, int flags);
int iconvert_to15(IBITMAP *dst, int dx, int dy, const IBITMAP *src,
        int sx, int sy, int w, int h, const IRGB *pal, int flags);
int iconvert_to16(IBITMAP *dst, int dx, int dy, const IBITMAP *src,
        int sx, int sy, int w, int h, const IRGB *pal, int flags);
int iconvert_to24(IBITMAP *dst, int dx, int dy, const IBITMAP *src,
        int sx, int sy, int w, int h, const IRGB *pal, int flags);
int iconvert_to32(IBITMAP *dst, int dx, int dy, const IBITMAP *src,
        int sx, int sy, int w, int h, const IRGB *pal, int flags);
int iconvert_from8(IBITMAP *dst, int dx, int dy, const IBITMAP *src,
        int sx, int sy, int w, int h, const IRGB *pal, int flags);
int iconvert_hicolor(IBITMAP *dst, int dx, int dy, const IBITMAP *src,
        int sx, int sy, int w, int h, const IRGB *pal, int flags);

// Fills in the format code of a bitmap's mode word when it is 0.
void iformat_code(IBITMAP *bmp);
// The channel-order code of a bitmap: 4123, 4321, 1234 or 3214.
int ichannel_order(const IBITMAP *bmp);

// The alpha converters, by destination format, with the
// effective channel-order code; 0 when converted, -1 when the formats do not fit.
int iconvert_argb_8888(IBITMAP *dst, int dx, int dy, const IBITMAP *src, int sx, int sy, int w, int h,
        const IRGB *pal, int flags, int order);
int iconvert_argb_1555(IBITMAP *dst, int dx, int dy, const IBITMAP *src, int sx, int sy, int w, int h,
        const IRGB *pal, int flags, int order);
int iconvert_argb_4444(IBITMAP *dst, int dx, int dy, const IBITMAP *src, int sx, int sy, int w, int h,
        const IRGB *pal, int flags, int order);

// Translucent fill of a clipped rectangle at level 1..15 of 16.
void iblit_fill_level(IBITMAP *dst, int x, int y, int w, int h, unsigned int color, int level);

// Byte layouts of picture-file rows.
enum class IFileRow {
    bgr888,     // blue, green, red
    bgra8888,   // blue, green, red, alpha
    le555,      // 0RRRRRGGGGGBBBBB as a little-endian word
};

// Encodes `w` pixels of a bitmap row of depth `bpp` (8, 15, 16, 24 or 32),
// starting at `src`, into `out` in `layout`. Colours are those of
// ipixel_to_argb(value, bpp, swap, pal): expansion tables for 15 and 16 bits,
// palette index 0 with alpha 0 and the others 255, the top byte of 32 bits as
// alpha, 24 bits opaque, red and blue exchanged when `swap` (not for 8 bits);
// 5-5-5 keeps each component's top five bits. A null `pal` is the shared
// palette. Returns the bytes written (w times the layout's 2, 3 or 4), 0 with
// nothing written when `bpp` is not a format or w <= 0.
int iconvert_file_row(const unsigned char *src, int bpp, int w, const IRGB *pal, int swap,
        IFileRow layout, unsigned char *out);

// Format index of a depth, 0 for depths that are not formats (any int accepted).
inline int nz_format_index(int bpp) { return bpp >= 0 && bpp <= 32 ? iformat_index[bpp] : 0; }

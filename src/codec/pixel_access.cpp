/*
 * Reads and writes single pixels as raw integers of one to four bytes, with a bounds check before
 * memory is touched. The fixed-size entry points pass their byte count to the shared templates and
 * never look at the bitmap's depth, so the caller must pick the one that matches; iget_pixel picks
 * by bpp instead.
 */
#include "codec.h"

#include "convert/pixel_traits.h"

namespace {

using nz::Store;

bool inside(const IBITMAP *bmp, int x, int y) { return bmp && x >= 0 && x < bmp->w && y >= 0 && y < bmp->h; }

template <int N>
unsigned int get(const IBITMAP *bmp, int x, int y)
{
    return inside(bmp, x, y) ? Store<N>{}.load(bmp->line[y] + N * x) : 0;
}

template <int N>
unsigned int put(IBITMAP *bmp, int x, int y, unsigned int value)
{
    // A refused write returns 0, which looks the same as a successful write of the value 0.
    if (!inside(bmp, x, y)) return 0;
    Store<N>{}.put(bmp->line[y] + N * x, value);
    return value;
}

} // namespace

unsigned int iget_pixel8(const IBITMAP *bmp, int x, int y) { return get<1>(bmp, x, y); }
unsigned int iget_pixel16(const IBITMAP *bmp, int x, int y) { return get<2>(bmp, x, y); }
unsigned int iget_pixel24(const IBITMAP *bmp, int x, int y) { return get<3>(bmp, x, y); }
unsigned int iget_pixel32(const IBITMAP *bmp, int x, int y) { return get<4>(bmp, x, y); }
unsigned int iput_pixel8(IBITMAP *bmp, int x, int y, unsigned int value) { return put<1>(bmp, x, y, value); }
unsigned int iput_pixel16(IBITMAP *bmp, int x, int y, unsigned int value) { return put<2>(bmp, x, y, value); }
unsigned int iput_pixel24(IBITMAP *bmp, int x, int y, unsigned int value) { return put<3>(bmp, x, y, value); }
unsigned int iput_pixel32(IBITMAP *bmp, int x, int y, unsigned int value) { return put<4>(bmp, x, y, value); }

unsigned int iget_pixel(const IBITMAP *bmp, int x, int y)
{
    // Tested before the switch because bmp may be null and bpp is read next.
    if (!inside(bmp, x, y)) return 0;
    switch (bmp->bpp) {
    case 8: return get<1>(bmp, x, y);
    // 15-bit pixels take two bytes as well, so both depths share one reader.
    case 15:
    case 16: return get<2>(bmp, x, y);
    case 24: return get<3>(bmp, x, y);
    case 32: return get<4>(bmp, x, y);
    default: return 0;
    }
}

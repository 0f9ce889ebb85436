/*
 * Fills a rectangle of a bitmap with one raw pixel value. ibitmap_fill clips and finds the first
 * byte, then offers the work to the fill slot; a nonzero return from the slot hands the same
 * rectangle to ifill_generic, which writes it row by row.
 */
#include "core.h"

#include "common/assert_report.h"
#include "slots.h"

#include <cstdint>
#include <cstring>

namespace {

// Copying through memcpy lets d have any alignment.
template <typename T>
void fill_words(unsigned char *d, int n, T value)
{
    for (int i = 0; i < n; ++i) std::memcpy(d + i * sizeof(T), &value, sizeof(T));
}

} // namespace

NZ_API int NZ_CDECL ibitmap_fill(IBITMAP *dst, int x, int y, int w, int h,
        unsigned int color, int noclip)
{
    NZ_REQUIRE(dst, "dst", NZ_AREA_IBITMAPM, 0);
    if (!noclip) {
        // The far edges are summed in 64 bits before x and y move: x = -3, w = 10 gives x1 = 7, so
        // w becomes 7 at x = 0. With noclip the caller must keep the rectangle inside the bitmap.
        const std::int64_t x1 = static_cast<std::int64_t>(x) + w, y1 = static_cast<std::int64_t>(y) + h;
        if (x >= dst->w || x1 <= 0 || w < 0) return 0;
        if (y >= dst->h || y1 <= 0 || h < 0) return 0;
        if (x < 0) { w = static_cast<int>(x1); x = 0; }
        if (y < 0) { h = static_cast<int>(y1); y = 0; }
        if (static_cast<std::int64_t>(x) + w > dst->w) w = dst->w - x;
        if (static_cast<std::int64_t>(y) + h > dst->h) h = dst->h - y;
    }
    const int pixelbytes = nz_pixelbytes(dst->bpp);
    unsigned char *start = dst->line[y] + x * pixelbytes;
    if (nz_slots.fill(start, dst->pitch, w, h, pixelbytes, color))
        ifill_generic(start, dst->pitch, w, h, pixelbytes, color);
    return 0;
}

NZ_API int NZ_CDECL ifill_generic(unsigned char *dst, int pitch, int w, int h,
        int pixelbytes, unsigned int color)
{
    const nz::HostStore3 px24;
    const auto packed24 = px24.pack(color);
    for (int y = 0; y < h; ++y, dst += pitch) {
        switch (pixelbytes) {
        case 1:
            std::memset(dst, static_cast<int>(color & 0xFF), static_cast<size_t>(w));
            break;
        case 2: {
            const std::uint32_t v = color & 0xFFFF;
            // Two equal halves read the same in either byte order; w = 5 writes two words, then
            // the odd pixel at byte 8.
            fill_words<std::uint32_t>(dst, w / 2, v | v << 16);
            if (w & 1) fill_words<std::uint16_t>(dst + (w & ~1) * 2, 1, static_cast<std::uint16_t>(v));
            break;
        }
        case 3:
            for (unsigned char *p = dst, *end = dst + 3 * w; p < end; p += 3) px24.put_packed(p, packed24);
            break;
        case 4:
            fill_words<std::uint32_t>(dst, w, color);
            break;
        default:
            // An unsupported size leaves on the first row with nothing written.
            return 0;
        }
    }
    return 0;
}

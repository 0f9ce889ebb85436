/*
 * Recomputes blending and stretching one destination pixel at a time, giving the tests an expected
 * bitmap to hold against the library's. Both routines settle their refusals before the first
 * write, then fetch raw source pixels with get, work out the result and store it with put. They
 * clip differently: blend narrows its loops to the visible part, while stretch walks the whole
 * rectangle and skips the pixels that fall outside.
 */
#include "blend_model.h"

#include <algorithm>
#include <cmath>

namespace model {

namespace {

int bytes_of(int bpp) { return (bpp + 7) / 8; }

// Truncates, yet the shift in repack brings the same field back: 5-bit 16 widens to 4080 / 31 =
// 131, and 131 >> 3 is 16.
int widen(int x, int bits) { return x * 255 / ((1 << bits) - 1); }

// Nearest whole number for x of 0 or more: 127 gives 0 and 128 gives 1.
int round255(int x) { return (x + 127) / 255; }

// 8-bit channels r, g, b of a destination pixel; packed back by truncation.
void unpack(int bpp, std::uint32_t v, int c[3])
{
    if (bpp == 15) { c[0] = widen(v >> 10 & 31, 5); c[1] = widen(v >> 5 & 31, 5); c[2] = widen(v & 31, 5); }
    else if (bpp == 16) { c[0] = widen(v >> 11 & 31, 5); c[1] = widen(v >> 5 & 63, 6); c[2] = widen(v & 31, 5); }
    else { c[0] = v >> 16 & 255; c[1] = v >> 8 & 255; c[2] = v & 255; }
}

std::uint32_t repack(int bpp, const int c[3], std::uint32_t old)
{
    const std::uint32_t r = c[0], g = c[1], b = c[2];
    // Bit 15 comes out clear, so a 15-bit pixel blended with a weight above 0 loses what it held
    // there.
    if (bpp == 15) return (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
    if (bpp == 16) return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
    if (bpp == 24) return r << 16 | g << 8 | b;
    (void)old;
    return r << 16 | g << 8 | b;
}

bool inside(const IBITMAP *b, long long x, long long y) { return x >= 0 && y >= 0 && x < b->w && y < b->h; }

} // namespace

// No bounds check here: the caller must have made sure that x and y lie in the bitmap.
std::uint32_t get(const IBITMAP *b, int x, int y)
{
    const unsigned char *p = b->line[y] + x * bytes_of(b->bpp);
    std::uint32_t v = 0;
    // Going down from the last byte leaves the first one lowest, whatever the host's byte order:
    // bytes 34 12 read as 0x1234.
    for (int i = bytes_of(b->bpp) - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

void put(IBITMAP *b, int x, int y, std::uint32_t v)
{
    unsigned char *p = b->line[y] + x * bytes_of(b->bpp);
    for (int i = 0; i < bytes_of(b->bpp); ++i, v >>= 8) p[i] = static_cast<unsigned char>(v);
}

bool blend(IBITMAP *dst, int dx, int dy, const IBITMAP *src, int sx, int sy, int w, int h,
           int opacity, int flags)
{
    if (src->bpp != 32 || (dst->bpp != 15 && dst->bpp != 16 && dst->bpp != 24 && dst->bpp != 32)) return false;
    if (opacity < 0 || opacity > 255) return false;
    // Tested after depth and opacity, so an empty rectangle with a bad opacity is still refused.
    // An empty rectangle counts as success here but as a refusal in stretch.
    if (w <= 0 || h <= 0) return true;
    // The offsets (x, y) of the rectangle whose source and destination pixels both exist.
    long long x0 = 0, y0 = 0, x1 = w, y1 = h;
    if (flags & IBLIT_CLIP) {
        // A negative start moves the first offset in by as much: dx = -3 with sx = 0 gives x0 = 3.
        // The cast comes before the minus because -INT_MIN does not fit an int.
        x0 = std::max({0LL, -static_cast<long long>(sx), -static_cast<long long>(dx)});
        y0 = std::max({0LL, -static_cast<long long>(sy), -static_cast<long long>(dy)});
        x1 = std::min({static_cast<long long>(w), static_cast<long long>(src->w) - sx, static_cast<long long>(dst->w) - dx});
        y1 = std::min({static_cast<long long>(h), static_cast<long long>(src->h) - sy, static_cast<long long>(dst->h) - dy});
        if (x0 >= x1 || y0 >= y1) return true;
    } else if (!inside(src, sx, sy) || !inside(src, sx + w - 1LL, sy + h - 1LL) ||
               !inside(dst, dx, dy) || !inside(dst, dx + w - 1LL, dy + h - 1LL)) {
        return false;
    }
    for (long long y = y0; y < y1; ++y)
        for (long long x = x0; x < x1; ++x) {
            // Mirroring turns the clipped rectangle.
            const long long mx = (flags & IBLIT_HFLIP) ? x0 + x1 - 1 - x : x;
            // The turned offset stays within y0 to y1 - 1, so the same source rows are read as
            // without the flag: of offsets 3 to 7, 3 reads 7.
            const long long my = (flags & IBLIT_VFLIP) ? y0 + y1 - 1 - y : y;
            const std::uint32_t s = get(src, static_cast<int>(sx + mx), static_cast<int>(sy + my));
            const int ddx = static_cast<int>(dx + x), ddy = static_cast<int>(dy + y);
            const std::uint32_t d = get(dst, ddx, ddy);
            // Pixel alpha and opacity merge into one weight, rounded once: 128 at opacity 128
            // gives 16511 / 255 = 64.
            const int a = round255(static_cast<int>(s >> 24) * opacity);
            if (a == 0) continue;   // left as it is, bit 15 of a 15-bit pixel too
            const int sc[3] = {static_cast<int>(s >> 16 & 255), static_cast<int>(s >> 8 & 255), static_cast<int>(s & 255)};
            int dc[3];
            unpack(dst->bpp, d, dc);
            // The two weights add up to 255, so the result cannot leave 0 to 255. Source 255 over
            // 0 at a = 64 gives (16320 + 127) / 255 = 64.
            for (int k = 0; k < 3; ++k) dc[k] = round255(sc[k] * a + dc[k] * (255 - a));
            std::uint32_t out = repack(dst->bpp, dc, d);
            // repack left the top byte zero, so OR is enough. The sum cannot pass 255: a = 64 over
            // an opaque pixel gives 64 + 191.
            if (dst->bpp == 32) out |= static_cast<std::uint32_t>(a + round255(static_cast<int>(d >> 24) * (255 - a))) << 24;
            put(dst, ddx, ddy, out);
        }
    return true;
}

bool stretch(IBITMAP *dst, int dx, int dy, int dw, int dh, const IBITMAP *src, int sx, int sy,
             int sw, int sh, unsigned mask, int flags)
{
    const bool smooth = flags & IBLIT_SMOOTH, keyed = flags & IBLIT_MASK;
    if (src->bpp != dst->bpp) return false;
    if (smooth && ((src->bpp != 24 && src->bpp != 32) || keyed)) return false;
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return false;
    // IBLIT_CLIP excuses only the destination; the source rectangle must fit whatever the flags.
    if (!inside(src, sx, sy) || !inside(src, sx + sw - 1LL, sy + sh - 1LL)) return false;
    const bool whole = inside(dst, dx, dy) && inside(dst, dx + dw - 1LL, dy + dh - 1LL);
    if (!whole && !(flags & IBLIT_CLIP)) return false;
    const int n = bytes_of(src->bpp);
    // Only the pixel's own bytes count, so at 24 bits the key 0xFF123456 matches 0x123456. Four
    // bytes are a separate case because shifting a 32-bit value by 32 is undefined.
    const std::uint32_t key = n == 4 ? mask : mask & ((1u << (8 * n)) - 1);
    // Source pixel u of the mirrored source rectangle.
    const auto at = [&](int u, int v) {
        if (flags & IBLIT_HFLIP) u = sw - 1 - u;
        if (flags & IBLIT_VFLIP) v = sh - 1 - v;
        return get(src, sx + u, sy + v);
    };
    for (int j = 0; j < dh; ++j)
        for (int i = 0; i < dw; ++i) {
            // i and j keep counting from the unclipped corner, so clipping never changes which
            // source pixel a column or row takes.
            if (!inside(dst, static_cast<long long>(dx) + i, static_cast<long long>(dy) + j)) continue;
            std::uint32_t out;
            if (!smooth) {
                // Samples at the pixel's centre: 5 columns onto 2 take columns 1 (from 1.25) and 3
                // (from 3.75). The last centre stays below sw, so no clamp is needed.
                const int u = static_cast<int>(std::floor((i + 0.5) * sw / dw));
                const int v = static_cast<int>(std::floor((j + 0.5) * sh / dh));
                out = at(u, v);
                if (keyed && out == key) continue;
            } else {
                // Positions in 128ths of a source pixel, minus half a pixel; four weights summing to 128 * 128.
                const long long X = (2LL * i + 1) * sw * 128 / (2LL * dw) - 64;
                // With 3 rows onto 2, row 1 lands at 3 * 3 * 128 / 4 - 64 = 224, which is source
                // row 1 with fy = 96.
                const long long Y = (2LL * j + 1) * sh * 128 / (2LL * dh) - 64;
                // Floor, not truncation, because positions near the first edge are negative: -32
                // must give u0 = -1 and fx = 96, not a negative weight.
                const long long u0 = static_cast<long long>(std::floor(X / 128.0)), v0 = static_cast<long long>(std::floor(Y / 128.0));
                const int fx = static_cast<int>(X - u0 * 128), fy = static_cast<int>(Y - v0 * 128);
                // Neighbours clamp to the source rectangle, not the bitmap, so pixels just outside
                // the rectangle never bleed in.
                const auto cl = [](long long v, int m) { return static_cast<int>(std::min<long long>(std::max(v, 0LL), m - 1)); };
                const std::uint32_t p00 = at(cl(u0, sw), cl(v0, sh)), p10 = at(cl(u0 + 1, sw), cl(v0, sh));
                const std::uint32_t p01 = at(cl(u0, sw), cl(v0 + 1, sh)), p11 = at(cl(u0 + 1, sw), cl(v0 + 1, sh));
                out = 0;
                for (int b = 0; b < n; ++b) {
                    const auto c = [b](std::uint32_t p) { return static_cast<long long>(p >> (8 * b) & 255); };
                    const long long sum = c(p00) * (128 - fx) * (128 - fy) + c(p10) * fx * (128 - fy) +
                                          c(p01) * (128 - fx) * fy + c(p11) * fx * fy;
                    // 8192 is half of 128 * 128, so the shift rounds to nearest: bytes 10 and 13
                    // at fx = 64, fy = 0 give 11.5, stored as 12.
                    out |= static_cast<std::uint32_t>((sum + 8192) >> 14) << (8 * b);
                }
            }
            put(dst, dx + i, dy + j, out);
        }
    return true;
}

} // namespace model

#include "core.h"

#include "common/assert_report.h"
#include "slots.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace {

inline bool overlaps(const unsigned char *a, const unsigned char *b, int n)
{
    const auto pa = reinterpret_cast<std::uintptr_t>(a);
    const auto pb = reinterpret_cast<std::uintptr_t>(b);
    return pa < pb + static_cast<unsigned>(n) && pb < pa + static_cast<unsigned>(n);
}

// Short rows (sprites) inline in 16-byte steps, the last step ending at the row's
// end; a call to memcpy costs more than such a row's copy.
inline void copy_short_row(unsigned char *d, const unsigned char *s, int n)
{
    int i = 0;
    for (; i + 16 <= n; i += 16) std::memcpy(d + i, s + i, 16);
    if (i < n) std::memcpy(d + n - 16, s + n - 16, 16);
}

// One row front to back, 4-byte units then the rest. Rows that do not overlap
// are moved another way (same bytes); overlapping ones keep the defined forward order.
inline void copy_row(unsigned char *d, const unsigned char *s, int n)
{
    if (!overlaps(d, s, n)) {
        if (n >= 16 && n <= 256) copy_short_row(d, s, n);
        else std::memcpy(d, s, static_cast<size_t>(n));
        return;
    }
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        std::uint32_t t;
        std::memcpy(&t, s + i, 4);
        std::memcpy(d + i, &t, 4);
    }
    for (; i < n; ++i) d[i] = s[i];
}

inline std::uint32_t load16(const unsigned char *p) { std::uint16_t v; std::memcpy(&v, p, 2); return v; }
inline std::uint32_t load32(const unsigned char *p) { std::uint32_t v; std::memcpy(&v, p, 4); return v; }

// A 24-bit pixel read as a number in host byte order.
inline std::uint32_t load24(const unsigned char *p, bool little)
{
    return little ? (p[0] | p[1] << 8 | static_cast<std::uint32_t>(p[2]) << 16)
                  : (static_cast<std::uint32_t>(p[0]) << 16 | p[1] << 8 | p[2]);
}

#if defined(__SSE2__) || defined(__ARM_NEON)
// Sixteen bytes of pixels at a time where the baseline has vector registers:
// key pixels keep the destination's bytes, the others take the source's. Only for
// rows whose source and destination do not overlap, so the bytes are the same.
template <typename T>
int keyed_blocks(unsigned char *d, const unsigned char *s, int w, T key)
{
    typedef T V __attribute__((vector_size(16)));
    constexpr int per = 16 / sizeof(T);
    V k;
    for (int i = 0; i < per; ++i) k[i] = key;
    int x = 0;
    for (; x + per <= w; x += per) {
        V sv, dv;
        std::memcpy(&sv, s + x * sizeof(T), 16);
        std::memcpy(&dv, d + x * sizeof(T), 16);
        const V eq = reinterpret_cast<V>(sv == k);
        const V out = (dv & eq) | (sv & ~eq);
        std::memcpy(d + x * sizeof(T), &out, 16);
    }
    return x;
}
#endif

// Keyed copy of one row; `step` is +pixelbytes (forward) or -pixelbytes
// (the source read backwards for a horizontal mirror).
template <int PB>
void keyed_row(unsigned char *d, const unsigned char *s, int w, int step, std::uint32_t key, bool little)
{
#if defined(__SSE2__) || defined(__ARM_NEON)
    if (PB != 3 && step > 0 && !overlaps(d, s, w * PB)) {
        using T = std::conditional_t<PB == 1, std::uint8_t, std::conditional_t<PB == 2, std::uint16_t, std::uint32_t>>;
        const int done = keyed_blocks<T>(d, s, w, static_cast<T>(key));
        d += done * PB;
        s += done * PB;
        w -= done;
    }
#endif
    for (int x = 0; x < w; ++x, d += PB, s += step) {
        if (PB == 1) {
            if (*s != key) *d = *s;
        } else if (PB == 2) {
            if (load16(s) != key) std::memcpy(d, s, 2);
        } else if (PB == 3) {
            if (load24(s, little) != key) { d[0] = s[0]; d[1] = s[1]; d[2] = s[2]; }
        } else {
            if (load32(s) != key) std::memcpy(d, s, 4);
        }
    }
}

// Unkeyed mirrored row: destination forwards, source backwards.
template <int PB>
void mirrored_row(unsigned char *d, const unsigned char *s, int w)
{
    for (int x = 0; x < w; ++x, d += PB, s -= PB) std::memcpy(d, s, PB);
}

void keyed_row_any(int pixelbytes, unsigned char *d, const unsigned char *s, int w, int dir,
                   std::uint32_t key, bool little)
{
    switch (pixelbytes) {
    case 1: keyed_row<1>(d, s, w, dir * 1, key, little); break;
    case 2: keyed_row<2>(d, s, w, dir * 2, key, little); break;
    case 3: keyed_row<3>(d, s, w, dir * 3, key, little); break;
    case 4: keyed_row<4>(d, s, w, dir * 4, key, little); break;
    default: break;
    }
}

void mirrored_row_any(int pixelbytes, unsigned char *d, const unsigned char *s, int w)
{
    switch (pixelbytes) {
    case 1: mirrored_row<1>(d, s, w); break;
    case 2: mirrored_row<2>(d, s, w); break;
    case 3: mirrored_row<3>(d, s, w); break;
    case 4: mirrored_row<4>(d, s, w); break;
    default: break;
    }
}

} // namespace

std::uint32_t nz_blit_key(int pixelbytes, std::uint32_t mask, bool little)
{
    switch (pixelbytes) {
    case 1: return mask & 0xFFu;
    case 2: return mask & 0xFFFFu;
    case 3: return little ? (mask & 0xFFFFFFu) : mask;
    default: return mask;
    }
}

int nz_clip64(int dstw, int dsth, int srcw, int srch, std::int64_t &dx, std::int64_t &dy,
              std::int64_t &sl, std::int64_t &st, std::int64_t &sr, std::int64_t &sb)
{
    std::int64_t x = dx, y = dy, l = sl, t = st, r = sr, b = sb;
    if (l >= r || t >= b) return -1;
    if (r <= 0 || b <= 0 || l >= srcw || t >= srch) return -2;
    if (l < 0) { x -= l; l = 0; }
    if (t < 0) { y -= t; t = 0; }
    if (r > srcw) r = srcw;
    if (b > srch) b = srch;
    std::int64_t width = r - l, height = b - t;
    if (x >= dstw || y >= dsth || x + width <= 0 || y + height <= 0) return -3;
    if (x < 0) { l -= x; width += x; x = 0; }
    if (y < 0) { t -= y; height += y; y = 0; }
    if (x + width > dstw) r -= x + width - dstw;
    if (y + height > dsth) b -= y + height - dsth;
    dx = x; dy = y; sl = l; st = t; sr = r; sb = b;
    return 0;
}

NZ_API int NZ_CDECL ibitmap_clip(int dstw, int dsth, int srcw, int srch,
        int *dx, int *dy, int *sl, int *st, int *sr, int *sb)
{
    // 64-bit sums: the signed comparisons of the rule, without wrap-around.
    std::int64_t x = *dx, y = *dy, l = *sl, t = *st, r = *sr, b = *sb;
    const int rc = nz_clip64(dstw, dsth, srcw, srch, x, y, l, t, r, b);
    if (rc) return rc;
    *dx = static_cast<int>(x); *dy = static_cast<int>(y);
    *sl = static_cast<int>(l); *st = static_cast<int>(t);
    *sr = static_cast<int>(r); *sb = static_cast<int>(b);
    return 0;
}

NZ_API int NZ_CDECL ibitmap_blit(IBITMAP *dst, int dx, int dy, const IBITMAP *src,
        int sx, int sy, int w, int h, unsigned int mask, int flags)
{
    NZ_REQUIRE(src && dst, "src && dst", NZ_AREA_IBITMAPM, 0);
    NZ_REQUIRE(src->bpp == dst->bpp, "src->bpp == dst->bpp", NZ_AREA_IBITMAPM, 0);

    if (flags & IBLIT_CLIP) {
        int sr = sx + w, sb = sy + h;
        if (ibitmap_clip(dst->w, dst->h, src->w, src->h, &dx, &dy, &sx, &sy, &sr, &sb))
            return 0;
        w = sr - sx;
        h = sb - sy;
    }
    const int pixelbytes = nz_pixelbytes(src->bpp);
    const int linebytes = w * pixelbytes;
    unsigned char *d = dst->line[dy] + dx * pixelbytes;
    const unsigned char *s = src->line[sy] + sx * pixelbytes;

    if (flags & (IBLIT_HFLIP | IBLIT_VFLIP)) {
        if (flags & IBLIT_VFLIP) s = src->line[sy + h - 1] + sx * pixelbytes;
        if (nz_slots.flip(d, dst->pitch, s, w, h, src->pitch, pixelbytes, linebytes, mask, flags))
            iblit_flip_generic(d, dst->pitch, s, w, h, src->pitch, pixelbytes, linebytes, mask, flags);
    } else if (flags & IBLIT_MASK) {
        if (nz_slots.mask(d, dst->pitch, s, w, h, src->pitch, pixelbytes, linebytes, mask))
            iblit_mask_generic(d, dst->pitch, s, w, h, src->pitch, pixelbytes, linebytes, mask);
    } else {
        if (nz_slots.blit(d, dst->pitch, s, w, h, src->pitch, pixelbytes, linebytes))
            iblit_generic(d, dst->pitch, s, w, h, src->pitch, pixelbytes, linebytes);
    }
    return 0;
}

NZ_API int NZ_CDECL iblit_generic(unsigned char *dst, int dpitch, const unsigned char *src,
        int w, int h, int spitch, int pixelbytes, int linebytes)
{
    const int n = pixelbytes == 1 ? w : linebytes;
    for (int y = 0; y < h; ++y, dst += dpitch, src += spitch) copy_row(dst, src, n);
    return 0;
}

NZ_API int NZ_CDECL iblit_mask_generic(unsigned char *dst, int dpitch, const unsigned char *src,
        int w, int h, int spitch, int pixelbytes, int linebytes, unsigned int mask)
{
    (void)linebytes;
    const bool little = nz_host_little_endian();
    const std::uint32_t key = nz_blit_key(pixelbytes, mask, little);
    for (int y = 0; y < h; ++y, dst += dpitch, src += spitch)
        keyed_row_any(pixelbytes, dst, src, w, 1, key, little);
    return 0;
}

NZ_API int NZ_CDECL iblit_flip_generic(unsigned char *dst, int dpitch, const unsigned char *src,
        int w, int h, int spitch, int pixelbytes, int linebytes, unsigned int mask, int flags)
{
    const bool little = nz_host_little_endian();
    const std::uint32_t key = nz_blit_key(pixelbytes, mask, little);
    if (!(flags & IBLIT_HFLIP)) {
        // Reached with IBLIT_VFLIP: rows top to bottom into the destination, bottom first from the source.
        for (int y = 0; y < h; ++y, dst += dpitch, src -= spitch) {
            if (flags & IBLIT_MASK) keyed_row_any(pixelbytes, dst, src, w, 1, key, little);
            else copy_row(dst, src, linebytes);
        }
        return 0;
    }
    if (pixelbytes < 1 || pixelbytes > 4) return 0;
    const int next = (flags & IBLIT_VFLIP) ? -spitch : spitch;
    const unsigned char *last = src + linebytes - pixelbytes;
    for (int y = 0; y < h; ++y, dst += dpitch, last += next) {
        if (flags & IBLIT_MASK) keyed_row_any(pixelbytes, dst, last, w, -1, key, little);
        else mirrored_row_any(pixelbytes, dst, last, w);
    }
    return 0;
}

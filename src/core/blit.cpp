#include "core.h"

#include "blit_rows.h"
#include "common/assert_report.h"
#include "common/pixel_format.h"
#include "slots.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace {

// Short rows (sprites) inline in 16-byte steps, the last step ending at the row's
// end; a call to memcpy costs more than such a row's copy.
inline void copy_short_row(unsigned char *d, const unsigned char *s, int n)
{
    int i = 0;
    for (; i + 16 <= n; i += 16) std::memcpy(d + i, s + i, 16);
    if (i < n) std::memcpy(d + n - 16, s + n - 16, 16);
}

#if defined(__i386__)
// Long rows by string moves, 4-byte units then the rest: the fast-string
// microcode of today's processors writes whole lines without fetching them
// first, ahead of the 32-bit C library's vector loops on frame rows (the
// 64-bit one moves such rows this way itself); below about 1 KiB its start
// costs more.
constexpr int kStringRow = 1024;

inline void string_copy_row(unsigned char *d, const unsigned char *s, int n)
{
    std::size_t units = static_cast<std::size_t>(n) >> 2;
    __asm__ volatile("rep movsl" : "+D"(d), "+S"(s), "+c"(units) : : "memory");
    for (int i = 0; i < (n & 3); ++i) d[i] = s[i];
}
#endif

// One row front to back, 4-byte units then the rest. Rows that do not overlap
// are moved another way (same bytes); overlapping ones keep the defined forward order.
inline void copy_row(unsigned char *d, const unsigned char *s, int n)
{
    if (!nz_rows_overlap(d, s, n)) {
        if (n >= 16 && n <= 256) copy_short_row(d, s, n);
#if defined(__i386__)
        else if (n >= kStringRow) string_copy_row(d, s, n);
#endif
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

#if !NZ_X86 && defined(__ARM_NEON)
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

// Keyed copy of one row; `step` is +PB (forward) or -PB (the source read
// backwards for a horizontal mirror).
template <int PB>
void keyed_row(unsigned char *d, const unsigned char *s, int w, int step, std::uint32_t mask)
{
    const std::uint32_t key = nz::pixel_key<PB>(mask);
#if !NZ_X86 && defined(__ARM_NEON)
    if (PB != 3 && step > 0 && !nz_rows_overlap(d, s, w * PB)) {
        using T = std::conditional_t<PB == 1, std::uint8_t, std::conditional_t<PB == 2, std::uint16_t, std::uint32_t>>;
        const int done = keyed_blocks<T>(d, s, w, static_cast<T>(key));
        d += done * PB;
        s += done * PB;
        w -= done;
    }
#endif
    keyed_pixels<PB>(d, s, w, step, key);
}

// Unkeyed mirrored row: destination forwards, source backwards.
template <int PB>
void mirrored_row(unsigned char *d, const unsigned char *s, int w)
{
    for (int x = 0; x < w; ++x, d += PB, s -= PB) copy_pixel<PB>(d, s);
}

// The direction is a constant of each loop (forward rows are the common case).
template <int Dir>
void keyed_row_any(int pixelbytes, unsigned char *d, const unsigned char *s, int w, std::uint32_t mask)
{
    switch (pixelbytes) {
    case 1: keyed_row<1>(d, s, w, Dir * 1, mask); break;
    case 2: keyed_row<2>(d, s, w, Dir * 2, mask); break;
    case 3: keyed_row<3>(d, s, w, Dir * 3, mask); break;
    case 4: keyed_row<4>(d, s, w, Dir * 4, mask); break;
    default: break;
    }
}

// The keyed copy of whole rows read forwards; `spitch` is negative for a
// vertical mirror.
void keyed_rect(unsigned char *dst, int dpitch, const unsigned char *src, int w, int h, int spitch,
                int pixelbytes, std::uint32_t mask)
{
    if (pixelbytes < 1 || pixelbytes > 4) return;
    if (keyed_rect_simd(keyed_rect_of(dst, dpitch, src, spitch, w, h, pixelbytes, mask), pixelbytes)) return;
    for (int y = 0; y < h; ++y, dst += dpitch, src += spitch) keyed_row_any<1>(pixelbytes, dst, src, w, mask);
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

// The clip rule on 64-bit edges: the signed comparisons of the rule, without
// wrap-around, whatever the sums of origins and sizes.
inline int clip_edges(int dstw, int dsth, int srcw, int srch,
        std::int64_t &x, std::int64_t &y, std::int64_t &l, std::int64_t &t, std::int64_t &r, std::int64_t &b)
{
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
    return 0;
}

} // namespace

bool keyed_rect_simd(const KeyedRect &r, int pixelbytes)
{
#if NZ_X86
    const unsigned int cpu = nz_cpu_features();
    if ((cpu & kCpuAvx512Vbmi) && pixelbytes != 3) {
        keyed_rect_avx512(r, pixelbytes);
        return true;
    }
    if ((cpu & kCpuAvx2) && r.w * pixelbytes >= (pixelbytes == 3 ? 96 : 64)) {
        keyed_rect_avx2(r, pixelbytes);
        return true;
    }
    if (pixelbytes == 3 && (cpu & kCpuSsse3)) {
        keyed_rect24_ssse3(r);
        return true;
    }
    if (cpu & kCpuSse2) {
        keyed_rect_sse2(r, pixelbytes);
        return true;
    }
#else
    (void)r; (void)pixelbytes;
#endif
    return false;
}

NZ_API int NZ_CDECL ibitmap_clip(int dstw, int dsth, int srcw, int srch,
        int *dx, int *dy, int *sl, int *st, int *sr, int *sb)
{
    std::int64_t x = *dx, y = *dy, l = *sl, t = *st, r = *sr, b = *sb;
    if (const int rc = clip_edges(dstw, dsth, srcw, srch, x, y, l, t, r, b)) return rc;
    *dx = static_cast<int>(x); *dy = static_cast<int>(y);
    *sl = static_cast<int>(l); *st = static_cast<int>(t);
    *sr = static_cast<int>(r); *sb = static_cast<int>(b);
    return 0;
}

namespace {

// The right and bottom edges are summed in 64 bits: a legal request such as
// sx = 1, w = INT_MAX reaches past the source and is clipped, not dropped.
// Inline here, as sprite blits spend a measurable share of their time clipping.
inline int clip_rect(const IBITMAP *dst, const IBITMAP *src, int &dx, int &dy, int &sx, int &sy, int &w, int &h)
{
    std::int64_t x = dx, y = dy, l = sx, t = sy, r = l + w, b = t + h;
    if (const int rc = clip_edges(dst->w, dst->h, src->w, src->h, x, y, l, t, r, b)) return rc;
    dx = static_cast<int>(x); dy = static_cast<int>(y);
    sx = static_cast<int>(l); sy = static_cast<int>(t);
    w = static_cast<int>(r - l); h = static_cast<int>(b - t);
    return 0;
}

} // namespace

int nz_clip_blit(const IBITMAP *dst, const IBITMAP *src, int &dx, int &dy, int &sx, int &sy, int &w, int &h)
{
    return clip_rect(dst, src, dx, dy, sx, sy, w, h);
}

NZ_API int NZ_CDECL ibitmap_blit(IBITMAP *dst, int dx, int dy, const IBITMAP *src,
        int sx, int sy, int w, int h, unsigned int mask, int flags)
{
    NZ_REQUIRE(src && dst, "src && dst", NZ_AREA_IBITMAPM, 0);
    NZ_REQUIRE(src->bpp == dst->bpp, "src->bpp == dst->bpp", NZ_AREA_IBITMAPM, 0);

    if ((flags & IBLIT_CLIP) && clip_rect(dst, src, dx, dy, sx, sy, w, h)) return 0;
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
    keyed_rect(dst, dpitch, src, w, h, spitch, pixelbytes, mask);
    return 0;
}

NZ_API int NZ_CDECL iblit_flip_generic(unsigned char *dst, int dpitch, const unsigned char *src,
        int w, int h, int spitch, int pixelbytes, int linebytes, unsigned int mask, int flags)
{
    if (!(flags & IBLIT_HFLIP)) {
        // Reached with IBLIT_VFLIP: rows top to bottom into the destination, bottom first from the source.
        if (flags & IBLIT_MASK) {
            keyed_rect(dst, dpitch, src, w, h, -spitch, pixelbytes, mask);
            return 0;
        }
        for (int y = 0; y < h; ++y, dst += dpitch, src -= spitch) copy_row(dst, src, linebytes);
        return 0;
    }
    if (pixelbytes < 1 || pixelbytes > 4) return 0;
    const int next = (flags & IBLIT_VFLIP) ? -spitch : spitch;
    const unsigned char *last = src + linebytes - pixelbytes;
    for (int y = 0; y < h; ++y, dst += dpitch, last += next) {
        if (flags & IBLIT_MASK) keyed_row_any<-1>(pixelbytes, dst, last, w, mask);
        else mirrored_row_any(pixelbytes, dst, last, w);
    }
    return 0;
}

// The conversion loops over the pixel vocabulary (common/pixel_format.h): the
// palette traits, the traits of depths that are not formats, the choice of
// traits by depth and the row walker. Every converter is a row walker
// instantiated over a source and a destination trait, so each (source,
// destination) pair gets its own straight loop from one definition.
#pragma once

#include "common/pixel_format.h"
#include "pixel_formats.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace nz {

// A depth that is not a format: raw value 0, components 0, nothing read.
struct SrcNone {
    static constexpr int bytes = 1;
    static constexpr bool readable = false;
    Rgb decode(std::uint32_t) const { return {0, 0, 0}; }
};

template <class S, class = void> struct IsReadable : std::true_type {};
template <class S> struct IsReadable<S, std::void_t<decltype(S::readable)>> : std::bool_constant<S::readable> {};

template <class S>
inline std::uint32_t load_raw(const Store<S::bytes> &st, const unsigned char *p)
{
    if constexpr (IsReadable<S>::value) return st.load(p);
    else return (void)st, (void)p, 0u;
}

// ---- destinations ------------------------------------------------------------

// Palette best fit of the exact paths.
struct DstBestFit8 {
    static constexpr int bytes = 1;
    const IRGB *pal;
    std::uint32_t quantise(Rgb &c) const
    {
        const int n = ibestfit_color(pal, static_cast<int>(c.r), static_cast<int>(c.g), static_cast<int>(c.b), 256);
        c = {pal[n].r, pal[n].g, pal[n].b};
        return static_cast<std::uint32_t>(n);
    }
};
// A depth that is not a format: nothing is written, written components 0.
struct DstNone {
    static constexpr int bytes = 1;
    static constexpr bool writable = false;
    std::uint32_t quantise(Rgb &c) const { c = {0, 0, 0}; return 0; }
};

template <class D, class = void> struct IsWritable : std::true_type {};
template <class D> struct IsWritable<D, std::void_t<decltype(D::writable)>> : std::bool_constant<D::writable> {};

template <class D>
inline void put_raw(const Store<D::bytes> &st, unsigned char *p, std::uint32_t v)
{
    if constexpr (IsWritable<D>::value) st.put(p, v);
    else (void)st, (void)p, (void)v;
}

// ---- choosing traits by depth ---------------------------------------------------

// Calls f with the exact-path source trait of a depth.
template <class F>
void with_exact_source(int bpp, const IRGB *pal, F &&f)
{
    switch (bpp) {
    case 8: f(SrcPal8{pal}); break;
    case 15: f(SrcExpand555{}); break;
    case 16: f(SrcExpand565{}); break;
    case 24: f(SrcRgb888{}); break;
    case 32: f(SrcRgb8888{}); break;
    default: f(SrcNone{}); break;
    }
}

// Calls f with the exact-path destination trait of a depth.
template <class F>
void with_exact_destination(int bpp, const IRGB *pal, F &&f)
{
    switch (bpp) {
    case 8: f(DstBestFit8{pal}); break;
    case 15: f(DstPack555{}); break;
    case 16: f(DstPack565{}); break;
    case 24: f(DstPack888{}); break;
    case 32: f(DstPack8888{}); break;
    default: f(DstNone{}); break;
    }
}

// A palette index read with alpha: index 0 transparent, every other opaque.
struct SrcPal8Alpha {
    static constexpr int bytes = 1;
    const IRGB *pal;
    Argb decode(std::uint32_t p) const { return with_alpha(SrcPal8{pal}.decode(p), p == 0 ? 0 : 255); }
};

// Calls f with the trait that reads a depth as ARGB the way pictures are saved
// (ipixel_to_argb): expansion tables, palette index 0 transparent, the top byte
// of 32 bits as alpha, other depths opaque. False for depths that are not formats.
template <class F>
bool with_argb_source(int bpp, const IRGB *pal, F &&f)
{
    switch (bpp) {
    case 8: f(SrcPal8Alpha{pal}); return true;
    case 15: f(SrcOpaque<SrcExpand555>{}); return true;
    case 16: f(SrcOpaque<SrcExpand565>{}); return true;
    case 24: f(SrcOpaque<SrcRgb888>{}); return true;
    case 32: f(SrcArgb8888{}); return true;
    default: return false;
    }
}

// Calls f with the two flags as compile-time constants, so each combination
// gets its own loop.
template <class F>
void with_flags(bool a, bool b, F &&f)
{
    using T = std::true_type;
    using N = std::false_type;
    if (a) { if (b) f(T{}, T{}); else f(T{}, N{}); }
    else { if (b) f(N{}, T{}); else f(N{}, N{}); }
}

// ---- the row walker -------------------------------------------------------------

// A clipped rectangle of a conversion, with its mirror flags.
struct Span {
    IBITMAP *dst;
    int dx, dy;
    const IBITMAP *src;
    int sx, sy, w, h;
    bool hflip = false, vflip = false;
};

// Runs op(source pixel, destination pixel) over every pixel of the rectangle,
// destination left to right and top to bottom, the source in mirror order
// when Mirror is set; four pixels per step, then the rest of the row.
template <int SB, int DB, bool Mirror, class Op>
void for_each_pixel(const Span &s, Op op)
{
    if (s.w <= 0) return;
    const std::ptrdiff_t step = (Mirror && s.hflip) ? -SB : SB;
    const int first_col = (Mirror && s.hflip) ? s.sx + s.w - 1 : s.sx;
    for (int y = 0; y < s.h; ++y) {
        const int row = (Mirror && s.vflip) ? s.sy + s.h - 1 - y : s.sy + y;
        const unsigned char *sp = s.src->line[row] + static_cast<std::ptrdiff_t>(first_col) * SB;
        unsigned char *dp = s.dst->line[s.dy + y] + static_cast<std::ptrdiff_t>(s.dx) * DB;
        int x = 0;
        for (; x + 4 <= s.w; x += 4, sp += 4 * step, dp += 4 * DB) {
            op(sp, dp);
            op(sp + step, dp + DB);
            op(sp + 2 * step, dp + 2 * DB);
            op(sp + 3 * step, dp + 3 * DB);
        }
        for (; x < s.w; ++x, sp += step, dp += DB) op(sp, dp);
    }
}

// Runs a row converter of the whole-row kind over every row of the rectangle.
template <class Row>
void for_each_row(const Span &s, int sb, int db, Row row)
{
    for (int y = 0; y < s.h; ++y)
        row(s.src->line[s.sy + y] + static_cast<std::ptrdiff_t>(s.sx) * sb,
            s.dst->line[s.dy + y] + static_cast<std::ptrdiff_t>(s.dx) * db, s.w);
}

} // namespace nz

// Pixel traits of the conversion loops: how each format stores, decodes and
// encodes a pixel. Every converter is a row walker instantiated over a source
// and a destination trait, so each (source, destination) pair gets its own
// straight loop from one definition.
#pragma once

#include "pixel_formats.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace nz {

struct Rgb {
    std::uint32_t r, g, b;
};

template <bool Swap>
inline Rgb ordered(Rgb c)
{
    if (Swap) return {c.b, c.g, c.r};
    return c;
}

// Raw storage of one pixel of N bytes in host byte order (24 bits through
// ibyteshift). The 24-bit store keeps its own copy of the shifts: byte
// stores could alias the global, which would reload it for every pixel.
template <int N> struct Store;
template <> struct Store<1> {
    std::uint32_t load(const unsigned char *p) const { return *p; }
    void put(unsigned char *p, std::uint32_t v) const { *p = static_cast<unsigned char>(v); }
};
template <> struct Store<2> {
    std::uint32_t load(const unsigned char *p) const { std::uint16_t v; std::memcpy(&v, p, 2); return v; }
    void put(unsigned char *p, std::uint32_t v) const { const auto t = static_cast<std::uint16_t>(v); std::memcpy(p, &t, 2); }
};
template <> struct Store<3> {
    int s0 = ibyteshift[0], s1 = ibyteshift[1], s2 = ibyteshift[2];
    std::uint32_t load(const unsigned char *p) const
    {
        return static_cast<std::uint32_t>(p[0]) << s0 | static_cast<std::uint32_t>(p[1]) << s1 |
               static_cast<std::uint32_t>(p[2]) << s2;
    }
    void put(unsigned char *p, std::uint32_t v) const
    {
        p[0] = static_cast<unsigned char>(v >> s0);
        p[1] = static_cast<unsigned char>(v >> s1);
        p[2] = static_cast<unsigned char>(v >> s2);
    }
};
template <> struct Store<4> {
    std::uint32_t load(const unsigned char *p) const { std::uint32_t v; std::memcpy(&v, p, 4); return v; }
    void put(unsigned char *p, std::uint32_t v) const { std::memcpy(p, &v, 4); }
};

// ---- sources ---------------------------------------------------------------

// 8-bit palette index: the colour of the palette entry.
struct SrcPal8 {
    static constexpr int bytes = 1;
    const IRGB *pal;
    Rgb decode(std::uint32_t p) const { const IRGB &e = pal[p & 0xFF]; return {e.r, e.g, e.b}; }
};
// 15 and 16 bits widened by shifting (fast converters).
struct SrcShift555 {
    static constexpr int bytes = 2;
    Rgb decode(std::uint32_t p) const { return {((p >> 10) & 31) << 3, ((p >> 5) & 31) << 3, (p & 31) << 3}; }
};
struct SrcShift565 {
    static constexpr int bytes = 2;
    Rgb decode(std::uint32_t p) const { return {((p >> 11) & 31) << 3, ((p >> 5) & 63) << 2, (p & 31) << 3}; }
};
// 15 and 16 bits widened through the expansion tables (exact conversions).
struct SrcExpand555 {
    static constexpr int bytes = 2;
    Rgb decode(std::uint32_t p) const { return {iexpand5[(p >> 10) & 31], iexpand5[(p >> 5) & 31], iexpand5[p & 31]}; }
};
struct SrcExpand565 {
    static constexpr int bytes = 2;
    Rgb decode(std::uint32_t p) const { return {iexpand5[(p >> 11) & 31], iexpand6[(p >> 5) & 63], iexpand5[p & 31]}; }
};
// 24 and 32 bits: bytes 2, 1, 0 of the value.
template <int N>
struct SrcBytes {
    static constexpr int bytes = N;
    Rgb decode(std::uint32_t p) const { return {(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF}; }
};
using SrcRgb888 = SrcBytes<3>;
using SrcRgb8888 = SrcBytes<4>;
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
// `quantise` returns the pixel value for a colour and leaves in the colour the
// components that the value actually holds (what error diffusion measures).

struct DstPack555 {
    static constexpr int bytes = 2;
    static std::uint32_t encode(Rgb c) { return (c.r & 0xF8) << 7 | (c.g & 0xF8) << 2 | c.b >> 3; }
    std::uint32_t quantise(Rgb &c) const { c = {c.r & 0xF8, c.g & 0xF8, c.b & 0xF8}; return encode(c); }
};
struct DstPack565 {
    static constexpr int bytes = 2;
    static std::uint32_t encode(Rgb c) { return (c.r & 0xF8) << 8 | (c.g & 0xFC) << 3 | c.b >> 3; }
    std::uint32_t quantise(Rgb &c) const { c = {c.r & 0xF8, c.g & 0xFC, c.b & 0xF8}; return encode(c); }
};
// 24 and 32 bits: the value r << 16 | g << 8 | b (alpha byte 0).
template <int N>
struct DstBytes {
    static constexpr int bytes = N;
    static std::uint32_t encode(Rgb c) { return c.r << 16 | c.g << 8 | c.b; }
    std::uint32_t quantise(Rgb &c) const { return encode(c); }
};
using DstPack888 = DstBytes<3>;
using DstPack8888 = DstBytes<4>;
// The 3-3-2 code of the fast path (the default palette's layout).
struct DstCode332 {
    static constexpr int bytes = 1;
    static std::uint32_t encode(Rgb c) { return (c.r & 0xE0) | ((c.g >> 3) & 0x1C) | (c.b >> 6); }
};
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

// The pixel vocabulary every area shares: how a pixel of each width is loaded
// and stored, and how each format decodes to components and encodes from them.
// Loops are templates over these small types (a storage and one decoder or
// encoder), so each rule is written once and every instantiation is a straight
// loop.
#pragma once

#include "nzanth.h"

#include <cstdint>
#include <cstring>

// Shifts of the three stored bytes of a 24-bit pixel: byte k holds
// (v >> ibyteshift[k]) & 0xFF. They start as the host's own order (known when
// compiling), so no reader depends on a set-up call and no thread writes them.
extern int ibyteshift[3];
// Confirms the shifts against the host's byte order at run time, once; safe
// from any number of threads at once.
void ibyteorder_init(void);

// Component widening, entry x = floor(x * 255 / 31) and floor(x * 255 / 63).
inline constexpr unsigned int iexpand5[32] = {
    0, 8, 16, 24, 32, 41, 49, 57, 65, 74, 82, 90, 98, 106, 115, 123,
    131, 139, 148, 156, 164, 172, 180, 189, 197, 205, 213, 222, 230, 238, 246, 255,
};
inline constexpr unsigned int iexpand6[64] = {
    0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60,
    64, 68, 72, 76, 80, 85, 89, 93, 97, 101, 105, 109, 113, 117, 121, 125,
    129, 133, 137, 141, 145, 149, 153, 157, 161, 165, 170, 174, 178, 182, 186, 190,
    194, 198, 202, 206, 210, 214, 218, 222, 226, 230, 234, 238, 242, 246, 250, 255,
};

namespace nz {

constexpr bool kHostLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

struct Rgb {
    std::uint32_t r, g, b;
};
struct Argb {
    std::uint32_t a, r, g, b;
};

template <bool Swap>
inline Rgb ordered(Rgb c)
{
    if (Swap) return {c.b, c.g, c.r};
    return c;
}
template <bool Swap>
inline Argb ordered(Argb c)
{
    if (Swap) return {c.a, c.b, c.g, c.r};
    return c;
}

// ---- storage: one pixel of N bytes ------------------------------------------------
// `load` and `put` move a pixel value; `pack` turns a value into what `put_packed`
// stores, so a loop storing one colour many times converts it once.

template <int N> struct Store;

template <typename T>
struct WordStore {
    static constexpr int bytes = sizeof(T);
    using Packed = T;
    std::uint32_t load(const unsigned char *p) const { T v; std::memcpy(&v, p, sizeof v); return v; }
    void put(unsigned char *p, std::uint32_t v) const { put_packed(p, pack(v)); }
    Packed pack(std::uint32_t v) const { return static_cast<T>(v); }
    void put_packed(unsigned char *p, Packed v) const { std::memcpy(p, &v, sizeof v); }
};

template <> struct Store<1> : WordStore<std::uint8_t> {};
template <> struct Store<2> : WordStore<std::uint16_t> {};
template <> struct Store<4> : WordStore<std::uint32_t> {};

// 24 bits through byte shifts, by default those of ibyteshift. The store keeps
// its own copy: byte stores could alias the global, which would reload it for
// every pixel.
template <> struct Store<3> {
    static constexpr int bytes = 3;
    struct Packed {
        unsigned char b0, b1, b2;
    };
    int s0, s1, s2;
    Store() : s0(ibyteshift[0]), s1(ibyteshift[1]), s2(ibyteshift[2]) {}

    std::uint32_t load(const unsigned char *p) const
    {
        return static_cast<std::uint32_t>(p[0]) << s0 | static_cast<std::uint32_t>(p[1]) << s1 |
               static_cast<std::uint32_t>(p[2]) << s2;
    }
    Packed pack(std::uint32_t v) const
    {
        return {static_cast<unsigned char>(v >> s0), static_cast<unsigned char>(v >> s1),
                static_cast<unsigned char>(v >> s2)};
    }
    static void put_packed(unsigned char *p, Packed v)
    {
        p[0] = v.b0;
        p[1] = v.b1;
        p[2] = v.b2;
    }
    void put(unsigned char *p, std::uint32_t v) const { put_packed(p, pack(v)); }
};

// 24 bits in the host's own byte order, whatever ibyteshift holds: the rule of
// the copy and fill routines. The shifts are literals, so the compiler merges
// the byte loads.
struct HostStore3 {
    static constexpr int bytes = 3;
    using Packed = Store<3>::Packed;
    std::uint32_t load(const unsigned char *p) const
    {
        if (kHostLittleEndian) return p[0] | p[1] << 8 | static_cast<std::uint32_t>(p[2]) << 16;
        return static_cast<std::uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
    }
    Packed pack(std::uint32_t v) const
    {
        const auto lo = static_cast<unsigned char>(v), mid = static_cast<unsigned char>(v >> 8),
                   hi = static_cast<unsigned char>(v >> 16);
        return kHostLittleEndian ? Packed{lo, mid, hi} : Packed{hi, mid, lo};
    }
    void put_packed(unsigned char *p, Packed v) const { Store<3>::put_packed(p, v); }
};

// Storage of N-byte pixels in the host's own byte order.
template <int N> struct HostStoreOf { using type = Store<N>; };
template <> struct HostStoreOf<3> { using type = HostStore3; };
template <int N> using HostStore = typename HostStoreOf<N>::type;

// The key a colour-keyed copy compares raw pixels of N bytes with: the mask's
// low bytes, for 24 bits in the host's reading of three bytes.
template <int N>
constexpr std::uint32_t pixel_key(std::uint32_t mask)
{
    if (N == 1) return mask & 0xFFu;
    if (N == 2) return mask & 0xFFFFu;
    if (N == 3) return kHostLittleEndian ? (mask & 0xFFFFFFu) : mask;
    return mask;
}

// ---- channel fields ---------------------------------------------------------------
// Shift and mask of each channel of a packed layout, red first (32 bits: the
// top byte first), for loops that work on channels in place.
struct Field {
    int shift;
    std::uint32_t mask;
};
inline constexpr Field kFields555[] = {{10, 31}, {5, 31}, {0, 31}};
inline constexpr Field kFields565[] = {{11, 31}, {5, 63}, {0, 31}};
inline constexpr Field kFields888[] = {{16, 255}, {8, 255}, {0, 255}};
inline constexpr Field kFields8888[] = {{24, 255}, {16, 255}, {8, 255}, {0, 255}};

// ---- decoders: pixel value to components ------------------------------------------------

// 8-bit palette index: the colour of the palette entry.
struct SrcPal8 {
    static constexpr int bytes = 1;
    const IRGB *pal;
    Rgb decode(std::uint32_t p) const { const IRGB &e = pal[p & 0xFF]; return {e.r, e.g, e.b}; }
};
// 5-5-5 and 5-6-5 widened by shifting, the low bits zero (the fast paths).
struct SrcShift555 {
    static constexpr int bytes = 2;
    static Rgb decode(std::uint32_t p) { return {((p >> 10) & 31) << 3, ((p >> 5) & 31) << 3, (p & 31) << 3}; }
};
struct SrcShift565 {
    static constexpr int bytes = 2;
    static Rgb decode(std::uint32_t p) { return {((p >> 11) & 31) << 3, ((p >> 5) & 63) << 2, (p & 31) << 3}; }
};
// 5-5-5 and 5-6-5 widened through the expansion tables (the exact paths).
struct SrcExpand555 {
    static constexpr int bytes = 2;
    static Rgb decode(std::uint32_t p) { return {iexpand5[(p >> 10) & 31], iexpand5[(p >> 5) & 31], iexpand5[p & 31]}; }
};
struct SrcExpand565 {
    static constexpr int bytes = 2;
    static Rgb decode(std::uint32_t p) { return {iexpand5[(p >> 11) & 31], iexpand6[(p >> 5) & 63], iexpand5[p & 31]}; }
};
// 8-8-8 in 24 and 32 bits: bytes 2, 1, 0 of the value.
template <int N>
struct SrcBytes {
    static constexpr int bytes = N;
    static Rgb decode(std::uint32_t p) { return {(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF}; }
};
using SrcRgb888 = SrcBytes<3>;
using SrcRgb8888 = SrcBytes<4>;

// ---- with alpha ----------------------------------------------------------------

inline Argb with_alpha(Rgb c, std::uint32_t a) { return {a, c.r, c.g, c.b}; }

// A format without alpha, read as opaque.
template <class S>
struct SrcOpaque {
    static constexpr int bytes = S::bytes;
    S s;
    Argb decode(std::uint32_t p) const { return with_alpha(s.decode(p), 255); }
};
// 8-8-8-8 with the top byte as alpha.
struct SrcArgb8888 {
    static constexpr int bytes = 4;
    static Argb decode(std::uint32_t p) { return with_alpha(SrcRgb8888::decode(p), p >> 24); }
};
inline std::uint32_t encode_argb8888(Argb c) { return c.a << 24 | c.r << 16 | c.g << 8 | c.b; }

// ---- encoders: components to pixel value ----------------------------------------------
// Truncating: each component keeps its top bits. `quantise` returns the value
// for a colour and leaves in the colour the components the value actually
// holds (what error diffusion measures).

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
// 8-8-8 in 24 and 32 bits: the value r << 16 | g << 8 | b (top byte 0).
template <int N>
struct DstBytes {
    static constexpr int bytes = N;
    static std::uint32_t encode(Rgb c) { return c.r << 16 | c.g << 8 | c.b; }
    std::uint32_t quantise(Rgb &c) const { return encode(c); }
};
using DstPack888 = DstBytes<3>;
using DstPack8888 = DstBytes<4>;
// The 3-3-2 code (the default palette's layout).
struct DstCode332 {
    static constexpr int bytes = 1;
    static std::uint32_t encode(Rgb c) { return (c.r & 0xE0) | ((c.g >> 3) & 0x1C) | (c.b >> 6); }
};

} // namespace nz

// One 24-bit pixel read or written through ibyteshift, for callers that touch
// single pixels (loops keep a Store<3>).
inline unsigned int iread24(const unsigned char *p) { return nz::Store<3>().load(p); }
inline unsigned int iwrite24(unsigned char *p, unsigned int v)
{
    nz::Store<3>().put(p, v);
    return v;
}

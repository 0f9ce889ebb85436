/*
 * Works out converted bitmaps one pixel at a time. The converters share a path: clip the
 * rectangle, copy raw values when the formats already agree, otherwise get a raw value, decode it
 * to channels of 0 to 255, encode it for the destination and put it. They differ in the decoding:
 * slow and dither expand exactly, convert_blit mostly shifts, and argb goes by format codes kept
 * in the mode words. fill stands apart and blends raw channel fields. Two things outlast a call:
 * the palette-match memo and the codes argb writes into its bitmaps.
 */
#include "reference_model.h"

#include "core/core.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace ref {

namespace {

// Rounds up to whole bytes, so 15 bits give 22 / 8 = 2, the same as 16.
int bytes_of(int bpp) { return (bpp + 7) / 8; }

Rgb swapped(Rgb c) { return {c.b, c.g, c.r}; }

// Narrows the request in place to what both bitmaps hold. On false nothing is left to draw and rc
// carries the value from ibitmap_clip, which most callers return unchanged; dither returns 0
// instead.
bool clip(const IBITMAP *dst, const IBITMAP *src, int &dx, int &dy, int &sx, int &sy, int &w, int &h, int &rc)
{
    // ibitmap_clip works on source edges rather than sizes, so w and h become right and bottom
    // here and are turned back afterwards. Both sums must fit in an int.
    int r = sx + w, b = sy + h;
    rc = ibitmap_clip(dst->w, dst->h, src->w, src->h, &dx, &dy, &sx, &sy, &r, &b);
    if (rc) return false;
    w = r - sx;
    h = b - sy;
    return true;
}

// Source column and row of destination offset (i, j) under the mirror flags.
int src_col(int sx, int w, int i, int flags) { return (flags & IBLIT_HFLIP) ? sx + w - 1 - i : sx + i; }
// Mirroring turns the rectangle within itself, so h must be the clipped height: with sy 2 and h 3,
// offset 0 reads row 4 and offset 2 reads row 2.
int src_row(int sy, int h, int j, int flags) { return (flags & IBLIT_VFLIP) ? sy + h - 1 - j : sy + j; }

// The same-depth copy, keyed by `key` cut to the pixel width.
void blit_same(IBITMAP *dst, int dx, int dy, const IBITMAP *src, int sx, int sy, int w, int h,
               std::uint32_t key, int flags)
{
    const int pb = bytes_of(src->bpp);
    // get returns values with the upper bits zero, so a key with bits above the pixel width would
    // match nothing unless it were cut first.
    const std::uint32_t k = pb == 1 ? key & 0xFF : pb == 2 ? key & 0xFFFF : pb == 3 ? key & 0xFFFFFF : key;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const std::uint32_t v = get(src, src_col(sx, w, i, flags), src_row(sy, h, j, flags));
            if ((flags & IBLIT_MASK) && v == k) continue;
            put(dst, dx + i, dy + j, v);
        }
}

} // namespace

// Puts the bytes together least significant first, whatever the host's byte order. x and y are not
// checked, so callers must clip first.
std::uint32_t get(const IBITMAP *b, int x, int y)
{
    const unsigned char *p = b->line[y] + x * bytes_of(b->bpp);
    switch (bytes_of(b->bpp)) {
    case 1: return p[0];
    case 2: return p[0] | p[1] << 8;
    case 3: return p[0] | p[1] << 8 | static_cast<std::uint32_t>(p[2]) << 16;
    // The fourth byte is widened to unsigned before the shift, since a value of 128 or more
    // shifted by 24 would not fit in an int.
    default: return p[0] | p[1] << 8 | static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    }
}

// Stores only as many low bytes as the pixel has; higher bits of v are dropped without notice.
// This lets a value packed for 32 bits be written to 24.
void put(IBITMAP *b, int x, int y, std::uint32_t v)
{
    unsigned char *p = b->line[y] + x * bytes_of(b->bpp);
    for (int k = 0; k < bytes_of(b->bpp); ++k) p[k] = static_cast<unsigned char>(v >> (8 * k));
}

bool is_format(int bpp) { return bpp == 8 || bpp == 15 || bpp == 16 || bpp == 24 || bpp == 32; }
// Scales so that both ends are reached: 31 gives 255, while 16 gives 4080 / 31 = 131, rounded
// down.
int expand5(int x) { return x * 255 / 31; }
int expand6(int x) { return x * 255 / 63; }

// pal is read only for 8 bits and may be null for the other depths. Bit 15 of a 15-bit pixel and
// the top byte of a 32-bit one are ignored; an unknown depth decodes to black.
Rgb decode_exact(int bpp, std::uint32_t v, const IRGB *pal)
{
    switch (bpp) {
    case 8: return {pal[v].r, pal[v].g, pal[v].b};
    case 15: return {expand5((v >> 10) & 31), expand5((v >> 5) & 31), expand5(v & 31)};
    case 16: return {expand5((v >> 11) & 31), expand6((v >> 5) & 63), expand5(v & 31)};
    case 24: case 32: return {static_cast<int>((v >> 16) & 255), static_cast<int>((v >> 8) & 255), static_cast<int>(v & 255)};
    default: return {0, 0, 0};
    }
}

// Shifting leaves the low bits zero, so full 5-bit intensity becomes 31 * 8 = 248 and full 6-bit
// green 63 * 4 = 252, where decode_exact gives 255. Depths 8, 24 and 32 decode the same either
// way.
Rgb decode_shift(int bpp, std::uint32_t v, const IRGB *pal)
{
    switch (bpp) {
    case 15: return {static_cast<int>(((v >> 10) & 31) * 8), static_cast<int>(((v >> 5) & 31) * 8), static_cast<int>((v & 31) * 8)};
    case 16: return {static_cast<int>(((v >> 11) & 31) * 8), static_cast<int>(((v >> 5) & 63) * 4), static_cast<int>((v & 31) * 8)};
    default: return decode_exact(bpp, v, pal);
    }
}

// Channels must lie in 0 to 255, or they spill into their neighbours. The division drops low bits
// without rounding: red 255 at 15 bits is 31 << 10 = 0x7C00. The 24 and 32-bit form leaves the top
// byte 0.
std::uint32_t pack(int bpp, Rgb c)
{
    switch (bpp) {
    case 15: return (c.r / 8) << 10 | (c.g / 8) << 5 | c.b / 8;
    case 16: return (c.r / 8) << 11 | (c.g / 4) << 5 | c.b / 8;
    default: return static_cast<std::uint32_t>(c.r) << 16 | c.g << 8 | c.b;
    }
}

// A fixed 3-3-2 code made without looking at a palette: {255, 128, 64} gives 7 << 5 | 4 << 2 | 1 =
// 0xF1.
std::uint32_t code332(Rgb c) { return (c.r / 32) << 5 | (c.g / 32) << 2 | c.b / 64; }

// Takes the smallest squared distance, with channel differences weighted 30, 59 and 11. A count of
// 0 returns index 0.
int bestfit(const IRGB *pal, Rgb c, int count)
{
    long long best = -1;
    int found = 0;
    for (int n = 0; n < count; ++n) {
        const long long dr = pal[n].r - (c.r & 255), dg = pal[n].g - (c.g & 255), db = pal[n].b - (c.b & 255);
        const long long d = 30 * 30 * dr * dr + 59 * 59 * dg * dg + 11 * 11 * db * db;
        // The strict comparison keeps the lower index when two entries are equally near, for
        // example when a palette repeats a colour. A best of -1 means nothing has been measured
        // yet.
        if (best < 0 || d < best) { best = d; found = n; }
    }
    return found;
}

// Gives the same answer as bestfit over 256 entries, but searches only once per colour and
// palette. The memo is static and has no lock, so calls must not overlap.
int bestfit256(const IRGB *pal, Rgb c)
{
    // Answers kept per colour for as long as the palette stays the same.
    static std::vector<short> memo;
    static IRGB memo_pal[256];
    // The empty test matters on the first call: memo_pal starts zeroed and would equal an all-zero
    // palette, leaving no table to index. The comparison covers whole entries, so a change in any
    // byte of the palette starts the memo again.
    if (memo.empty() || std::memcmp(memo_pal, pal, sizeof memo_pal) != 0) {
        // One slot for each 24-bit colour; -1 marks a colour not searched yet, which no index from
        // 0 to 255 can be mistaken for.
        memo.assign(1u << 24, -1);
        std::memcpy(memo_pal, pal, sizeof memo_pal);
    }
    short &m = memo[static_cast<size_t>(c.r & 255) << 16 | (c.g & 255) << 8 | (c.b & 255)];
    if (m < 0) m = static_cast<short>(bestfit(pal, c, 256));
    return m;
}

// Reads the index as 3 bits of red, 3 of green and 2 of blue, then overrides both ends. Only r, g
// and b are written.
void default_palette(IRGB *pal)
{
    const int ramp3[8] = {0, 36, 72, 109, 145, 182, 218, 255};
    for (int n = 0; n < 256; ++n) {
        pal[n].r = static_cast<unsigned char>(ramp3[n >> 5]);
        pal[n].g = static_cast<unsigned char>(ramp3[(n >> 2) & 7]);
        pal[n].b = static_cast<unsigned char>((n & 3) * 85);
    }
    // Index 0 would have been black and becomes magenta; black moves to 255, which would have been
    // white. No pure white entry remains: the closest is 254, at {255, 255, 170}.
    pal[0].r = 255; pal[0].g = 0; pal[0].b = 255;
    pal[255].r = pal[255].g = pal[255].b = 0;
}

// The general path, with exact decoding and nearest palette entries. Without IBLIT_CLIP the
// rectangle must already lie inside both bitmaps. It returns 0 for a plain copy or an empty
// height, and otherwise the height after clipping, even when keyed pixels were skipped. One
// palette serves both an 8-bit source and an 8-bit destination.
int slow(IBITMAP *dst, int dx, int dy, const IBITMAP *src, int sx, int sy, int w, int h,
         const IRGB *pal, int flags)
{
    int rc = 0;
    if ((flags & IBLIT_CLIP) && !clip(dst, src, dx, dy, sx, sy, w, h, rc)) return rc;
    if (src->bpp == dst->bpp && !(flags & ICONV_SWAPRB)) {
        if (w > 0 && h > 0) blit_same(dst, dx, dy, src, sx, sy, w, h, src->mask, flags & 0x0E);
        return 0;
    }
    if (h <= 0) return 0;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            // A source of unsupported depth is never read; each of its pixels counts as 0 and
            // decodes to black.
            const std::uint32_t raw = is_format(src->bpp) ? get(src, src_col(sx, w, i, flags), src_row(sy, h, j, flags)) : 0;
            // The mask is compared whole here, unlike in blit_same, so a mask with bits above the
            // pixel width skips nothing.
            if ((flags & IBLIT_MASK) && raw == src->mask) continue;
            Rgb c = decode_exact(src->bpp, raw, pal);
            // The swap comes before encoding, because the palette search and the packing both need
            // the channels in destination order.
            if (flags & ICONV_SWAPRB) c = swapped(c);
            if (dst->bpp == 8) put(dst, dx + i, dy + j, static_cast<std::uint32_t>(bestfit256(pal, c)));
            else if (is_format(dst->bpp)) put(dst, dx + i, dy + j, pack(dst->bpp, c));
        }
    return h;
}

// Clips whether or not IBLIT_CLIP is set. The result tells which path ran: 0 after a copy or the
// loop below, the clipped height for an unsupported depth, and whatever slow returns for mirrored
// requests.
int convert_blit(IBITMAP *dst, int dx, int dy, const IBITMAP *src, int sx, int sy, int w, int h,
                 const IRGB *pal, int flags)
{
    int rc = 0;
    if (!clip(dst, src, dx, dy, sx, sy, w, h, rc)) return rc;
    if (src->bpp == dst->bpp && !(flags & ICONV_SWAPRB)) {
        blit_same(dst, dx, dy, src, sx, sy, w, h, src->mask, flags & 0x0E);
        return 0;
    }
    if (!is_format(src->bpp) || !is_format(dst->bpp)) return h;
    // The mirrored path differs in more than direction: slow decodes exactly and stores nearest
    // palette indices at 8 bits, where the loop below stores 3-3-2 codes.
    if (flags & (IBLIT_HFLIP | IBLIT_VFLIP)) return slow(dst, dx, dy, src, sx, sy, w, h, pal, flags);
    // Exact decoding applies only between different high-colour or true-colour depths without
    // keying. A 15 to 15 conversion that swaps channels therefore goes through decode_shift.
    const bool table = (src->bpp == 15 || src->bpp == 16) && dst->bpp != 8 && src->bpp != dst->bpp &&
                       !(flags & (IBLIT_MASK | ICONV_NOTABLE));
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const std::uint32_t raw = get(src, sx + i, sy + j);
            Rgb c;
            if (table) {
                c = decode_exact(src->bpp, raw, pal);
                // Green is the OR of its two partial decodes, one per byte.
                if (src->bpp == 15) {
                    const int g = (raw >> 5) & 31;
                    // Each half is rounded down before the OR, so the result can fall short of
                    // expand5(g): for g = 31 the halves are 57 and 197, and 57 | 197 = 253, not
                    // 255.
                    c.g = expand5(g & 7) | expand5(g & 24);
                } else {
                    const int g = (raw >> 5) & 63;
                    // The same effect with six bits: g = 63 gives 28 | 226 = 254.
                    c.g = expand6(g & 7) | expand6(g & 56);
                }
            } else {
                // Keying is tested only here, because table is false whenever IBLIT_MASK is set.
                if ((flags & IBLIT_MASK) && raw == src->mask) continue;
                c = decode_shift(src->bpp, raw, pal);
            }
            if (flags & ICONV_SWAPRB) c = swapped(c);
            put(dst, dx + i, dy + j, dst->bpp == 8 ? code332(c) : pack(dst->bpp, c));
        }
    return 0;
}

namespace {

// Records a pixel format code in the upper 16 bits of the mode, changing the bitmap. A code
// already there is kept, even if the flags have changed since. IMODE_ALPHA alters the code only
// for 15 bits (1555 against 555) and 16 bits (4444 against 565).
void format_code(IBITMAP *b)
{
    if (b->mode >> 16) return;
    unsigned code = 0;
    if (b->mode & IMODE_ALPHA) {
        if (b->bpp == 8 || b->bpp == 24) b->mode &= ~4u;
        code = b->bpp == 15 ? 1555 : b->bpp == 16 ? 4444 : b->bpp == 32 ? 8888 : b->bpp == 8 ? 332 : b->bpp == 24 ? 888 : 0;
    } else {
        code = b->bpp == 8 ? 332 : b->bpp == 15 ? 555 : b->bpp == 16 ? 565 : b->bpp == 24 ? 888 : b->bpp == 32 ? 8888 : 0;
    }
    b->mode = (b->mode & 0xFFFF) | code << 16;
}

// Names the channel order from the top byte down, with 1, 2, 3 for red, green, blue and 4 for
// alpha, so 4123 is alpha, red, green, blue. Alpha sits in the low byte only for 32-bit bitmaps
// that have both alpha flags.
int order(const IBITMAP *b)
{
    const bool sw = b->mode & IMODE_SWAPRB;
    if ((b->mode & IMODE_ALPHA) && (b->mode & IMODE_ALPHALOW) && b->bpp == 32) return sw ? 3214 : 1234;
    return sw ? 4321 : 4123;
}

// An unknown code gives 0, which matches no supported pixel width and so makes argb refuse the
// bitmap.
int code_bytes(unsigned code)
{
    switch (code) {
    case 332: return 1;
    case 555: case 565: case 1555: case 4444: return 2;
    case 888: return 3;
    case 8888: return 4;
    default: return 0;
    }
}

} // namespace

// Converts where alpha matters. It returns -1 for formats it cannot pair, before any pixel is
// written, though by then format_code may have updated both modes.
int argb(IBITMAP *dst, int dx, int dy, IBITMAP *src, int sx, int sy, int w, int h,
         const IRGB *pal, int flags)
{
    int rc = 0;
    if (!clip(dst, src, dx, dy, sx, sy, w, h, rc)) return rc;
    // The copy reads flags as blit bits, so only IBLIT_MASK keys there. In the paths below, any
    // nonzero flags value turns keying on.
    if (src->bpp == dst->bpp && (src->mode & 13) == (dst->mode & 13)) {
        blit_same(dst, dx, dy, src, sx, sy, w, h, src->mask, flags);
        return 0;
    }
    if (!(src->mode & IMODE_ALPHA) && !(dst->mode & IMODE_ALPHA))
        return convert_blit(dst, dx, dy, src, sx, sy, w, h, pal,
                            (((src->mode ^ dst->mode) & 1) ? ICONV_SWAPRB : 0) | (flags ? IBLIT_MASK : 0));
    format_code(dst);
    format_code(src);
    // When both sides use the same order, channels can stay in their places, so the plain 4123
    // layout is used and nothing is rearranged.
    const int od = order(dst), eff = od == order(src) ? 4123 : od;
    const unsigned scode = src->bpp == 8 ? 332 : src->mode >> 16, dcode = dst->mode >> 16;
    if (dcode != 1555 && dcode != 4444 && dcode != 8888) return -1;
    // A code kept from earlier use may disagree with the depth: 4444 on a 32-bit bitmap gives 2
    // bytes against 4 and is refused.
    if (code_bytes(scode) != bytes_of(src->bpp) || code_bytes(dcode) != bytes_of(dst->bpp)) return -1;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const std::uint32_t p = get(src, sx + i, sy + j);
            unsigned a = 255, r, g, b;
            switch (scode) {
            case 332: r = pal[p].r; g = pal[p].g; b = pal[p].b; break;
            case 555: r = (p >> 10 & 31) * 8; g = (p >> 5 & 31) * 8; b = (p & 31) * 8; break;
            // One alpha bit becomes 128 or 0. 128 is also the threshold for setting the bit on
            // output, so it survives a 1555 to 1555 conversion.
            case 1555: r = (p >> 10 & 31) * 8; g = (p >> 5 & 31) * 8; b = (p & 31) * 8; a = (p & 0x8000) ? 128 : 0; break;
            case 565: r = (p >> 11 & 31) * 8; g = (p >> 5 & 63) * 4; b = (p & 31) * 8; break;
            case 4444: a = (p >> 12 & 15) * 16; r = (p >> 8 & 15) * 16; g = (p >> 4 & 15) * 16; b = (p & 15) * 16; break;
            case 888: r = p >> 16 & 255; g = p >> 8 & 255; b = p & 255; break;
            default: a = p >> 24; r = p >> 16 & 255; g = p >> 8 & 255; b = p & 255; break;
            }
            // Keying replaces the source's own alpha: pixels equal to the mask are written with
            // alpha 0 instead of being skipped, and all others get 255.
            if (flags) a = p == src->mask ? 0 : 255;
            if (eff == 4321 || eff == 3214) std::swap(r, b);
            std::uint32_t out;
            // Alpha is cut to a single bit: a 4444 alpha of 8 becomes 128 and sets it, while 7
            // becomes 112 and clears it.
            if (dcode == 1555) out = (a >= 128 ? 0x8000u : 0u) | (r / 8) << 10 | (g / 8) << 5 | b / 8;
            else if (dcode == 4444) out = (a / 16) << 12 | (r / 16) << 8 | (g / 16) << 4 | b / 16;
            else if (eff == 1234 || eff == 3214) out = r << 24 | g << 16 | b << 8 | a;
            else out = a << 24 | r << 16 | g << 8 | b;
            put(dst, dx + i, dy + j, out);
        }
    return 0;
}

// Spreads each pixel's rounding error to neighbours not yet visited, scanning every row left to
// right. It returns 0 when done or when nothing is left after clipping, and the size needed when
// worksize is too small.
int dither(IBITMAP *dst, int dx, int dy, const IBITMAP *src, int sx, int sy, int w, int h,
           const IRGB *pal, int flags, int kernel, int worksize)
{
    int rc = 0;
    if ((flags & IBLIT_CLIP) && !clip(dst, src, dx, dy, sx, sy, w, h, rc)) return 0;
    if (src->bpp == dst->bpp && !(flags & ICONV_SWAPRB)) {
        if (w > 0 && h > 0) blit_same(dst, dx, dy, src, sx, sy, w, h, src->mask, flags & 0x0E);
        return 0;
    }
    // The size depends on the full source width, not the clipped one: a width of 5 needs 48 * 11 =
    // 528. It is tested before the empty check, so an empty request can still return it. The model
    // itself uses no work buffer.
    const int need = 48 * (src->w + 6);
    if (need > worksize) return need;
    if (w <= 0 || h <= 0) return 0;

    struct Tap { int dx, dy, wt; };
    const std::vector<Tap> floyd = {{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}};
    const std::vector<Tap> burkes = {{1, 0, 8}, {2, 0, 4}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2}};
    std::vector<Tap> stucki = burkes;
    // Adds a third row of 1, 2, 4, 2, 1 to the burkes weights, raising their sum from 32 to 42,
    // the divisor used below.
    for (int k = -2; k <= 2; ++k) stucki.push_back({k, 2, k == 0 ? 4 : (std::abs(k) == 1 ? 2 : 1)});
    const std::vector<Tap> &taps = kernel == 0 ? floyd : kernel == 1 ? burkes : stucki;
    const int div = kernel == 0 ? 16 : kernel == 1 ? 32 : 42;

    // Every error the whole conversion collects, by destination row and column.
    const int cols = w + 4;
    // Two spare columns on each side take the errors that leave a row, so taps reaching two pixels
    // sideways need no bounds test. Those columns are never read back.
    std::vector<int> err(static_cast<size_t>(h + 2) * cols * 3, 0);
    auto at = [&](int y, int x, int ch) -> int & { return err[(static_cast<size_t>(y) * cols + x + 2) * 3 + ch]; };
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const std::uint32_t raw = is_format(src->bpp) ? get(src, src_col(sx, w, i, flags), src_row(sy, h, j, flags)) : 0;
            const Rgb c = decode_exact(src->bpp, raw, pal);
            int want[3] = {c.r + at(j, i, 0), c.g + at(j, i, 1), c.b + at(j, i, 2)};
            // Clamping keeps the accumulated error from wrapping: bestfit256 looks at the low 8
            // bits only and would take 260 as 4.
            for (int &v : want) v = v < 0 ? 0 : v > 255 ? 255 : v;
            // A masked pixel leaves this black, so its whole clamped colour is passed on as error
            // although nothing is drawn.
            Rgb got{0, 0, 0};
            if (!((flags & IBLIT_MASK) && raw == src->mask)) {
                Rgb q{want[0], want[1], want[2]};
                if (flags & ICONV_SWAPRB) q = swapped(q);
                switch (dst->bpp) {
                case 8: {
                    const int n = bestfit256(pal, q);
                    put(dst, dx + i, dy + j, static_cast<std::uint32_t>(n));
                    q = {pal[n].r, pal[n].g, pal[n].b};
                    break;
                }
                // The error is measured against the truncated channel, not its expanded form: 255
                // is stored as 31 and counts as 248, leaving an error of 7.
                case 15: put(dst, dx + i, dy + j, pack(15, q)); q = {q.r & 0xF8, q.g & 0xF8, q.b & 0xF8}; break;
                case 16: put(dst, dx + i, dy + j, pack(16, q)); q = {q.r & 0xF8, q.g & 0xFC, q.b & 0xF8}; break;
                // All 8 bits are kept, so these depths leave no error to spread.
                case 24: case 32: put(dst, dx + i, dy + j, pack(32, q)); break;
                default: q = {0, 0, 0}; break;
                }
                // Errors are kept in source channel order, so the colour actually stored must be
                // swapped back before the subtraction.
                got = (flags & ICONV_SWAPRB) ? swapped(q) : q;
            }
            const int e[3] = {want[0] - got.r, want[1] - got.g, want[2] - got.b};
            for (const Tap &t : taps) {
                if (j + t.dy >= h) continue;
                // Each share is truncated towards zero and the remainder is lost: an error of 10
                // under floyd spreads as 4, 1, 3 and 0.
                for (int ch = 0; ch < 3; ++ch) at(j + t.dy, i + t.dx, ch) += e[ch] * t.wt / div;
            }
        }
    return 0;
}

// Fills the clipped rectangle, blending in sixteenths. color is a raw pixel value in the
// destination's own format.
void fill(IBITMAP *dst, int x, int y, int w, int h, std::uint32_t color, int alpha)
{
    // The edges are summed in 64 bits so that a huge width or height cannot wrap and pass for an
    // empty rectangle.
    if (static_cast<long long>(x) + w <= 0 || static_cast<long long>(y) + h <= 0 || w < 0 || h < 0 ||
        x >= dst->w || y >= dst->h)
        return;
    if (x < 0) { w += x; x = 0; }
    if (y < 0) { h += y; y = 0; }
    if (x + w > dst->w) w = dst->w - x;
    if (y + h > dst->h) h = dst->h - y;
    // Alpha 255 and 254 both give 16, a solid fill; 127 gives 8, an even mix; 14 gives 0 and draws
    // nothing.
    const long long level = (static_cast<long long>(alpha) + 1) * 16 / 255;
    if (level == 0) return;
    const int pb = bytes_of(dst->bpp);
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) {
            if (level >= 16 || level < 0) {
                // Four-byte pixels skip the mask because shifting a 32-bit value by 32 is
                // undefined. At 15 bits a solid fill keeps bit 15 of color, whereas blending
                // clears it.
                put(dst, i, j, pb == 4 ? color : color & ((1u << (8 * pb)) - 1));
                continue;
            }
            struct Ch { int shift, bits; };
            static const Ch c15[] = {{10, 5}, {5, 5}, {0, 5}}, c16[] = {{11, 5}, {5, 6}, {0, 5}},
                            c24[] = {{16, 8}, {8, 8}, {0, 8}}, c32[] = {{24, 8}, {16, 8}, {8, 8}, {0, 8}};
            const Ch *chans = dst->bpp == 15 ? c15 : dst->bpp == 16 ? c16 : dst->bpp == 24 ? c24 : dst->bpp == 32 ? c32 : nullptr;
            // Depths without a channel layout, 8 bits among them, can only be filled solid; a
            // partial level leaves them unchanged.
            if (!chans) continue;
            const int count = dst->bpp == 32 ? 4 : 3;
            const std::uint32_t old = get(dst, i, j);
            std::uint32_t out = 0;
            for (int k = 0; k < count; ++k) {
                const Ch &c = chans[k];
                const std::uint32_t m = (1u << c.bits) - 1;
                const std::uint32_t a = old >> c.shift & m, b = color >> c.shift & m;
                // Works on each field at its own width and rounds down: 0 blended with 31 at level
                // 8 gives 248 / 16 = 15. At 32 bits the top byte is blended like the others.
                out |= (a * (16 - level) + b * level) / 16 << c.shift;
            }
            put(dst, i, j, out);
        }
}

} // namespace ref

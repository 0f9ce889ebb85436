// Conversion between alpha-carrying formats described by the bitmaps' mode
// words. Nothing is blended: alpha is carried, widened or narrowed by shifts.
#include "convert.h"

#include "common/assert_report.h"
#include "core/core.h"
#include "pixel_traits.h"

namespace {

using namespace nz;

// Converts a clipped rectangle between pixel formats, choosing among three routes. Bitmaps of
// equal depth and equal option flags go to the plain blit, and pairs without alpha on either side
// go to the general converter. The rest get their format codes filled in, the destination code
// picks an encoder and the source code a decoder, and one loop decodes, applies the key and
// encodes each pixel. A code that does not fit its bitmap's pixel size ends in -1 with no pixel
// written. Besides pixels, this last route may change both bitmaps' mode words.
constexpr unsigned kCode332 = 332, kCode555 = 555, kCode565 = 565, kCode888 = 888,
                   kCode8888 = 8888, kCode1555 = 1555, kCode4444 = 4444;
// The codes beginning with 4 put alpha in the top byte of a 32-bit pixel, the other two in the low
// byte. 4321 and 3214 are the variants with red and blue exchanged.
constexpr int kOrderARGB = 4123, kOrderABGR = 4321, kOrderRGBA = 1234, kOrderBGRA = 3214;

// The upper half of the mode word holds the code and the lower half the option flags; an upper
// half of 0 means no code has been set yet.
inline unsigned format_code(const IBITMAP *bmp) { return bmp->mode >> 16; }

// ---- sources, by format code ----------------------------------------------------
// The formats without alpha read as opaque; 5-5-5 and 5-6-5 widen by shifting.

using From332 = SrcOpaque<SrcPal8>;
using From555 = SrcOpaque<SrcShift555>;
using From565 = SrcOpaque<SrcShift565>;
using From888 = SrcOpaque<SrcRgb888>;
struct From1555 {
    static constexpr int bytes = 2;
    // A set bit 15 reads as alpha 128, not 255. That is exactly the threshold To1555 tests, so the
    // bit survives a trip through 8-bit alpha.
    static Argb decode(std::uint32_t p) { return with_alpha(SrcShift555::decode(p), (p & 0x8000) ? 0x80u : 0u); }
};
struct From4444 {
    static constexpr int bytes = 2;
    static Argb decode(std::uint32_t p)
    {
        // Widening by shift alone maps 15 to 240 rather than 255; To4444 shifts the same four bits
        // back down, so the nibbles are restored exactly.
        return {((p >> 12) & 15) << 4, ((p >> 8) & 15) << 4, ((p >> 4) & 15) << 4, (p & 15) << 4};
    }
};
using From8888 = SrcArgb8888;

// ---- destinations ------------------------------------------------------------------

template <bool AlphaLow>
struct To8888 {
    static constexpr int bytes = 4;
    static std::uint32_t encode(Argb c)
    {
        // Alpha goes to the low byte: red 0x11, green 0x22, blue 0x33 and alpha 0x44 give
        // 0x11223344.
        if (AlphaLow) return c.r << 24 | c.g << 16 | c.b << 8 | c.a;
        return encode_argb8888(c);
    }
};
struct To1555 {
    static constexpr int bytes = 2;
    static std::uint32_t encode(Argb c)
    {
        // Alpha is cut to one bit at the midpoint: 127 clears bit 15 and 128 sets it.
        return (c.a >= 0x80 ? 0x8000u : 0u) | DstPack555::encode({c.r, c.g, c.b});
    }
};
struct To4444 {
    static constexpr int bytes = 2;
    // Each channel keeps its top four bits without rounding, so 31 becomes 1 and 255 becomes 15.
    static std::uint32_t encode(Argb c) { return (c.a >> 4) << 12 | (c.r >> 4) << 8 | (c.g >> 4) << 4 | c.b >> 4; }
};

template <class S, class D, bool Keyed, bool Swap>
void convert_argb_loop(const Span &span, const S &s, std::uint32_t key)
{
    const Store<S::bytes> in;
    const Store<D::bytes> out;
    for_each_pixel<S::bytes, D::bytes, false>(span, [=](const unsigned char *sp, unsigned char *dp) {
        const std::uint32_t raw = in.load(sp);
        Argb c = s.decode(raw);
        // The key is compared with the stored value before decoding, so it must be in the source's
        // own format. Keying replaces whatever alpha the source had: a match gets 0, any other
        // pixel 255. Matching pixels are still written, with their colour.
        if (Keyed) c.a = raw == key ? 0 : 255;
        out.put(dp, D::encode(ordered<Swap>(c)));
    });
}

// Bytes per pixel a format code stands for; 0 for codes that are not formats.
int code_bytes(unsigned code)
{
    switch (code) {
    case kCode332: return 1;
    case kCode555: case kCode565: case kCode1555: case kCode4444: return 2;
    case kCode888: return 3;
    case kCode8888: return 4;
    default: return 0;
    }
}

// Calls f with the source trait of the source's format code; false when the
// code is not a format or does not fit the bitmap's pixel size.
template <class F>
bool with_code_source(const IBITMAP *src, const IRGB *pal, F &&f)
{
    // An 8-bit source is read through the palette whatever its mode word says.
    const unsigned code = src->bpp == 8 ? kCode332 : format_code(src);
    // This runs before any pixel is touched: code 4444, two bytes, on a 32-bit bitmap is refused
    // here. Only sizes are compared, not the exact depth.
    if (code_bytes(code) != nz_pixelbytes(src->bpp)) return false;
    switch (code) {
    case kCode332: f(From332{SrcPal8{nz_palette_or_shared(pal)}}); return true;
    case kCode555: f(From555{}); return true;
    case kCode565: f(From565{}); return true;
    case kCode888: f(From888{}); return true;
    case kCode1555: f(From1555{}); return true;
    case kCode4444: f(From4444{}); return true;
    case kCode8888: f(From8888{}); return true;
    default: return false;
    }
}

template <class D>
int convert_argb_into(IBITMAP *dst, int dx, int dy, const IBITMAP *src, int sx, int sy, int w, int h,
        const IRGB *pal, int flags, bool swap)
{
    const Span span{dst, dx, dy, src, sx, sy, w, h};
    const bool ok = with_code_source(src, pal, [&](auto s) {
        // Two run-time choices become compile-time constants here, so the pixel loop carries no
        // test for them. Any nonzero `flags` turns keying on, and the key is the source bitmap's
        // mask.
        with_flags(flags != 0, swap, [&](auto keyed, auto exchange) {
            convert_argb_loop<decltype(s), D, decltype(keyed)::value, decltype(exchange)::value>(span, s, src->mask);
        });
    });
    return ok ? 0 : -1;
}

inline bool order_swaps(int order) { return order == kOrderABGR || order == kOrderBGRA; }

// A destination bitmap of the format code `code`: its pixel size must match.
inline bool destination_is(const IBITMAP *dst, unsigned code)
{
    // The size test keeps the encoder from writing pixels wider or narrower than the bitmap's own.
    return format_code(dst) == code && code_bytes(code) == nz_pixelbytes(dst->bpp);
}

} // namespace

void iformat_code(IBITMAP *bmp)
{
    // A code that is already there wins over one derived from depth and flags, so repeated calls
    // change nothing.
    if (bmp->mode >> 16) return;
    unsigned code = 0;
    if (bmp->mode & IMODE_ALPHA) {
        switch (bmp->bpp) {
        case 15: code = kCode1555; break;
        case 16: code = kCode4444; break;
        case 32: code = kCode8888; break;
        // Depths 8 and 24 have no room for alpha, so the flag is dropped along with setting the
        // code; later readers of the mode word then see a bitmap without alpha.
        case 8: bmp->mode &= ~static_cast<unsigned>(IMODE_ALPHA); code = kCode332; break;
        case 24: bmp->mode &= ~static_cast<unsigned>(IMODE_ALPHA); code = kCode888; break;
        default: break;
        }
    } else {
        switch (bmp->bpp) {
        case 8: code = kCode332; break;
        case 15: code = kCode555; break;
        case 16: code = kCode565; break;
        case 24: code = kCode888; break;
        case 32: code = kCode8888; break;
        default: break;
        }
    }
    // The low half with its flags is kept. A 16-bit bitmap with the alpha flag ends up with 4444
    // in the upper half, and an unlisted depth leaves 0 there, still counting as unset.
    bmp->mode = (bmp->mode & 0xFFFFu) | code << 16;
}

int ichannel_order(const IBITMAP *bmp)
{
    const bool swap = (bmp->mode & IMODE_SWAPRB) != 0;
    // The alpha-low flag counts only together with the alpha flag and 32 bits; at other depths it
    // is ignored.
    if ((bmp->mode & IMODE_ALPHA) && (bmp->mode & IMODE_ALPHALOW) && bmp->bpp == 32)
        return swap ? kOrderBGRA : kOrderRGBA;
    return swap ? kOrderABGR : kOrderARGB;
}

int iconvert_argb_8888(IBITMAP *dst, int dx, int dy, const IBITMAP *src, int sx, int sy, int w, int h,
        const IRGB *pal, int flags, int order)
{
    const bool swap = order_swaps(order);
    if (order == kOrderRGBA || order == kOrderBGRA)
        return convert_argb_into<To8888<true>>(dst, dx, dy, src, sx, sy, w, h, pal, flags, swap);
    return convert_argb_into<To8888<false>>(dst, dx, dy, src, sx, sy, w, h, pal, flags, swap);
}

int iconvert_argb_1555(IBITMAP *dst, int dx, int dy, const IBITMAP *src, int sx, int sy, int w, int h,
        const IRGB *pal, int flags, int order)
{
    // A two-byte destination has one fixed alpha position, so only the red and blue part of the
    // order matters.
    return convert_argb_into<To1555>(dst, dx, dy, src, sx, sy, w, h, pal, flags, order_swaps(order));
}

int iconvert_argb_4444(IBITMAP *dst, int dx, int dy, const IBITMAP *src, int sx, int sy, int w, int h,
        const IRGB *pal, int flags, int order)
{
    return convert_argb_into<To4444>(dst, dx, dy, src, sx, sy, w, h, pal, flags, order_swaps(order));
}

namespace {

// The converter of the destination's format; -1 for destinations without alpha.
int convert_by_destination(IBITMAP *dst, int dx, int dy, const IBITMAP *src, int sx, int sy, int w, int h,
        const IRGB *pal, int flags, int order)
{
    // The codes exclude one another, so the order of these tests is free. A destination coded 565
    // or 888 matches none and gives -1.
    if (destination_is(dst, kCode1555)) return iconvert_argb_1555(dst, dx, dy, src, sx, sy, w, h, pal, flags, order);
    if (destination_is(dst, kCode4444)) return iconvert_argb_4444(dst, dx, dy, src, sx, sy, w, h, pal, flags, order);
    if (destination_is(dst, kCode8888)) return iconvert_argb_8888(dst, dx, dy, src, sx, sy, w, h, pal, flags, order);
    return -1;
}

} // namespace

NZ_API int NZ_CDECL iconvert_argb(IBITMAP *dst, int dx, int dy, IBITMAP *src,
        int sx, int sy, int w, int h, const IRGB *pal, int flags)
{
    NZ_REQUIRE(dst && src, "dst && src", NZ_AREA_IBMCOLS, 0);
    // Any nonzero clipping result is handed straight back, before either bitmap is changed.
    if (const int rc = nz_clip_blit(dst, src, dx, dy, sx, sy, w, h)) return rc;

    constexpr unsigned kOptionBits = IMODE_SWAPRB | IMODE_ALPHA | IMODE_ALPHALOW;
    // With equal depth and flags the raw pixels are copied, and `flags` passes through whole,
    // unlike on the routes below.
    if (src->bpp == dst->bpp && (src->mode & kOptionBits) == (dst->mode & kOptionBits))
        return ibitmap_blit(dst, dx, dy, src, sx, sy, w, h, src->mask, flags);
    if (!(src->mode & IMODE_ALPHA) && !(dst->mode & IMODE_ALPHA)) {
        // Exclusive or asks for an exchange only when one side alone is swapped; two swapped
        // bitmaps already agree.
        const bool swap = ((src->mode ^ dst->mode) & IMODE_SWAPRB) != 0;
        return iconvert_blit(dst, dx, dy, src, sx, sy, w, h, pal,
                              (swap ? ICONV_SWAPRB : 0) | (flags ? IBLIT_MASK : 0));
    }
    // The codes must be filled in before the orders are read, because this step can clear the
    // alpha flag that ichannel_order tests, and the destination is matched by its code. It is also
    // why `src` is not const.
    iformat_code(dst);
    iformat_code(src);
    const int dst_order = ichannel_order(dst), src_order = ichannel_order(src);
    const int order = dst_order == src_order ? kOrderARGB : dst_order;

    return convert_by_destination(dst, dx, dy, src, sx, sy, w, h, pal, flags, order);
}

// The per-format converters of the fast path: shift decoding, truncating
// packing, the 3-3-2 code for 8 bits. One loop template, instantiated for
// every (source, destination) pair and every key / exchange combination.
#include "convert.h"

#include "pixel_traits.h"

namespace {

using namespace nz;

// Keyed and Swap are compile-time constants, so each instantiation carries only the tests it
// needs. The key is compared with the raw pixel before decoding, and a match leaves the
// destination pixel as it was.
template <class S, class D, bool Keyed, bool Swap>
void convert_fast(const Span &span, const S &s, std::uint32_t key)
{
    for_each_pixel<S::bytes, D::bytes, false>(span, [&](const unsigned char *sp, unsigned char *dp) {
        const std::uint32_t raw = Store<S::bytes>::load(sp);
        if (Keyed && raw == key) return;
        Store<D::bytes>::put(dp, D::encode(ordered<Swap>(s.decode(raw))));
    });
}

// Turns the two run-time flags into types whose value picks the convert_fast instantiation. The
// source's mask is passed in either case but matters only when Keyed is true.
template <class S, class D>
void convert_pair(const Span &span, const S &s, int flags)
{
    with_flags((flags & IBLIT_MASK) != 0, (flags & ICONV_SWAPRB) != 0, [&](auto keyed, auto swap) {
        convert_fast<S, D, decltype(keyed)::value, decltype(swap)::value>(span, s, span.src->mask);
    });
}

// Sources of 15, 16, 24 and 32 bits into the destination trait D.
template <class D>
int convert_to(IBITMAP *dst, int dx, int dy, const IBITMAP *src, int sx, int sy, int w, int h, int flags)
{
    // Flip bits in flags are not passed on: the span is built without flip values.
    const Span span{dst, dx, dy, src, sx, sy, w, h};
    switch (src->bpp) {
    case 15: convert_pair<SrcShift555, D>(span, SrcShift555{}, flags); break;
    case 16: convert_pair<SrcShift565, D>(span, SrcShift565{}, flags); break;
    case 24: convert_pair<SrcRgb888, D>(span, SrcRgb888{}, flags); break;
    case 32: convert_pair<SrcRgb8888, D>(span, SrcRgb8888{}, flags); break;
    // An 8-bit source ends up here too and draws nothing, which is why _iconvert_direct diverts it
    // beforehand.
    default: break;
    }
    return 0;
}

} // namespace

// The palette stays unnamed because the sources convert_to handles carry their colour in the pixel
// itself.
int _iconvert_to8(IBITMAP *dst, int dx, int dy, const IBITMAP *src, int sx, int sy, int w, int h,
        const IRGB *, int flags)
{
    return convert_to<DstCode332>(dst, dx, dy, src, sx, sy, w, h, flags);
}

int _iconvert_to15(IBITMAP *dst, int dx, int dy, const IBITMAP *src, int sx, int sy, int w, int h,
        const IRGB *, int flags)
{
    return convert_to<DstPack555>(dst, dx, dy, src, sx, sy, w, h, flags);
}

int _iconvert_to16(IBITMAP *dst, int dx, int dy, const IBITMAP *src, int sx, int sy, int w, int h,
        const IRGB *, int flags)
{
    return convert_to<DstPack565>(dst, dx, dy, src, sx, sy, w, h, flags);
}

int _iconvert_to24(IBITMAP *dst, int dx, int dy, const IBITMAP *src, int sx, int sy, int w, int h,
        const IRGB *, int flags)
{
    return convert_to<DstPack888>(dst, dx, dy, src, sx, sy, w, h, flags);
}

int _iconvert_to32(IBITMAP *dst, int dx, int dy, const IBITMAP *src, int sx, int sy, int w, int h,
        const IRGB *, int flags)
{
    return convert_to<DstPack8888>(dst, dx, dy, src, sx, sy, w, h, flags);
}

// Here the source trait is fixed and the destination depth selects the other half of the pair, the
// reverse of convert_to. The palette is settled once, before the loops.
int _iconvert_from8(IBITMAP *dst, int dx, int dy, const IBITMAP *src, int sx, int sy, int w, int h,
        const IRGB *pal, int flags)
{
    const Span span{dst, dx, dy, src, sx, sy, w, h};
    const SrcPal8 s{nz_palette_or_shared(pal)};
    switch (dst->bpp) {
    // Equal depths are still converted: each index goes through the palette and comes out as a
    // 3-3-2 code, not as the same index.
    case 8: convert_pair<SrcPal8, DstCode332>(span, s, flags); break;
    case 15: convert_pair<SrcPal8, DstPack555>(span, s, flags); break;
    case 16: convert_pair<SrcPal8, DstPack565>(span, s, flags); break;
    case 24: convert_pair<SrcPal8, DstPack888>(span, s, flags); break;
    case 32: convert_pair<SrcPal8, DstPack8888>(span, s, flags); break;
    default: break;
    }
    return 0;
}

// The 8-bit test has to come first, because the functions below draw nothing for such a source.
// The result is 0 in every case, an unsupported depth included.
int _iconvert_direct(IBITMAP *dst, int dx, int dy, const IBITMAP *src, int sx, int sy, int w, int h,
        const IRGB *pal, int flags)
{
    if (src->bpp == 8) return _iconvert_from8(dst, dx, dy, src, sx, sy, w, h, pal, flags);
    switch (dst->bpp) {
    case 8: return _iconvert_to8(dst, dx, dy, src, sx, sy, w, h, pal, flags);
    case 15: return _iconvert_to15(dst, dx, dy, src, sx, sy, w, h, pal, flags);
    case 16: return _iconvert_to16(dst, dx, dy, src, sx, sy, w, h, pal, flags);
    case 24: return _iconvert_to24(dst, dx, dy, src, sx, sy, w, h, pal, flags);
    case 32: return _iconvert_to32(dst, dx, dy, src, sx, sy, w, h, pal, flags);
    default: return 0;
    }
}

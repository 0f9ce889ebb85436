// The per-format converters of the fast path: shift decoding, truncating
// packing, the 3-3-2 code for 8 bits. One loop template, instantiated for
// every (source, destination) pair and every key / exchange combination.
#include "convert.h"

#include "convert_rows.h"
#include "pixel_traits.h"

namespace {

using namespace nz;

// Keyed and Swap are compile-time constants, so each instantiation carries only the tests it
// needs. The key is passed in as a plain value, so the loop does not reach back into the bitmap
// for it.
template <class S, class D, bool Keyed, bool Swap>
void convert_fast(const Span &span, const S &s, std::uint32_t key)
{
    const Store<S::bytes> in;
    const Store<D::bytes> out;
    for_each_pixel<S::bytes, D::bytes, false>(span, [=](const unsigned char *sp, unsigned char *dp) {
        const std::uint32_t raw = in.load(sp);
        // The key is compared with the stored pixel before decoding, because truncation could make
        // different source colours equal. A match returns without a store, which leaves the
        // destination pixel as it was.
        if (Keyed && raw == key) return;
        out.put(dp, D::encode(ordered<Swap>(s.decode(raw))));
    });
}

template <class S, class D>
void convert_pair(const Span &span, const S &s, int flags)
{
    // The accelerated rows neither test a key nor exchange red and blue, so either flag forces the
    // template loop. The same loop runs when no row exists for this pair of depths.
    if (!(flags & (IBLIT_MASK | ICONV_SWAPRB)))
        if (const RowConverter row = accelerated_row(RowPath::shift, span.src->bpp, span.dst->bpp)) {
            for_each_row(span, S::bytes, D::bytes, row);
            return;
        }
    // The two run-time flags arrive in the lambda as types, whose ::value can then serve as
    // template arguments.
    with_flags((flags & IBLIT_MASK) != 0, (flags & ICONV_SWAPRB) != 0, [&](auto keyed, auto swap) {
        convert_fast<S, D, decltype(keyed)::value, decltype(swap)::value>(span, s, span.src->mask);
    });
}

// 8-bit sources: the 256 possible results are made once per call.
template <class D>
void convert_indexed(const Span &span, const IRGB *pal, int flags)
{
    const SrcPal8 s{pal};
    // The depth is asked for by storage size, so a 15-bit destination asks as 16. Masked requests
    // take an empty row, since the accelerated rows store every pixel.
    const IndexedRow row = (flags & IBLIT_MASK) ? IndexedRow{} : accelerated_indexed_row(D::bytes * 8);
    IndexedLut table;
    std::uint32_t *lut = table.value;
    // The exchange is settled here, in the table, so the loops and rows below need not know about
    // it.
    for (std::uint32_t i = 0; i < 256; ++i)
        lut[i] = (flags & ICONV_SWAPRB) ? D::encode(ordered<true>(s.decode(i))) : D::encode(s.decode(i));
    if (row.convert) {
        // Planes are filled only for a row that reads them. A value of 0x00123456 puts 0x56 in
        // plane 0, 0x34 in plane 1 and 0x12 in plane 2.
        if (row.reads_planes)
            for (int i = 0; i < 256; ++i)
                for (int k = 0; k < 3; ++k) table.plane[k][i] = static_cast<unsigned char>(lut[i] >> 8 * k);
        for_each_row(span, 1, D::bytes, [&](const unsigned char *sp, unsigned char *dp, int w) { row.convert(sp, dp, w, table); });
        return;
    }
    const Store<1> in;
    const Store<D::bytes> out;
    // For 8-bit sources the key is a palette index, not a colour: two entries of the same colour
    // stay distinct.
    const std::uint32_t key = span.src->mask;
    if (flags & IBLIT_MASK)
        for_each_pixel<1, D::bytes, false>(span, [=](const unsigned char *sp, unsigned char *dp) {
            const std::uint32_t raw = in.load(sp);
            if (raw != key) out.put(dp, lut[raw]);
        });
    else
        for_each_pixel<1, D::bytes, false>(span, [=](const unsigned char *sp, unsigned char *dp) {
            out.put(dp, lut[in.load(sp)]);
        });
}

// Sources of 15, 16, 24 and 32 bits into the destination trait D.
template <class D>
int convert_to(IBITMAP *dst, int dx, int dy, const IBITMAP *src, int sx, int sy, int w, int h, int flags)
{
    const Span span{dst, dx, dy, src, sx, sy, w, h};
    // There is no case for 8 bits, which need a palette: iconvert_direct sends them to
    // iconvert_from8 first. Another depth writes nothing and still returns 0.
    switch (src->bpp) {
    case 15: convert_pair<SrcShift555, D>(span, SrcShift555{}, flags); break;
    case 16: convert_pair<SrcShift565, D>(span, SrcShift565{}, flags); break;
    case 24: convert_pair<SrcRgb888, D>(span, SrcRgb888{}, flags); break;
    case 32: convert_pair<SrcRgb8888, D>(span, SrcRgb8888{}, flags); break;
    default: break;
    }
    return 0;
}

} // namespace

int iconvert_to8(IBITMAP *dst, int dx, int dy, const IBITMAP *src, int sx, int sy, int w, int h,
        const IRGB *, int flags)
{
    return convert_to<DstCode332>(dst, dx, dy, src, sx, sy, w, h, flags);
}

int iconvert_to15(IBITMAP *dst, int dx, int dy, const IBITMAP *src, int sx, int sy, int w, int h,
        const IRGB *, int flags)
{
    return convert_to<DstPack555>(dst, dx, dy, src, sx, sy, w, h, flags);
}

int iconvert_to16(IBITMAP *dst, int dx, int dy, const IBITMAP *src, int sx, int sy, int w, int h,
        const IRGB *, int flags)
{
    return convert_to<DstPack565>(dst, dx, dy, src, sx, sy, w, h, flags);
}

int iconvert_to24(IBITMAP *dst, int dx, int dy, const IBITMAP *src, int sx, int sy, int w, int h,
        const IRGB *, int flags)
{
    return convert_to<DstPack888>(dst, dx, dy, src, sx, sy, w, h, flags);
}

int iconvert_to32(IBITMAP *dst, int dx, int dy, const IBITMAP *src, int sx, int sy, int w, int h,
        const IRGB *, int flags)
{
    return convert_to<DstPack8888>(dst, dx, dy, src, sx, sy, w, h, flags);
}

// The palette is settled before the table is built from it. The result table belongs to this one
// call, so a palette changed between calls needs no invalidation.
int iconvert_from8(IBITMAP *dst, int dx, int dy, const IBITMAP *src, int sx, int sy, int w, int h,
        const IRGB *pal, int flags)
{
    const Span span{dst, dx, dy, src, sx, sy, w, h};
    pal = nz_palette_or_shared(pal);
    switch (dst->bpp) {
    // Equal depths do get here: iconvert_blit copies them directly only when no exchange is asked
    // for.
    case 8: convert_indexed<DstCode332>(span, pal, flags); break;
    case 15: convert_indexed<DstPack555>(span, pal, flags); break;
    case 16: convert_indexed<DstPack565>(span, pal, flags); break;
    case 24: convert_indexed<DstPack888>(span, pal, flags); break;
    case 32: convert_indexed<DstPack8888>(span, pal, flags); break;
    default: break;
    }
    return 0;
}

// The source depth is tested before the destination depth, because 8-bit sources have their own
// converter for all five destinations.
int iconvert_direct(IBITMAP *dst, int dx, int dy, const IBITMAP *src, int sx, int sy, int w, int h,
        const IRGB *pal, int flags)
{
    if (src->bpp == 8) return iconvert_from8(dst, dx, dy, src, sx, sy, w, h, pal, flags);
    switch (dst->bpp) {
    case 8: return iconvert_to8(dst, dx, dy, src, sx, sy, w, h, pal, flags);
    case 15: return iconvert_to15(dst, dx, dy, src, sx, sy, w, h, pal, flags);
    case 16: return iconvert_to16(dst, dx, dy, src, sx, sy, w, h, pal, flags);
    case 24: return iconvert_to24(dst, dx, dy, src, sx, sy, w, h, pal, flags);
    case 32: return iconvert_to32(dst, dx, dy, src, sx, sy, w, h, pal, flags);
    default: return 0;
    }
}

// The exact conversion: expansion-table decoding, truncating packing and best
// fit into 8 bits. The fast conversion hands it every mirrored request.
#include "convert.h"

#include "common/assert_report.h"
#include "core/core.h"
#include "pixel_traits.h"

namespace {

using namespace nz;

// Walks the span pixel by pixel, decoding with s and packing with d. The key is compared with the
// raw source value before any decoding, so it must be in the source's own layout; a match leaves
// the destination pixel as it was.
template <class S, class D>
void convert_exact(const Span &span, const S &s, const D &d, bool keyed, std::uint32_t key, bool swap)
{
    if constexpr (!IsWritable<D>::value) {
        (void)span, (void)s, (void)d, (void)keyed, (void)key, (void)swap;
    } else {
        const Store<S::bytes> in;
        const Store<D::bytes> out;
        for_each_pixel<S::bytes, D::bytes, true>(span, [&](const unsigned char *sp, unsigned char *dp) {
            const std::uint32_t raw = load_raw<S>(in, sp);
            if (keyed && raw == key) return;
            Rgb c = s.decode(raw);
            // Exchanged before quantising, so an 8-bit destination searches its palette for the
            // exchanged colour.
            if (swap) c = ordered<true>(c);
            put_raw<D>(out, dp, d.quantise(c));
        });
    }
}

} // namespace

NZ_API int NZ_CDECL iconvert_slow(IBITMAP *dst, int dx, int dy, const IBITMAP *src,
        int sx, int sy, int w, int h, const IRGB *pal, int flags)
{
    NZ_REQUIRE(dst && src, "dst && src", NZ_AREA_IBMCOLS, 0);
    if (flags & IBLIT_CLIP)
        if (const int rc = nz_clip_blit(dst, src, dx, dy, sx, sy, w, h)) return rc;
    if (h <= 0) return 0;
    // Equal depths without an exchange are copied as raw pixels, so the palette is not consulted
    // on this path.
    if (src->bpp == dst->bpp && !(flags & ICONV_SWAPRB)) {
        // Unclipped, an empty row would reach the copy routines, which need a pixel.
        if (w <= 0) return 0;
        return ibitmap_blit(dst, dx, dy, src, sx, sy, w, h, src->mask, flags & kCopyFlags);
    }
    pal = nz_palette_or_shared(pal);
    const Span span{dst, dx, dy, src, sx, sy, w, h, (flags & IBLIT_HFLIP) != 0, (flags & IBLIT_VFLIP) != 0};
    // The nested calls turn both run-time depths into types, giving one loop per pair; a single
    // palette serves both sides.
    with_exact_source(src->bpp, pal, [&](auto s) {
        with_exact_destination(dst->bpp, pal, [&](auto d) {
            convert_exact(span, s, d, (flags & IBLIT_MASK) != 0, src->mask, (flags & ICONV_SWAPRB) != 0);
        });
    });
    return h;
}

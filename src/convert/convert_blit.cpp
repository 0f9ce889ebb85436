// The everyday conversion: picks the cheapest path for each request.
#include "convert.h"

#include "common/assert_report.h"
#include "core/core.h"

// Clips the request, then takes the first path that fits: a plain copy for equal depths, the slow
// converter for flips, the 15/16-bit converter, or the direct one. A nonzero clipping result is
// returned unchanged.
NZ_API int NZ_CDECL iconvert_blit(IBITMAP *dst, int dx, int dy, const IBITMAP *src,
        int sx, int sy, int w, int h, const IRGB *pal, int flags)
{
    NZ_REQUIRE(dst && src, "dst && src", NZ_AREA_IBMCOLS, 0);
    if (const int rc = nz_clip_blit(dst, src, dx, dy, sx, sy, w, h)) return rc;

    if (!(flags & ICONV_SWAPRB) && src->bpp == dst->bpp)
        return ibitmap_blit(dst, dx, dy, src, sx, sy, w, h, src->mask, flags & kCopyFlags);
    if (!nz_format_index(src->bpp) || !nz_format_index(dst->bpp)) return h;
    if (flags & (IBLIT_HFLIP | IBLIT_VFLIP))
        return iconvert_slow(dst, dx, dy, src, sx, sy, w, h, pal, flags);
    const bool hicolor_source = src->bpp == 15 || src->bpp == 16;
    // The table path has no key test, so masked requests go on to the direct converters.
    if (hicolor_source && dst->bpp != 8 && !(flags & (IBLIT_MASK | ICONV_NOTABLE)))
        return iconvert_hicolor(dst, dx, dy, src, sx, sy, w, h, pal, flags);
    return iconvert_direct(dst, dx, dy, src, sx, sy, w, h, pal, flags);
}

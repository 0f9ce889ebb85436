// The everyday conversion: picks the cheapest path for each request.
#include "convert.h"

#include "common/assert_report.h"
#include "core/core.h"

#include <type_traits>

// The entry-table routines have exactly the signatures the public header publishes.
static_assert(std::is_same_v<decltype(&iconvert_slow), nz_iconvert_slow_fn>);
static_assert(std::is_same_v<decltype(&iconvert_blit), nz_iconvert_blit_fn>);
static_assert(std::is_same_v<decltype(&iconvert_argb), nz_iconvert_argb_fn>);
static_assert(std::is_same_v<decltype(&iconvert_dither), nz_iconvert_dither_fn>);
static_assert(std::is_same_v<decltype(&iblit_fill), nz_iblit_fill_fn>);
static_assert(std::is_same_v<decltype(&ibestfit_color), nz_ibestfit_color_fn>);

int nz_clip_conversion(const IBITMAP *dst, const IBITMAP *src, int &dx, int &dy, int &sx, int &sy, int &w, int &h)
{
    int right = sx + w, bottom = sy + h;
    const int rc = ibitmap_clip(dst->w, dst->h, src->w, src->h, &dx, &dy, &sx, &sy, &right, &bottom);
    if (rc) return rc;
    w = right - sx;
    h = bottom - sy;
    return 0;
}

NZ_API int NZ_CDECL iconvert_blit(IBITMAP *dst, int dx, int dy, const IBITMAP *src,
        int sx, int sy, int w, int h, const IRGB *pal, int flags)
{
    NZ_REQUIRE(dst && src, "dst && src", NZ_AREA_IBMCOLS, 0);
    if (const int rc = nz_clip_conversion(dst, src, dx, dy, sx, sy, w, h)) return rc;

    if (!(flags & ICONV_SWAPRB) && src->bpp == dst->bpp)
        return ibitmap_blit(dst, dx, dy, src, sx, sy, w, h, src->mask, flags & 0x0E);
    if (!nz_format_index(src->bpp) || !nz_format_index(dst->bpp)) return h;
    if (flags & (IBLIT_HFLIP | IBLIT_VFLIP))
        return iconvert_slow(dst, dx, dy, src, sx, sy, w, h, pal, flags);
    const bool hicolor_source = src->bpp == 15 || src->bpp == 16;
    if (hicolor_source && dst->bpp != 8 && !(flags & (IBLIT_MASK | ICONV_NOTABLE)))
        return iconvert_hicolor(dst, dx, dy, src, sx, sy, w, h, pal, flags);
    return iconvert_direct(dst, dx, dy, src, sx, sy, w, h, pal, flags);
}

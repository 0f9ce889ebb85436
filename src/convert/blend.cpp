// ibitmap_blend: a straight-alpha 32-bit source over a 15-, 16-, 24- or 32-bit
// destination, clipped and mirrored as ibitmap_blit places pixels.
#include "blend.h"

#include "blend_pixel.h"
#include "blit_overlap.h"
#include "core/core.h"
#include "common/assert_report.h"
#include "common/cpu_features.h"

namespace nz {
namespace {

template <class F>
BlendRows scalar_rows(bool reverse)
{
    // The run-time flag picks one of two instantiations, so the direction is a compile-time
    // constant inside each.
    return reverse ? blend_rect_scalar<F, true> : blend_rect_scalar<F, false>;
}

BlendRows choose_rows(int dbpp, bool reverse)
{
    // The widest code is tried first. A null from either chooser falls through to the next, and
    // with both features masked off by nz_cpu_mask the scalar rows run.
    if (nz_cpu_has(kCpuAvx2))
        if (BlendRows r = blend_rows_avx2(dbpp, reverse)) return r;
    if (nz_cpu_has(kCpuSse2))
        if (BlendRows r = blend_rows_sse2(dbpp, reverse)) return r;
    switch (dbpp) {
    case 15: return scalar_rows<BlendTo555>(reverse);
    case 16: return scalar_rows<BlendTo565>(reverse);
    case 24: return scalar_rows<BlendTo888>(reverse);
    // Only 32 gets here, since ibitmap_blend has already rejected other depths.
    default: return scalar_rows<BlendTo8888>(reverse);
    }
}

// Where the rectangle lands: 1 to draw, 0 when nothing is left, -1 when an
// unclipped rectangle leaves either bitmap.
int place(const IBITMAP *dst, const IBITMAP *src, int flags, int &dx, int &dy, int &sx, int &sy, int &w, int &h)
{
    if (w <= 0 || h <= 0) return 0;
    // Clipping edits the caller's coordinates through the references; it isn't told of the flips,
    // so mirroring acts within the rectangle that remains.
    if (flags & IBLIT_CLIP) return nz_clip_blit(dst, src, dx, dy, sx, sy, w, h) ? 0 : 1;
    // Widened to 64 bits so the sums cannot overflow: sx 2147483647 with w 1 gives 2147483648,
    // which fails the test against src->w.
    const std::int64_t x = dx, y = dy, l = sx, t = sy;
    const bool inside = l >= 0 && t >= 0 && l + w <= src->w && t + h <= src->h &&
                        x >= 0 && y >= 0 && x + w <= dst->w && y + h <= dst->h;
    return inside ? 1 : -1;
}

} // namespace
} // namespace nz

NZ_API int NZ_CDECL ibitmap_blend(IBITMAP *dst, int dx, int dy, const IBITMAP *src,
        int sx, int sy, int w, int h, int opacity, int flags)
{
    using namespace nz;
    NZ_REQUIRE(dst && src, "dst && src", NZ_AREA_IBMCOLS, -1);
    const int dbpp = dst->bpp;
    if (src->bpp != 32 || (dbpp != 15 && dbpp != 16 && dbpp != 24 && dbpp != 32)) return -1;
    if (opacity < 0 || opacity > 255) return -1;

    int x = dx, y = dy, l = sx, t = sy, cw = w, ch = h;
    const int placed = place(dst, src, flags, x, y, l, t, cw, ch);
    if (placed <= 0) return placed;
    const int db = nz_pixelbytes(dbpp);
    // Tested on the placed rectangle and before the opacity shortcut, so overlap returns -1 even
    // at opacity 0.
    if (may_overlap({dst, x, y, cw, ch, db}, {src, l, t, cw, ch, 4})) return -1;
    if (opacity == 0) return 0;   // every weight is 0: nothing changes

    const bool hflip = (flags & IBLIT_HFLIP) != 0, vflip = (flags & IBLIT_VFLIP) != 0;
    // A mirrored row starts at its last column: l 10 and cw 4 give column 13, byte offset 52.
    const int first_col = hflip ? l + cw - 1 : l;
    // With vflip, t 2 and ch 3 start at source row 4 and step -1 through 3 and 2.
    const BlendRect rect{dst->line + y, static_cast<std::ptrdiff_t>(x) * db, src->line + (vflip ? t + ch - 1 : t),
                         static_cast<std::ptrdiff_t>(first_col) * 4, vflip ? -1 : 1, cw, ch, static_cast<unsigned>(opacity)};
    choose_rows(dbpp, hflip)(rect);
    return 0;
}

// The table-driven converter of 15- and 16-bit sources: each pixel is the OR
// of the partial results of its low and its high byte, each decoded through
// the expansion tables on its own. Green straddles the two bytes and so is
// not decoded exactly; that is the defined result of this path.
#include "convert.h"

#include "convert_rows.h"
#include "core/core.h"
#include "pixel_traits.h"

namespace {

using namespace nz;

enum { kFrom555, kFrom565 };
enum { kTo16Other, kTo32 };

// [source format][exchange][destination encoding][byte position][byte]
struct HicolorTables {
    std::uint32_t t[2][2][2][2][256];
};

template <class S>
void build_source(HicolorTables &h, int fmt, std::uint32_t (*other16)(Rgb))
{
    for (int swap = 0; swap < 2; ++swap)
        for (int pos = 0; pos < 2; ++pos)
            for (std::uint32_t x = 0; x < 256; ++x) {
                Rgb c = S::decode(x << (8 * pos));
                if (swap) c = ordered<true>(c);
                h.t[fmt][swap][kTo16Other][pos][x] = other16(c);
                h.t[fmt][swap][kTo32][pos][x] = DstPack8888::encode(c);
            }
}

// Built by the first conversion that needs them; a function-local static, so
// first calls on many threads at once build them once.
const HicolorTables &hicolor_tables()
{
    static const HicolorTables tables = [] {
        HicolorTables h;
        build_source<SrcExpand555>(h, kFrom555, DstPack565::encode);
        build_source<SrcExpand565>(h, kFrom565, DstPack555::encode);
        return h;
    }();
    return tables;
}

template <int DB>
void convert_tables(const Span &span, const std::uint32_t (&t)[2][256])
{
    const std::uint32_t *lo = t[0], *hi = t[1];
    const Store<2> in;
    const Store<DB> out;
    for_each_pixel<2, DB, false>(span, [=](const unsigned char *sp, unsigned char *dp) {
        const std::uint32_t v = in.load(sp);
        out.put(dp, lo[v & 0xFF] | hi[v >> 8]);
    });
}

} // namespace

int iconvert_hicolor(IBITMAP *dst, int dx, int dy, const IBITMAP *src, int sx, int sy, int w, int h,
        const IRGB *pal, int flags)
{
    const bool hicolor_source = src->bpp == 15 || src->bpp == 16;
    if (src->bpp == dst->bpp || dst->bpp == 8 || !hicolor_source)
        return iconvert_direct(dst, dx, dy, src, sx, sy, w, h, pal, flags);
    const auto &table = hicolor_tables().t;
    const int fmt = src->bpp == 15 ? kFrom555 : kFrom565;
    const int swap = (flags & ICONV_SWAPRB) ? 1 : 0;
    const Span span{dst, dx, dy, src, sx, sy, w, h};
    if (!swap)
        if (const RowConverter row = accelerated_row(RowPath::table, src->bpp, dst->bpp)) {
            for_each_row(span, 2, nz_pixelbytes(dst->bpp), row);
            return 0;
        }
    switch (dst->bpp) {
    case 15: case 16: convert_tables<2>(span, table[fmt][swap][kTo16Other]); break;
    case 24: convert_tables<3>(span, table[fmt][swap][kTo32]); break;
    case 32: convert_tables<4>(span, table[fmt][swap][kTo32]); break;
    default: break;
    }
    return 0;
}

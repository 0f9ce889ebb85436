// Fill at an opacity level: opaque levels fill, intermediate levels mix each
// channel of the bitmap's own layout with the fill colour in sixteenths.
#include "convert.h"

#include "common/assert_report.h"
#include "core/core.h"
#include "pixel_traits.h"

#include <cstdint>

namespace {

using namespace nz;

// Does no clipping, so the rectangle must lie inside the bitmap, and level must be 0 to 16 or the
// unsigned weight keep wraps. Bits belonging to no field are written as zero.
template <int N, int Bytes>
void mix_rect(IBITMAP *dst, int x, int y, int w, int h, std::uint32_t color, int level,
              const Field (&fields)[N])
{
    const Store<Bytes> st;
    const std::uint32_t keep = static_cast<std::uint32_t>(16 - level), put = static_cast<std::uint32_t>(level);
    for (int r = 0; r < h; ++r) {
        unsigned char *p = dst->line[y + r] + static_cast<std::ptrdiff_t>(x) * Bytes;
        for (int c = 0; c < w; ++c, p += Bytes) {
            const std::uint32_t old = st.load(p);
            std::uint32_t out = 0;
            for (const Field &f : fields) {
                const std::uint32_t a = (old >> f.shift) & f.mask, b = (color >> f.shift) & f.mask;
                // The weights add up to 16, so a mixed channel never exceeds the larger input and
                // cannot spill into the next field. At level 4, 200 mixed with 40 gives (200 * 12
                // + 40 * 4) / 16 = 160.
                out |= ((a * keep + b * put) / 16) << f.shift;
            }
            st.put(p, out);
        }
    }
}

} // namespace

void iblit_fill_level(IBITMAP *dst, int x, int y, int w, int h, unsigned int color, int level)
{
    switch (dst->bpp) {
    case 15: mix_rect<3, 2>(dst, x, y, w, h, color, level, kFields555); break;
    case 16: mix_rect<3, 2>(dst, x, y, w, h, color, level, kFields565); break;
    // Stored through the byte shifts; the colour is the same 24-bit value.
    case 24: mix_rect<3, 3>(dst, x, y, w, h, color & 0xFFFFFFu, level, kFields888); break;
    case 32: mix_rect<4, 4>(dst, x, y, w, h, color, level, kFields8888); break;
    // Other depths, 8-bit among them, are left unchanged.
    default: break;
    }
}

NZ_API void NZ_CDECL iblit_fill(IBITMAP *dst, int x, int y, int w, int h, unsigned int color, int alpha)
{
    NZ_REQUIRE(dst, "dst", NZ_AREA_IBMCOLS);
    // The far edges are summed in 64 bits, so a large x + w cannot overflow. Clipping at the left
    // reuses x1 as the width: x = -3, w = 10 becomes x = 0, w = 7.
    const std::int64_t x1 = static_cast<std::int64_t>(x) + w, y1 = static_cast<std::int64_t>(y) + h;
    if (x1 <= 0 || y1 <= 0 || w < 0 || h < 0 || x >= dst->w || y >= dst->h) return;
    if (x < 0) { w = static_cast<int>(x1); x = 0; }
    if (y < 0) { h = static_cast<int>(y1); y = 0; }
    if (static_cast<std::int64_t>(x) + w >= dst->w) w = dst->w - x;
    if (static_cast<std::int64_t>(y) + h >= dst->h) h = dst->h - y;

    // Alpha 0 to 14 gives level 0 and draws nothing, 15 gives 1, 128 gives 8, and 254 already
    // gives 16, a plain fill. Only levels 1 to 15 reach the mixing loops.
    const std::int64_t level = (static_cast<std::int64_t>(alpha) + 1) * 16 / 255;
    if (level == 0) return;
    if (level >= 16 || level < 0) {
        ibitmap_fill(dst, x, y, w, h, color, 1);
        return;
    }
    iblit_fill_level(dst, x, y, w, h, color, static_cast<int>(level));
}

// The blend rule for one pixel and the scalar rows built from it: the
// reference every SIMD row of the blend reproduces byte for byte.
#pragma once

#include "pixel_traits.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace nz {

// (x + 127) / 255 for x <= 255 * 255; the SIMD rows use the equal
// ((x + 128) * 257) >> 16.
inline std::uint32_t div255(std::uint32_t x) { return (x + 127) / 255; }

// The weight of the source: its alpha scaled by the opacity.
inline std::uint32_t blend_weight(std::uint32_t s, std::uint32_t opacity) { return div255((s >> 24) * opacity); }

inline std::uint32_t mix(std::uint32_t s, std::uint32_t d, std::uint32_t a) { return div255(s * a + d * (255 - a)); }

// Destination formats of the blend: how a pixel widens to 8-bit channels and
// packs back, and whether the top byte is an alpha to blend (32 bits).
template <class Dec, class Enc, bool Alpha>
struct BlendFormat {
    using Decode = Dec;
    using Encode = Enc;
    static constexpr int bytes = Enc::bytes;
    static constexpr bool alpha = Alpha;
};
using BlendTo555 = BlendFormat<SrcExpand555, DstPack555, false>;
using BlendTo565 = BlendFormat<SrcExpand565, DstPack565, false>;
using BlendTo888 = BlendFormat<SrcRgb888, DstPack888, false>;
using BlendTo8888 = BlendFormat<SrcRgb8888, DstPack8888, true>;

// A pixel under a source of weight a >= 1 (weight 0 leaves a pixel as it is,
// bit 15 of a 15-bit pixel included).
template <class F>
inline std::uint32_t blend_pixel(std::uint32_t s, std::uint32_t d, std::uint32_t a)
{
    const Rgb c = typename F::Decode{}.decode(d);
    std::uint32_t v = F::Encode::encode({mix((s >> 16) & 255, c.r, a), mix((s >> 8) & 255, c.g, a), mix(s & 255, c.b, a)});
    // a + (d_a * (255 - a) + 127) / 255 is the channel rule with a source of 255.
    if (F::alpha) v |= mix(255, d >> 24, a) << 24;
    return v;
}

// One row of w pixels; the source is read forwards from `s`, or backwards
// from `s` (its last pixel) when Reverse is set.
template <class F, bool Reverse>
void blend_row_scalar(const unsigned char *s, unsigned char *d, int w, unsigned opacity)
{
    const Store<F::bytes> st;
    for (int x = 0; x < w; ++x, s += Reverse ? -4 : 4, d += F::bytes) {
        std::uint32_t sp;
        std::memcpy(&sp, s, 4);
        if (const std::uint32_t a = blend_weight(sp, opacity)) st.put(d, blend_pixel<F>(sp, st.load(d), a));
    }
}

// The rectangle of a blend: row r reads w source pixels from
// src[r * src_step] + src_x (forwards or backwards as the rows' kind says) and
// writes w destination pixels at dst[r] + dst_x (offsets in bytes).
struct BlendRect {
    unsigned char *const *dst;
    std::ptrdiff_t dst_x;
    const unsigned char *const *src;
    std::ptrdiff_t src_x;
    int src_step, w, h;
    unsigned opacity;

    const unsigned char *src_row(int r) const { return src[static_cast<std::ptrdiff_t>(r) * src_step] + src_x; }
    unsigned char *dst_row(int r) const { return dst[r] + dst_x; }
};

// Every row of a rectangle by `row`: the row loop sits beside the row, so a
// small sprite pays for one call and one set of constants, not one a row.
template <class Row>
inline void blend_each_row(const BlendRect &b, Row row)
{
    for (int r = 0; r < b.h; ++r) row(b.src_row(r), b.dst_row(r), b.w, b.opacity);
}

template <class F, bool Reverse>
void blend_rect_scalar(const BlendRect &b)
{
    blend_each_row(b, blend_row_scalar<F, Reverse>);
}

using BlendRows = void (*)(const BlendRect &b);

// The SIMD rows of a destination depth and direction, null where there are none.
BlendRows blend_rows_sse2(int dbpp, bool reverse);
BlendRows blend_rows_avx2(int dbpp, bool reverse);

} // namespace nz

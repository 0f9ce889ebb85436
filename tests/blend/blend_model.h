// A plain model of the blend and stretch rules, pixel by pixel, written from
// their published arithmetic apart from the library's loops: no SIMD, no
// strips, no shared helpers.
#pragma once

#include "nzanth.h"

#include <cstdint>

namespace model {

// Raw pixel access by byte width (24 bits: least significant byte first).
std::uint32_t get(const IBITMAP *b, int x, int y);
void put(IBITMAP *b, int x, int y, std::uint32_t v);

// ibitmap_blend on a copy of the destination; false where the routine must
// refuse (and leave it alone).
bool blend(IBITMAP *dst, int dx, int dy, const IBITMAP *src, int sx, int sy, int w, int h,
           int opacity, int flags);
// ibitmap_stretch, likewise, for small sizes (positions in double precision).
bool stretch(IBITMAP *dst, int dx, int dy, int dw, int dh, const IBITMAP *src, int sx, int sy,
             int sw, int sh, unsigned mask, int flags);

} // namespace model

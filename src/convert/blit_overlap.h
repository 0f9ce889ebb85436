// Whether two rectangles of pixels may share bytes: the blend and the stretch
// read and write whole groups of pixels, so they refuse such pairs instead of
// giving results that depend on the order of the work.
#pragma once

#include "nzanth.h"

#include <cstdint>

namespace nz {

struct PixelRect {
    const IBITMAP *bmp;
    std::int64_t x, y, w, h;   // inside the bitmap, not empty
    int pixelbytes;
};

// The bytes from the rectangle's first to its last row (rows may run either
// way in memory: a host may point the row table anywhere).
inline void byte_extent(const PixelRect &r, std::uintptr_t &lo, std::uintptr_t &hi)
{
    const auto first = reinterpret_cast<std::uintptr_t>(r.bmp->line[r.y]);
    const auto last = reinterpret_cast<std::uintptr_t>(r.bmp->line[r.y + r.h - 1]);
    lo = (first < last ? first : last) + static_cast<std::uintptr_t>(r.x * r.pixelbytes);
    hi = (first < last ? last : first) + static_cast<std::uintptr_t>((r.x + r.w) * r.pixelbytes);
}

inline bool may_overlap(const PixelRect &a, const PixelRect &b)
{
    if (a.bmp == b.bmp)   // one bitmap: exactly when the rectangles meet
        return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
    std::uintptr_t alo, ahi, blo, bhi;
    byte_extent(a, alo, ahi);
    byte_extent(b, blo, bhi);
    return alo < bhi && blo < ahi;
}

} // namespace nz

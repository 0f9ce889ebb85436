// Bitmaps, tiers and comparisons shared by the blend and stretch tests.
#pragma once

#include "blend_model.h"
#include "convert/blend.h"
#include "convert/convert_simd.h"
#include "core/core.h"
#include "nz_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

struct BitmapDeleter {
    void operator()(IBITMAP *b) const { ibitmap_release(b); }
};
using Bitmap = std::unique_ptr<IBITMAP, BitmapDeleter>;

inline Bitmap make_random(int w, int h, int bpp, std::mt19937 &rng)
{
    Bitmap b(ibitmap_create(w, h, bpp));
    nz_fill_random(b.get(), rng);
    return b;
}

inline Bitmap clone(const IBITMAP *src)
{
    Bitmap b(ibitmap_create(src->w, src->h, src->bpp));
    std::memcpy(b->pixel, src->pixel, static_cast<size_t>(src->pitch) * src->h);
    return b;
}

// Every byte of the buffers, padding included: nothing may be written outside.
inline ::testing::AssertionResult same_bytes(const IBITMAP *got, const IBITMAP *want)
{
    const size_t n = static_cast<size_t>(got->pitch) * got->h;
    for (size_t i = 0; i < n; ++i)
        if (got->pixel[i] != want->pixel[i])
            return ::testing::AssertionFailure() << "row " << i / got->pitch << " byte " << i % got->pitch << ": got "
                                                 << int(got->pixel[i]) << ", want " << int(want->pixel[i]);
    return ::testing::AssertionSuccess();
}

// Runs f at every instruction-set tier the processor offers, scalar first.
template <class F>
void at_every_tier(F f)
{
    const nz::RowTier top = nz::available_row_tier();
    for (int t = 0; t <= static_cast<int>(top); ++t) {
        nz::limit_row_tier(static_cast<nz::RowTier>(t));
        f(t);
    }
    nz::limit_row_tier(nz::RowTier::avx2);
}

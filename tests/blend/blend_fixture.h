// Bitmaps, tiers and comparisons shared by the blend and stretch tests.
#pragma once

#include "blend_model.h"
#include "convert/blend.h"
#include "common/cpu_features.h"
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

// Runs f with no SIMD, then with each instruction set the processor has
// added in turn (the others masked off); f gets the feature mask.
template <class F>
void at_every_tier(F f)
{
    const unsigned have = nz_cpu_features();
    for (unsigned t : {0u, kCpuSse2, kCpuSse2 | kCpuSsse3, kCpuSse2 | kCpuSsse3 | kCpuAvx2})
        if ((have & t) == t) {
            nz_cpu_mask(t);
            f(static_cast<int>(t));
        }
    nz_cpu_mask(kCpuAll);
}

// Bitmaps owned by a unique_ptr, made random or copied, for the suites that
// compare whole bitmaps.
#pragma once

#include "core/core.h"
#include "nz_test_util.h"

#include <cstring>
#include <memory>
#include <random>

struct BitmapDeleter {
    void operator()(IBITMAP *b) const { ibitmap_release(b); }
};
using Bitmap = std::unique_ptr<IBITMAP, BitmapDeleter>;

// Random content in every byte, padding included.
inline Bitmap make_random(int w, int h, int bpp, std::mt19937 &rng)
{
    Bitmap b(ibitmap_create(w, h, bpp));
    nz_fill_random(b.get(), rng);
    return b;
}

// A copy with the same fields and pixel bytes.
inline Bitmap clone(const IBITMAP *src)
{
    Bitmap b(ibitmap_create(src->w, src->h, src->bpp));
    std::memcpy(b->pixel, src->pixel, static_cast<size_t>(src->pitch) * src->h);
    b->mask = src->mask;
    b->mode = src->mode;
    b->code = src->code;
    return b;
}

// Bitmaps and palettes for the conversion tests.
#pragma once

#include "core/core.h"
#include "nz_bitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

// Every 16-bit value once: pixel (x, y) of a 256 x 256 bitmap holds y * 256 + x.
inline Bitmap all_hicolor_values(int bpp)
{
    Bitmap b(ibitmap_create(256, 256, bpp));
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const unsigned short v = static_cast<unsigned short>(y * 256 + x);
            std::memcpy(b->line[y] + 2 * x, &v, 2);
        }
    return b;
}

inline std::vector<IRGB> random_palette(std::mt19937 &rng)
{
    std::vector<IRGB> pal(256);
    for (IRGB &e : pal) e = {static_cast<unsigned char>(rng()), static_cast<unsigned char>(rng()),
                             static_cast<unsigned char>(rng()), static_cast<unsigned char>(rng())};
    // A repeated colour, where the lower index must win.
    pal[200] = pal[17];
    return pal;
}

// Pixel bytes of two bitmaps compared; the first difference is reported.
inline ::testing::AssertionResult same_pixels(const IBITMAP *got, const IBITMAP *want)
{
    const int n = got->w * ((got->bpp + 7) / 8);
    for (int y = 0; y < got->h; ++y)
        for (int i = 0; i < n; ++i)
            if (got->line[y][i] != want->line[y][i])
                return ::testing::AssertionFailure() << "row " << y << " byte " << i << ": got "
                                                     << int(got->line[y][i]) << ", want " << int(want->line[y][i]);
    return ::testing::AssertionSuccess();
}

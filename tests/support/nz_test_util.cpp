#include "nz_test_util.h"

#include "core/core.h"

BitmapPtr::~BitmapPtr()
{
    if (p) ibitmap_release(p);
}

void nz_fill_random(IBITMAP *bmp, std::mt19937 &rng)
{
    for (int i = 0; i < bmp->pitch * bmp->h; ++i) bmp->pixel[i] = static_cast<unsigned char>(rng());
}

std::vector<unsigned char> nz_pixels(const IBITMAP *bmp)
{
    const int n = bmp->w * ((bmp->bpp + 7) / 8);
    std::vector<unsigned char> out;
    out.reserve(static_cast<size_t>(n) * bmp->h);
    for (int y = 0; y < bmp->h; ++y) out.insert(out.end(), bmp->line[y], bmp->line[y] + n);
    return out;
}

#include "codec.h"

#include "convert/pixel_formats.h"

#include <cstdint>
#include <cstring>

namespace {

bool inside(const IBITMAP *bmp, int x, int y) { return bmp && x >= 0 && x < bmp->w && y >= 0 && y < bmp->h; }

template <typename T>
T load(const unsigned char *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
void store(unsigned char *p, T v) { std::memcpy(p, &v, sizeof v); }

} // namespace

unsigned int iget_pixel8(const IBITMAP *bmp, int x, int y)
{
    return inside(bmp, x, y) ? bmp->line[y][x] : 0;
}

unsigned int iget_pixel16(const IBITMAP *bmp, int x, int y)
{
    return inside(bmp, x, y) ? load<std::uint16_t>(bmp->line[y] + 2 * x) : 0;
}

unsigned int iget_pixel24(const IBITMAP *bmp, int x, int y)
{
    return inside(bmp, x, y) ? iread24(bmp->line[y] + 3 * x) : 0;
}

unsigned int iget_pixel32(const IBITMAP *bmp, int x, int y)
{
    return inside(bmp, x, y) ? load<std::uint32_t>(bmp->line[y] + 4 * x) : 0;
}

unsigned int iput_pixel8(IBITMAP *bmp, int x, int y, unsigned int value)
{
    if (!inside(bmp, x, y)) return 0;
    bmp->line[y][x] = static_cast<unsigned char>(value);
    return value;
}

unsigned int iput_pixel16(IBITMAP *bmp, int x, int y, unsigned int value)
{
    if (!inside(bmp, x, y)) return 0;
    store(bmp->line[y] + 2 * x, static_cast<std::uint16_t>(value));
    return value;
}

unsigned int iput_pixel24(IBITMAP *bmp, int x, int y, unsigned int value)
{
    if (!inside(bmp, x, y)) return 0;
    return iwrite24(bmp->line[y] + 3 * x, value);
}

unsigned int iput_pixel32(IBITMAP *bmp, int x, int y, unsigned int value)
{
    if (!inside(bmp, x, y)) return 0;
    store(bmp->line[y] + 4 * x, static_cast<std::uint32_t>(value));
    return value;
}

unsigned int iget_pixel(const IBITMAP *bmp, int x, int y)
{
    if (!inside(bmp, x, y)) return 0;
    switch (bmp->bpp) {
    case 8: return iget_pixel8(bmp, x, y);
    case 15:
    case 16: return iget_pixel16(bmp, x, y);
    case 24: return iget_pixel24(bmp, x, y);
    case 32: return iget_pixel32(bmp, x, y);
    default: return 0;
    }
}

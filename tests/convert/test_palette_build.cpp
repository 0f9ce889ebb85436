// The palette builder: exact colours when they fit, a close fit otherwise,
// the same answer from every depth that holds the same colours.
#include "convert_fixture.h"
#include "convert/convert.h"
#include "convert/palette_build.h"
#include "codec/codec.h"

#include <algorithm>
#include <set>

namespace {

unsigned rgb(const IRGB &e) { return static_cast<unsigned>(e.r) << 16 | e.g << 8 | e.b; }

// A smooth 24-bit picture, as photographs are: ramps in red and green, blue
// following them with a slow wave.
Bitmap smooth_picture(int w, int h)
{
    Bitmap b(ibitmap_create(w, h, 24));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned r = x * 255 / (w - 1), g = y * 255 / (h - 1), bl = (r + g) / 4 + (x * y % 97) / 3;
            iput_pixel24(b.get(), x, y, r << 16 | g << 8 | bl);
        }
    return b;
}

// Mean squared error per channel of `b` mapped to the nearest of `pal[0..n)`.
double fit_error(const IBITMAP *b, const IRGB *pal, int n)
{
    double sum = 0;
    for (int y = 0; y < b->h; ++y)
        for (int x = 0; x < b->w; ++x) {
            const unsigned c = iget_pixel24(b, x, y);
            double best = 1e18;
            for (int i = 0; i < n; ++i) {
                const double dr = double(c >> 16) - pal[i].r, dg = double((c >> 8) & 0xFF) - pal[i].g,
                             db = double(c & 0xFF) - pal[i].b;
                best = std::min(best, dr * dr + dg * dg + db * db);
            }
            sum += best;
        }
    return sum / (3.0 * b->w * b->h);
}

TEST(PaletteBuild, FewColoursComeBackExactly)
{
    const unsigned colours[] = {0xFFFFFF, 0x000000, 0xFF0000, 0x00FF01, 0x123456, 0x123457};
    Bitmap b(ibitmap_create(12, 5, 24));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 12; ++x) iput_pixel24(b.get(), x, y, colours[(x + y) % 6]);
    IRGB pal[256] = {};
    for (int count : {6, 256}) {
        ASSERT_EQ(ipalette_build(b.get(), nullptr, 0, pal, count), 6) << count;
        std::set<unsigned> got;
        for (int i = 0; i < 6; ++i) got.insert(rgb(pal[i]));
        EXPECT_EQ(got, std::set<unsigned>(std::begin(colours), std::end(colours))) << count;
    }
    // One entry: the mean colour.
    Bitmap grey(ibitmap_create(2, 1, 24));
    iput_pixel24(grey.get(), 0, 0, 0x102030);
    iput_pixel24(grey.get(), 1, 0, 0x304050);
    ASSERT_EQ(ipalette_build(grey.get(), nullptr, 0, pal, 1), 1);
    EXPECT_EQ(rgb(pal[0]), 0x203040u);
}

TEST(PaletteBuild, KeyedPixelsTakeNoEntry)
{
    Bitmap b(ibitmap_create(4, 4, 32));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) iput_pixel32(b.get(), x, y, x < 2 ? 0xFF00FF : 0x00AA00 + y);
    b->mask = 0xFF00FF;
    IRGB pal[256] = {};
    ASSERT_EQ(ipalette_build(b.get(), nullptr, IBLIT_MASK, pal, 256), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rgb(pal[i]), 0x00AA00u + i);
    EXPECT_EQ(ipalette_build(b.get(), nullptr, 0, pal, 256), 5);   // without the flag it counts
    // All pixels keyed: nothing to build.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) iput_pixel32(b.get(), x, y, 0xFF00FF);
    EXPECT_EQ(ipalette_build(b.get(), nullptr, IBLIT_MASK, pal, 256), 0);
}

TEST(PaletteBuild, FitsAPictureFarBetterThanTheDefaultPalette)
{
    Bitmap b = smooth_picture(96, 80);
    IRGB def[256], pal[256], again[256];
    idefault_palette(def);
    ASSERT_EQ(ipalette_build(b.get(), nullptr, 0, pal, 256), 256);
    const double built = fit_error(b.get(), pal, 256), fixed = fit_error(b.get(), def, 256);
    EXPECT_LT(built * 6, fixed) << built << " vs " << fixed;
    EXPECT_LT(built, 45.0) << built;   // above 31.6 dB
    // Fewer entries fit worse.
    ASSERT_EQ(ipalette_build(b.get(), nullptr, 0, again, 16), 16);
    EXPECT_GT(fit_error(b.get(), again, 16), built);
    // The same picture always gives the same palette.
    ASSERT_EQ(ipalette_build(b.get(), nullptr, 0, again, 256), 256);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(rgb(again[i]), rgb(pal[i])) << i;
}

TEST(PaletteBuild, EveryDepthReadsItsOwnColours)
{
    // Each depth's picture, and its exact 24-bit copy, give one palette.
    const Bitmap base = smooth_picture(40, 30);
    IRGB grey[256];
    for (int i = 0; i < 256; ++i) grey[i] = IRGB{static_cast<unsigned char>(i), static_cast<unsigned char>(255 - i),
                                                 static_cast<unsigned char>(i / 2), 0};
    // Colours along a line (the 8-bit picture's palette) still get every entry.
    for (int bpp : {8, 15, 16, 24, 32}) {
        SCOPED_TRACE(bpp);
        Bitmap at(ibitmap_create(40, 30, bpp));
        if (bpp == 8)
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 40; ++x) at->line[y][x] = static_cast<unsigned char>(x * 6 + y);
        else
            iconvert_slow(at.get(), 0, 0, base.get(), 0, 0, 40, 30, nullptr, 0);
        if (bpp == 32)   // the alpha byte plays no part
            for (int y = 0; y < 30; ++y) at->line[y][4 * y + 3] = 0x5A;
        Bitmap wide(ibitmap_create(40, 30, 24));
        iconvert_slow(wide.get(), 0, 0, at.get(), 0, 0, 40, 30, grey, 0);
        IRGB a[256], b[256];
        const int n = ipalette_build(at.get(), grey, 0, a, 64);
        ASSERT_EQ(n, 64);
        ASSERT_EQ(ipalette_build(wide.get(), nullptr, 0, b, 64), n);
        for (int i = 0; i < n; ++i) EXPECT_EQ(rgb(a[i]), rgb(b[i])) << i;
    }
}

TEST(PaletteBuild, RefusesWhatItCannotBuild)
{
    Bitmap b(ibitmap_create(2, 2, 24));
    std::memset(b->pixel, 0, static_cast<size_t>(b->pitch) * 2);
    IRGB pal[256];
    pal[0] = IRGB{1, 2, 3, 4};
    EXPECT_EQ(ipalette_build(b.get(), nullptr, 0, pal, 0), -1);
    EXPECT_EQ(ipalette_build(b.get(), nullptr, 0, pal, 257), -1);
    EXPECT_EQ(rgb(pal[0]), 0x010203u);
    Bitmap odd(ibitmap_create(2, 2, 12));
    EXPECT_EQ(ipalette_build(odd.get(), nullptr, 0, pal, 256), -1);
}

} // namespace

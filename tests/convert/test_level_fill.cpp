// Fill at an opacity: opaque, nothing, or each channel mixed in sixteenths.
#include "convert_fixture.h"
#include "convert/convert.h"
#include "reference_model.h"

namespace {

// Pixel (0, 0) of a 1 x 1 bitmap holding `before` after a fill with `color` at `alpha`.
unsigned fill_one(int bpp, unsigned before, unsigned color, int alpha)
{
    Bitmap b(ibitmap_create(1, 1, bpp));
    ref::put(b.get(), 0, 0, before);
    iblit_fill(b.get(), 0, 0, 1, 1, color, alpha);
    return ref::get(b.get(), 0, 0);
}

TEST(LevelFill, OpacityLevels)
{
    struct Case {
        int bpp;
        unsigned before, color;
        int alpha;
        unsigned want;
    };
    // Between the two ends, alpha picks a level in sixteenths and each channel is mixed alone,
    // rounding down. At 128 (level 8), 0x10 under 0x30 gives (16 * 8 + 48 * 8) / 16 = 32 = 0x20.
    // At 239 (level 15), one sixteenth of the old 255 stays: 15 = 0x0F. Negative values reach both
    // ends: -1 leaves the pixel alone, -100 replaces it.
    const Case cases[] = {
        {32, 0x11111111, 0xAABBCCDD, 255, 0xAABBCCDD},
        {32, 0x11111111, 0xAABBCCDD, 254, 0xAABBCCDD},
        {32, 0x11111111, 0xAABBCCDD, -100, 0xAABBCCDD},
        {32, 0x11111111, 0xAABBCCDD, 0, 0x11111111},
        {32, 0x11111111, 0xAABBCCDD, 14, 0x11111111},
        {32, 0x11111111, 0xAABBCCDD, -1, 0x11111111},
        {32, 0x00000000, 0xFFFFFFFF, 128, 0x7F7F7F7F},       // level 8: the top byte mixes too
        {32, 0x00000000, 0xFFFFFFFF, 15, 0x0F0F0F0F},        // level 1
        {32, 0xFFFFFFFF, 0x00000000, 239, 0x0F0F0F0F},       // level 15
        {24, 0x000000, 0xFFFFFF, 128, 0x7F7F7F},
        {24, 0x102030, 0x302010, 128, 0x202020},
        {16, 0x0000, 0xFFFF, 128, 0x7BEF},                   // 5-6-5: 15, 31, 15
        {15, 0x8000, 0xFFFF, 128, 0x3DEF},                   // bit 15 written as 0
        {15, 0x7FFF, 0x0000, 255, 0x0000},
        {8, 0x12, 0x34, 128, 0x12},                          // other depths: unchanged
        {8, 0x12, 0x34, 255, 0x34},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fill_one(c.bpp, c.before, c.color, c.alpha), c.want) << c.bpp << " alpha " << c.alpha;
}

TEST(LevelFill, ClipsToTheBitmap)
{
    Bitmap b(ibitmap_create(10, 1, 8));
    std::memset(b->pixel, '.', b->pitch);
    // Columns -5 to 4 are asked for, so only 0 to 4 change. Opacity 255 is needed because 8-bit
    // pixels are never mixed.
    iblit_fill(b.get(), -5, 0, 10, 1, '#', 255);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(b->line[0]), 10), "#####.....");
    iblit_fill(b.get(), 8, 0, 10, 1, '#', 255);
    // Starts one column past the end, and the next call has a negative width; a '*' in the string
    // would show that either one wrote.
    iblit_fill(b.get(), 10, 0, 1, 1, '*', 255);
    iblit_fill(b.get(), 3, 0, -1, 1, '*', 255);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(b->line[0]), 10), "#####...##");
}

TEST(LevelFill, RandomRectanglesAgainstTheModel)
{
    std::mt19937 rng(5);
    const int depths[] = {8, 15, 16, 24, 32, 12};
    for (int n = 0; n < 3000; ++n) {
        Bitmap got = make_random(1 + rng() % 30, 1 + rng() % 30, depths[rng() % 6], rng);
        Bitmap want = clone(got.get());
        // Positions run from -8 to 31 and sizes from -2 to 37 on bitmaps of 1 to 30 pixels a side,
        // so rectangles fall inside, across and wholly outside the edges, and some are empty.
        const int x = static_cast<int>(rng() % 40) - 8, y = static_cast<int>(rng() % 40) - 8;
        const int w = static_cast<int>(rng() % 40) - 2, h = static_cast<int>(rng() % 40) - 2;
        const unsigned color = rng();
        const int alpha = static_cast<int>(rng() % 300) - 20;
        iblit_fill(got.get(), x, y, w, h, color, alpha);
        ref::fill(want.get(), x, y, w, h, color, alpha);
        ASSERT_TRUE(same_pixels(got.get(), want.get())) << got->bpp << " alpha " << alpha;
    }
}

} // namespace

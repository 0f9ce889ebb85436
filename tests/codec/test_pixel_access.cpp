// Bounds-checked pixel reads and writes by storage width.
#include "codec/codec.h"
#include "picture_test_util.h"

#include "core/core.h"

#include <gtest/gtest.h>

namespace {

TEST(PixelAccess, OutsideReadsZeroAndWritesNothing)
{
    BitmapPtr b(ibitmap_create(3, 2, 8));
    std::fill(b->pixel, b->pixel + b->pitch * 2, 0x11);
    EXPECT_EQ(iget_pixel8(b.get(), 3, 0), 0u);
    EXPECT_EQ(iget_pixel8(b.get(), 0, -1), 0u);
    EXPECT_EQ(iput_pixel8(b.get(), -1, 0, 7), 0u);
    EXPECT_EQ(iput_pixel8(b.get(), 0, 2, 7), 0u);
    EXPECT_EQ(nz_pixels(b.get()), Bytes(6, 0x11));
    // The put functions return the value they were given, not the one stored: 0x1FF comes back
    // while the byte holds 0xFF. A return of 0 marks a refused write.
    EXPECT_EQ(iput_pixel8(b.get(), 0, 0, 0x1FF), 0x1FFu);
    EXPECT_EQ(b->line[0][0], 0xFF);
    EXPECT_EQ(iget_pixel(nullptr, 0, 0), 0u);
    EXPECT_EQ(iput_pixel32(nullptr, 0, 0, 1), 0u);
}

TEST(PixelAccess, EveryWidthRoundTripsAndGetPixelChoosesByDepth)
{
    struct Case {
        int bpp;
        // Values wider than the storage lose their high bits: 0x1AB is kept as 0xAB in 8 bits, and
        // 0xAA112233 as 0x112233 in 24.
        unsigned value, stored;
    } cases[] = {{8, 0x1AB, 0xAB}, {15, 0x12345, 0x2345}, {16, 0xFFFF, 0xFFFF},
                 {24, 0xAA112233, 0x112233}, {32, 0xAA112233, 0xAA112233}};
    for (const Case &c : cases) {
        BitmapPtr b(ibitmap_create(4, 3, c.bpp));
        unsigned (*put)(IBITMAP *, int, int, unsigned) =
            c.bpp == 8 ? iput_pixel8 : c.bpp <= 16 ? iput_pixel16 : c.bpp == 24 ? iput_pixel24 : iput_pixel32;
        EXPECT_EQ(put(b.get(), 3, 2, c.value), c.value);
        EXPECT_EQ(iget_pixel(b.get(), 3, 2), c.stored) << c.bpp;
        EXPECT_EQ(iget_pixel(b.get(), 4, 2), 0u);
    }
    BitmapPtr b24(ibitmap_create(2, 1, 24));
    iput_pixel24(b24.get(), 1, 0, 0x332211);
    if (nz_host_little_endian()) {
        // The second pixel starts at byte 3, with its low byte first on a little-endian host.
        EXPECT_EQ(b24->line[0][3], 0x11);
        EXPECT_EQ(b24->line[0][5], 0x33);
    }
    BitmapPtr b12(ibitmap_create(2, 1, 12));
    // The depth of 12 can be created but iget_pixel has no reader for it, so it answers 0 although
    // the storage is not 0.
    b12->line[0][0] = 5;
    EXPECT_EQ(iget_pixel(b12.get(), 0, 0), 0u);
}

} // namespace

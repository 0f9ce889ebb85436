// Presenting bitmaps on the main window, read back from the window's DC.
#include "core/core.h"
#include "convert/pixel_formats.h"
#include "nz_test_util.h"
#include "window_fixture.h"

#include <cstring>
#include <random>

namespace {

// One window for the whole suite: closing a window is slow under Wine without a window manager.
class PresentTest : public ::testing::Test {
protected:
    // Fetched anew for each test, since DeviceContextCaching replaces the window and with it the
    // context.
    HDC dc = nullptr;
    // Returns void because ASSERT_EQ needs that. The client area is set to exactly 640 x 480, so
    // the tests can read pixels up to x 639.
    static void open_window()
    {
        ASSERT_EQ(iWinCreate(640, 480, "nzanth present", 0), 0);
        iWinSizeClient(640, 480);
        pump_all();
    }
    static void SetUpTestSuite() { open_window(); }
    static void TearDownTestSuite()
    {
        // Release comes first: iWinClose forgets the cached context without releasing it.
        iWinReleaseDC();
        iWinClose();
    }
    void SetUp() override
    {
        dc = static_cast<HDC>(iWinGetDC());
        ASSERT_NE(dc, nullptr);
    }
};

// Writes v as a raw pixel value in the bitmap's own depth, without converting it or checking x and
// y. Depths 15 and 16 share the two-byte case.
void put(IBITMAP *b, int x, int y, unsigned v)
{
    unsigned char *p = b->line[y] + x * nz_pixelbytes(b->bpp);
    switch (nz_pixelbytes(b->bpp)) {
    case 1: *p = static_cast<unsigned char>(v); break;
    case 2: { unsigned short s = static_cast<unsigned short>(v); std::memcpy(p, &s, 2); break; }
    case 3: iwrite24(p, v); break;
    default: std::memcpy(p, &v, 4); break;
    }
}

void fill(IBITMAP *b, unsigned v)
{
    for (int y = 0; y < b->h; ++y)
        for (int x = 0; x < b->w; ++x) put(b, x, y, v);
}

// A colour of its own for every pixel of a 320 x 200 frame.
unsigned pattern(int x, int y) { return static_cast<unsigned>((x * 797 + y * 40503) & 0xFFFFFF); }

// COLORREF keeps red in the low byte, so 0x123456 becomes 0x563412. Bits above the low 24 are
// dropped, which lets callers pass values with a filled top byte.
COLORREF colorref(unsigned rgb) { return RGB(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF); }

TEST_F(PresentTest, DoublesA32BitFrameRowZeroOnTop)
{
    BitmapPtr frame(ibitmap_create(320, 200, 32));
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) put(frame.get(), x, y, pattern(x, y) | 0xFF000000u);
    // The result is the bitmap's 200 rows, not the 400 rows drawn.
    EXPECT_EQ(idraw2dc(dc, 0, 0, 640, 400, frame.get(), 0, 0, 320, 200), 200);
    int wrong = 0;
    // GetPixel is called on a sparse grid only. For each sampled source pixel, d reads the top
    // left and bottom right of its 2 x 2 block. The last row sampled is 196, so the corner (319,
    // 199) gets a check of its own below.
    for (int y = 0; y < 200; y += 7)
        for (int x = 0; x < 320; x += 11)
            for (int d = 0; d < 2; ++d)
                if (GetPixel(dc, 2 * x + d, 2 * y + d) != colorref(pattern(x, y))) ++wrong;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(GetPixel(dc, 639, 399), colorref(pattern(319, 199)));
    EXPECT_EQ(GetPixel(dc, 0, 0), colorref(pattern(0, 0)));
}

TEST_F(PresentTest, FifteenAndSixteenBitChannels)
{
    // Each value has one channel full and the others empty, so it must come out as exactly 255 or
    // 0 and no rounding enters the comparison.
    struct Case { int bpp; unsigned value; COLORREF shown; };
    const Case cases[] = {
        {15, 0x001F, RGB(0, 0, 255)}, {15, 0x7C00, RGB(255, 0, 0)}, {15, 0x03E0, RGB(0, 255, 0)},
        {16, 0x001F, RGB(0, 0, 255)}, {16, 0xF800, RGB(255, 0, 0)}, {16, 0x07E0, RGB(0, 255, 0)},
    };
    int at = 0;
    for (const Case &c : cases) {
        BitmapPtr b(ibitmap_create(5, 3, c.bpp));
        fill(b.get(), c.value);
        // Each patch is 10 x 6 and the next starts 20 further right, so the cases can't cover one
        // another. The pixel read lies inside the patch.
        EXPECT_EQ(idraw2dc(dc, at, 10, 10, 6, b.get(), 0, 0, 5, 3), 3);
        EXPECT_EQ(GetPixel(dc, at + 4, 13), c.shown) << c.bpp << " bits, value " << c.value;
        at += 20;
    }
}

TEST_F(PresentTest, TwentyFourBitBytesAreBlueGreenRed)
{
    // Three pixels take 9 bytes, while DIB rows are multiples of four bytes. Reading (2, 1)
    // therefore also checks where the second row starts.
    BitmapPtr b(ibitmap_create(3, 2, 24));
    fill(b.get(), 0x123456);
    put(b.get(), 2, 1, 0xA0B0C0);
    EXPECT_EQ(idraw2dc(dc, 0, 0, 3, 2, b.get(), 0, 0, 3, 2), 2);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0x12, 0x34, 0x56));
    EXPECT_EQ(GetPixel(dc, 2, 1), RGB(0xA0, 0xB0, 0xC0));
}

TEST_F(PresentTest, EightBitUsesTheSharedPaletteAsItStands)
{
    IRGB saved[256];
    // The palette is shared by the whole process, so it is put back at the end. The checks in
    // between are EXPECTs, which let the test run on to that restore.
    std::memcpy(saved, ishared_palette, sizeof saved);
    BitmapPtr b(ibitmap_create(4, 4, 8));
    fill(b.get(), 5);
    put(b.get(), 3, 3, 200);
    ishared_palette[5] = IRGB{10, 20, 30, 0};
    ishared_palette[200] = IRGB{250, 128, 1, 0};
    EXPECT_EQ(idraw2dc(dc, 0, 0, 4, 4, b.get(), 0, 0, 4, 4), 4);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(10, 20, 30));
    EXPECT_EQ(GetPixel(dc, 3, 3), RGB(250, 128, 1));
    // Changed after a draw with the same bitmap: the next draw must show the new colour, so
    // colours kept from the first draw would fail here.
    ishared_palette[5] = IRGB{99, 0, 77, 0};
    idraw2dc(dc, 0, 0, 4, 4, b.get(), 0, 0, 4, 4);
    EXPECT_EQ(GetPixel(dc, 1, 1), RGB(99, 0, 77));
    std::memcpy(ishared_palette, saved, sizeof saved);
}

TEST_F(PresentTest, TwoSizesOfOneDepthEachUseTheirOwnShape)
{
    // Both bitmaps hold 64 pixels of 32 bits, so only width and height tell them apart. Drawing
    // the small one again at the end checks that the wide one's shape does not linger.
    BitmapPtr small(ibitmap_create(8, 8, 32)), wide(ibitmap_create(16, 4, 32));
    fill(small.get(), 0xFF0000);
    fill(wide.get(), 0x00FF00);
    put(wide.get(), 15, 3, 0x0000FF);
    EXPECT_EQ(idraw2dc(dc, 0, 0, 8, 8, small.get(), 0, 0, 8, 8), 8);
    EXPECT_EQ(idraw2dc(dc, 20, 0, 16, 4, wide.get(), 0, 0, 16, 4), 4);
    EXPECT_EQ(GetPixel(dc, 7, 7), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 20, 0), RGB(0, 255, 0));
    EXPECT_EQ(GetPixel(dc, 35, 3), RGB(0, 0, 255));
    EXPECT_EQ(idraw2dc(dc, 100, 0, 8, 8, small.get(), 0, 0, 8, 8), 8);
    EXPECT_EQ(GetPixel(dc, 107, 7), RGB(255, 0, 0));
}

TEST_F(PresentTest, SourceRectangleCountsRowsFromTheBottomAsWin32Does)
{
    // Even for a top-down DIB the source rectangle's y is measured from the bottom
    // row: (10, 5, 20, 10) of a 40 x 30 bitmap is rows 15..24 from the top.
    BitmapPtr b(ibitmap_create(40, 30, 32));
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) put(b.get(), x, y, pattern(x, y));
    // The top source row is 30 - 5 - 10 = 15, and both directions scale by 3.
    EXPECT_EQ(idraw2dc(dc, 50, 60, 60, 30, b.get(), 10, 5, 20, 10), 30);   // the DIB's height
    EXPECT_EQ(GetPixel(dc, 50, 60), colorref(pattern(10, 15)));
    EXPECT_EQ(GetPixel(dc, 109, 89), colorref(pattern(29, 24)));
    // 30 columns and 10 rows into the destination are 30 / 3 = 10 and 10 / 3 = 3 source pixels,
    // hence (10 + 10, 15 + 3).
    EXPECT_EQ(GetPixel(dc, 80, 70), colorref(pattern(20, 18)));
}

TEST_F(PresentTest, OppositeSignsMirror)
{
    BitmapPtr b(ibitmap_create(4, 1, 32));
    // The largest multiple is 0x4080C0, so no byte carries into the next and the four colours stay
    // distinct.
    for (int x = 0; x < 4; ++x) put(b.get(), x, 0, 0x102030u * static_cast<unsigned>(x + 1));
    // A negative width runs back from the origin pixel: x 10 shows source pixel 0.
    EXPECT_EQ(idraw2dc(dc, 10, 100, -4, 1, b.get(), 0, 0, 4, 1), 1);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(GetPixel(dc, 10 - x, 100), colorref(0x102030u * static_cast<unsigned>(x + 1))) << x;
}

TEST_F(PresentTest, RefusalsAndEmptyDestinations)
{
    BitmapPtr b(ibitmap_create(4, 4, 32)), odd(ibitmap_create(4, 4, 12));
    fill(b.get(), 0xFFFFFF);
    // A black patch under a white bitmap: if one of the calls below drew at its origin, the final
    // read would show it.
    RECT r = {0, 200, 8, 208};
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(idraw2dc(dc, 0, 200, 4, 4, nullptr, 0, 0, 4, 4), 0);
    EXPECT_EQ(idraw2dc(dc, 0, 200, 4, 4, odd.get(), 0, 0, 4, 4), 0);
    EXPECT_EQ(idraw2dc(nullptr, 0, 200, 4, 4, b.get(), 0, 0, 4, 4), 0);
    // An empty source is refused with 0, while the empty destination on the next line still
    // reports the bitmap's 4 rows.
    EXPECT_EQ(idraw2dc(dc, 0, 200, 4, 4, b.get(), 0, 0, 0, 4), 0);
    EXPECT_EQ(idraw2dc(dc, 0, 200, 0, 4, b.get(), 0, 0, 4, 4), 4);   // accepted, nothing to draw
    EXPECT_EQ(GetPixel(dc, 0, 200), RGB(0, 0, 0));
}

TEST_F(PresentTest, DeviceContextCaching)
{
    EXPECT_EQ(iWinGetDC(), dc);   // asked once, kept
    EXPECT_EQ(iWinReleaseDC(), 1);
    EXPECT_EQ(iWinReleaseDC(), 0);   // nothing cached
    HDC again = static_cast<HDC>(iWinGetDC());
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(iWinGetDC(), again);
    iWinClose();   // forgets the context without releasing it
    EXPECT_EQ(iWinReleaseDC(), 0);
    // The suite shares one window, and the SetUp of a later test needs it open. Both dc and again
    // belong to the closed window and must not be used from here on.
    open_window();
}

TEST_F(PresentTest, WholeFactorsRepeatEachPixelAsDrawnAtOneToOne)
{
    // Every depth at whole factors, inside the window and running past its
    // right edge, shows each pixel as the one-to-one draw does, repeated.
    struct Factor { int kx, ky, dx; };
    // Horizontal factor, vertical factor and destination x. The last one starts at 631 and is 18
    // wide, so only its first 9 columns lie inside the window.
    const Factor factors[] = {{2, 2, 0}, {3, 2, 40}, {1, 3, 100}, {2, 2, 640 - 9}};
    // A fixed seed, so a failure can be repeated.
    std::mt19937 rng(11);
    for (int bpp : {8, 15, 16, 24, 32}) {
        BitmapPtr b(ibitmap_create(9, 5, bpp));
        nz_fill_random(b.get(), rng);
        // The reference is read back from a one-to-one draw, so the test needs no pixel conversion
        // of its own. It sits at rows 420..424, clear of the scaled draws, which reach row 314 at
        // most.
        ASSERT_EQ(idraw2dc(dc, 300, 420, 9, 5, b.get(), 0, 0, 9, 5), 5);
        COLORREF one[5][9];
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 9; ++x) one[y][x] = GetPixel(dc, 300 + x, 420 + y);
        for (const Factor &f : factors) {
            EXPECT_EQ(idraw2dc(dc, f.dx, 300, 9 * f.kx, 5 * f.ky, b.get(), 0, 0, 9, 5), 5);
            int wrong = 0;
            // Integer division maps each drawn pixel back to its source: with a factor of 3,
            // columns 3..5 belong to source column 1. The loop stops at x 639 because GetPixel
            // gives no colour outside the window.
            for (int y = 0; y < 5 * f.ky; ++y)
                for (int x = 0; x < 9 * f.kx && f.dx + x < 640; ++x)
                    if (GetPixel(dc, f.dx + x, 300 + y) != one[y / f.ky][x / f.kx]) ++wrong;
            EXPECT_EQ(wrong, 0) << bpp << " bits, " << f.kx << " x " << f.ky << " at x " << f.dx;
        }
    }
}

} // namespace

// The cases where the paths differ from each other, and the refusals.
#include "convert_fixture.h"
#include "convert/convert.h"
#include "reference_model.h"

#include <vector>

namespace {

using Convert = int (*)(IBITMAP *, int, int, const IBITMAP *, int, int, int, int, const IRGB *, int);

// Pins down where iconvert_slow, iconvert_blit and iconvert_dither give different pixels for the
// same input, and what they return when there is nothing to convert. The Convert pointer type lets
// one table or loop drive the three routines; this adapter gives the dither that signature by
// fixing kernel 0 and supplying work memory. The key is not an argument but is read from the
// source's mask field, so it has to be set before the call. The later tests look at how dithering
// hands its error on, and at null bitmaps.
int NZ_CDECL dither_floyd(IBITMAP *dst, int dx, int dy, const IBITMAP *src, int sx, int sy, int w, int h,
                          const IRGB *pal, int flags)
{
    // The dither wants 48 bytes for each pixel of source width plus 6, whatever the width of the
    // rectangle; with less it converts nothing and returns the size needed.
    std::vector<unsigned char> work(48 * (src->w + 6));
    return iconvert_dither(dst, dx, dy, src, sx, sy, w, h, pal, flags, 0, work.data(), static_cast<int>(work.size()));
}

// One pixel `value` of depth `sbpp` converted into depth `dbpp`; the key is
// `mask`; the destination starts as `before`.
unsigned convert_one(Convert fn, int sbpp, unsigned value, int dbpp, int flags, unsigned mask = 0x5A5A5A5Au,
                     unsigned before = 0xC3C3C3C3u, const IRGB *pal = nullptr)
{
    Bitmap src(ibitmap_create(1, 1, sbpp)), dst(ibitmap_create(1, 1, dbpp));
    ref::put(src.get(), 0, 0, value);
    ref::put(dst.get(), 0, 0, before);
    src->mask = mask;
    // The return value is dropped here; a pixel skipped by the key shows up as `before` cut to the
    // depth, 0xC3C3 in 16 bits.
    fn(dst.get(), 0, 0, src.get(), 0, 0, 1, 1, pal, flags);
    return ref::get(dst.get(), 0, 0);
}

TEST(ConvertEdges, PathsDifferAsDefined)
{
    IRGB pal[256];
    // A ramp of pure reds. Entry 0x9C exchanged becomes blue 0x9C: its top two bits give 3-3-2
    // index 0x02 on the fast path, while the best fit among reds is black, entry 0.
    for (int n = 0; n < 256; ++n) pal[n] = {static_cast<unsigned char>(n), 0, 0, 0};
    struct Case {
        const char *what;
        Convert fn;
        int sbpp;
        unsigned value;
        int dbpp, flags;
        unsigned mask, want;
    };
    // White in 15 bits shows which path ran: the exact one gives 0xFF per channel, the tables lose
    // 2 in green, and the plain shift gives 31 * 8 = 0xF8. The keyed loop shifts as well, and a
    // mirrored iconvert_blit takes the exact result. A key is compared in the source's own width:
    // 0xFFFF1234 matches the 16-bit pixel 0x1234, but in 32 bits the top byte has to match too.
    const Case cases[] = {
        {"15-bit white, exact", iconvert_slow, 15, 0x7FFF, 24, 0, 0, 0xFFFFFF},
        {"15-bit white, tables", iconvert_blit, 15, 0x7FFF, 24, 0, 0, 0xFFFDFF},
        {"15-bit white, no table", iconvert_blit, 15, 0x7FFF, 24, ICONV_NOTABLE, 0, 0xF8F8F8},
        {"15-bit white, keyed loop", iconvert_blit, 15, 0x7FFF, 24, IBLIT_MASK, 0, 0xF8F8F8},
        {"15-bit white, mirrored", iconvert_blit, 15, 0x7FFF, 24, IBLIT_HFLIP, 0, 0xFFFFFF},
        {"16-bit white, tables", iconvert_blit, 16, 0xFFFF, 24, 0, 0, 0xFFFEFF},
        {"16-bit white, tables into 32", iconvert_blit, 16, 0xFFFF, 32, 0, 0, 0x00FFFEFF},
        {"15-bit bit 15 is no colour", iconvert_slow, 15, 0x8000, 24, 0, 0, 0},
        {"16-bit 0x0841 exact", iconvert_slow, 16, 0x0841, 24, 0, 0, 0x080808},
        {"3-3-2 red whatever the palette", iconvert_blit, 15, 0x7C00, 8, 0, 0, 0xE0},
        {"3-3-2 white", iconvert_blit, 15, 0x7FFF, 8, 0, 0, 0xFF},
        {"15 to 15 exchanged", iconvert_blit, 15, 0x7C00, 15, ICONV_SWAPRB, 0, 0x001F},
        {"15 to 15 exchanged drops bit 15", iconvert_blit, 15, 0xFC00, 15, ICONV_SWAPRB, 0, 0x001F},
        {"same depth copies bit 15", iconvert_blit, 15, 0xFC00, 15, 0, 0, 0xFC00},
        {"same depth keyed", iconvert_blit, 16, 0x1234, 16, IBLIT_MASK, 0xFFFF1234u, 0xC3C3},
        {"32 to 32 exchanged drops alpha", iconvert_slow, 32, 0xAA112233, 32, ICONV_SWAPRB, 0, 0x00332211},
        {"32 to 32 exchanged drops alpha, fast", iconvert_blit, 32, 0xAA112233, 32, ICONV_SWAPRB, 0, 0x00332211},
        {"24 to 32 alpha 0", iconvert_blit, 24, 0x112233, 32, 0, 0, 0x00112233},
        {"key compares the alpha byte", iconvert_slow, 32, 0xFF112233, 24, IBLIT_MASK, 0x00112233, 0x112233},
        {"key compares the alpha byte, fast", iconvert_blit, 32, 0xFF112233, 24, IBLIT_MASK, 0x00112233, 0x112233},
        {"keyed pixel kept", iconvert_blit, 32, 0xFF112233, 24, IBLIT_MASK, 0xFF112233, 0xC3C3C3},
        {"8 to 8 exchanged, fast: 3-3-2 of the colour", iconvert_blit, 8, 0x9C, 8, ICONV_SWAPRB, 0, 0x02},
        {"8 to 8 exchanged, exact: best fit", iconvert_slow, 8, 0x9C, 8, ICONV_SWAPRB, 0, 0x00},
        {"8 to 16 from the palette", iconvert_blit, 8, 0xF0, 16, 0, 0, 0xF000},
        {"dither into 24 is exact", dither_floyd, 15, 0x7FFF, 24, 0, 0, 0xFFFFFF},
        {"dither into 32 has alpha 0", dither_floyd, 32, 0xAA112233, 32, ICONV_SWAPRB, 0, 0x00332211},
    };
    for (const Case &c : cases)
        EXPECT_EQ(convert_one(c.fn, c.sbpp, c.value, c.dbpp, c.flags, c.mask, 0xC3C3C3C3u, pal), c.want) << c.what;
}

TEST(ConvertEdges, MirrorsOnTheExactPath)
{
    // A 3 x 2 source of 15-bit values 1..6 into 16 bits, read back as the blue field.
    Bitmap src(ibitmap_create(3, 2, 15));
    for (int i = 0; i < 6; ++i) ref::put(src.get(), i % 3, i / 3, static_cast<unsigned>(i + 1));
    auto blues = [&](Convert fn, int flags) {
        Bitmap dst(ibitmap_create(3, 2, 16));
        fn(dst.get(), 0, 0, src.get(), 0, 0, 3, 2, nullptr, flags);
        std::vector<int> out;
        // The low five bits of a 16-bit pixel are its blue field.
        for (int i = 0; i < 6; ++i) out.push_back(static_cast<int>(ref::get(dst.get(), i % 3, i / 3) & 31));
        return out;
    };
    // The expected blue takes the same route as the pixel, widened to eight bits and cut back to
    // five: 1 becomes 8 and then 1 again.
    auto e = [](int v) { return ref::expand5(v) >> 3; };
    // A horizontal flip reverses each row in place, so 1 2 3 reads 3 2 1; a vertical flip
    // exchanges the two rows and keeps their order.
    const std::vector<int> hflip = {e(3), e(2), e(1), e(6), e(5), e(4)};
    const std::vector<int> vflip = {e(4), e(5), e(6), e(1), e(2), e(3)};
    EXPECT_EQ(blues(iconvert_slow, IBLIT_HFLIP), hflip);
    EXPECT_EQ(blues(iconvert_blit, IBLIT_HFLIP), hflip);
    EXPECT_EQ(blues(iconvert_slow, IBLIT_VFLIP), vflip);
    EXPECT_EQ(blues(dither_floyd, IBLIT_VFLIP), vflip);
}

TEST(ConvertEdges, SameDepthIsACopyWhateverThePalette)
{
    std::mt19937 rng(3);
    const std::vector<IRGB> pal = random_palette(rng);
    for (Convert fn : {Convert(iconvert_slow), Convert(iconvert_blit), Convert(dither_floyd)}) {
        Bitmap src = make_random(9, 7, 8, rng), got = make_random(9, 7, 8, rng);
        src->mask = 0x100 | src->line[2][3];   // the copy keys by the low byte only
        Bitmap want = clone(got.get());
        // With equal depths and no exchange the palette must have no influence, so a plain
        // ibitmap_blit with the same key and flags gives the expected picture.
        fn(got.get(), 0, 0, src.get(), 0, 0, 9, 7, pal.data(), IBLIT_MASK | IBLIT_HFLIP);
        ibitmap_blit(want.get(), 0, 0, src.get(), 0, 0, 9, 7, src->mask, IBLIT_MASK | IBLIT_HFLIP);
        EXPECT_TRUE(same_pixels(got.get(), want.get()));
    }
    // Exchanged on 8 bits: each index through the palette and back by best fit.
    Bitmap src = make_random(16, 16, 8, rng), dst(ibitmap_create(16, 16, 8));
    iconvert_slow(dst.get(), 0, 0, src.get(), 0, 0, 16, 16, pal.data(), ICONV_SWAPRB);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const IRGB &e = pal[src->line[y][x]];
            // Blue is passed where the search takes red, and red where it takes blue, which is the
            // exchange.
            EXPECT_EQ(dst->line[y][x], ibestfit_color(pal.data(), e.b, e.g, e.r, 256));
        }
}

TEST(ConvertEdges, ResultsAndRefusals)
{
    Bitmap src(ibitmap_create(4, 4, 24)), dst(ibitmap_create(4, 4, 16)), odd(ibitmap_create(4, 4, 12));
    std::memset(dst->pixel, 0x77, dst->pitch * 4);
    // The reference for the comparison at the end of the test.
    const Bitmap before = clone(dst.get());
    std::vector<unsigned char> work(48 * 10);

    EXPECT_EQ(iconvert_slow(dst.get(), 0, 0, src.get(), 0, 0, 4, 0, nullptr, 0), 0);
    // Success returns the number of rows, here 3, not 0.
    EXPECT_EQ(iconvert_slow(dst.get(), 0, 0, src.get(), 0, 0, 4, 3, nullptr, 0), 3);
    EXPECT_EQ(iconvert_slow(dst.get(), 0, 0, src.get(), 0, 0, 4, 3, nullptr, IBLIT_CLIP), 3);
    EXPECT_EQ(iconvert_slow(dst.get(), 0, 0, src.get(), 2, 2, 2, 2, nullptr, IBLIT_CLIP), 2);
    // The successful calls above wrote pixels. Putting the old ones back lets the last check show
    // that none of the later calls writes anything.
    ibitmap_blit(dst.get(), 0, 0, before.get(), 0, 0, 4, 4, 0, 0);

    struct Refusal {
        int sx, w, dx, want;
    };
    // Width 0 gives -1, a start column beyond the 4-pixel source -2, and a rectangle wholly
    // outside the destination -3. With dx = -2 and width 2 the columns are -2 and -1, so nothing
    // remains.
    const Refusal refusals[] = {{1, 0, 0, -1}, {5, 2, 0, -2}, {0, 2, 4, -3}, {0, 2, -2, -3}};
    for (const Refusal &r : refusals) {
        // iconvert_blit reports these codes even without IBLIT_CLIP, while the dither returns 0
        // for the same rectangles.
        EXPECT_EQ(iconvert_blit(dst.get(), r.dx, 0, src.get(), r.sx, 0, r.w, 2, nullptr, 0), r.want);
        EXPECT_EQ(iconvert_slow(dst.get(), r.dx, 0, src.get(), r.sx, 0, r.w, 2, nullptr, IBLIT_CLIP), r.want);
        EXPECT_EQ(iconvert_dither(dst.get(), r.dx, 0, src.get(), r.sx, 0, r.w, 2, nullptr, IBLIT_CLIP, 0,
                                   work.data(), static_cast<int>(work.size())), 0);
    }
    // Depths that are no format: the clipped height, nothing written.
    EXPECT_EQ(iconvert_blit(dst.get(), 0, 0, odd.get(), 0, 1, 4, 9, nullptr, 0), 3);
    // The result 3 looks like success, so a caller can't learn from it that the depth was unknown.
    EXPECT_EQ(iconvert_blit(odd.get(), 0, 0, src.get(), 0, 0, 4, 3, nullptr, 0), 3);
    // Too little work memory: the size needed, by the source's width.
    Bitmap wide(ibitmap_create(30, 2, 24));
    EXPECT_EQ(iconvert_dither(dst.get(), 0, 0, src.get(), 0, 0, 4, 4, nullptr, 0, 0, nullptr, 0), 48 * 10);
    // One byte short is already refused. The rectangle is 4 wide, but the source's width of 30
    // counts: 48 * (30 + 6) = 1728.
    EXPECT_EQ(iconvert_dither(dst.get(), 0, 0, wide.get(), 0, 0, 4, 2, nullptr, 0, 0, work.data(), 48 * 36 - 1), 48 * 36);
    EXPECT_TRUE(same_pixels(dst.get(), before.get()));
}

TEST(Dither, KernelsSpreadTheErrorForward)
{
    // A grey picture; `slope` > 0 makes it a ramp.
    auto row = [](unsigned grey, int kernel, unsigned slope = 0, int w = 8) {
        Bitmap src(ibitmap_create(w, 3, 24)), dst(ibitmap_create(w, 3, 15));
        // The multiplication copies one level into three channels: grey 7 and slope 13 give 20 at
        // x = 1, stored as 0x141414.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < w; ++x) ref::put(src.get(), x, y, ((grey + slope * (x + 3 * y)) & 255) * 0x010101u);
        std::vector<unsigned char> work(48 * (w + 6));
        iconvert_dither(dst.get(), 0, 0, src.get(), 0, 0, w, 3, nullptr, 0, kernel, work.data(), static_cast<int>(work.size()));
        std::vector<unsigned> out;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < w; ++x) out.push_back(ref::get(dst.get(), x, y));
        return out;
    };
    // 128 is exactly level 16 of 32, so no error arises and the picture stays flat.
    EXPECT_EQ(row(128, 0), std::vector<unsigned>(24, 0x4210));
    const std::vector<unsigned> sevens = row(7, 0);
    // Level 7 becomes 0 and leaves 7 over; 7/16 of that, about 3, lifts the next pixel to 10,
    // which becomes level 1 and leaves 2. Too little of that moves on to reach 8, so the pattern
    // repeats. Just the first row is checked, since later rows also receive error from above.
    for (int x = 0; x < 8; ++x) EXPECT_EQ(sevens[x], x % 2 ? 0x0421u : 0u) << x;
    // 2, 7 and -1 are all the third kernel, which reaches two rows down.
    EXPECT_EQ(row(7, 2, 13), row(7, 7, 13));
    EXPECT_EQ(row(7, 2, 13), row(7, -1, 13));
    EXPECT_NE(row(7, 2, 13), row(7, 1, 13));
    EXPECT_NE(row(7, 1, 13), row(7, 0, 13));
}

TEST(Dither, KeyedPixelPassesItsWholeColourOn)
{
    Bitmap src(ibitmap_create(2, 1, 24)), dst(ibitmap_create(2, 1, 15));
    ref::put(src.get(), 0, 0, 0x808080);
    // Black, so whatever this pixel shows came from its neighbour.
    ref::put(src.get(), 1, 0, 0);
    ref::put(dst.get(), 0, 0, 0x1234);
    src->mask = 0x808080;
    std::vector<unsigned char> work(48 * 8);
    iconvert_dither(dst.get(), 0, 0, src.get(), 0, 0, 2, 1, nullptr, IBLIT_MASK, 0, work.data(), 48 * 8);
    EXPECT_EQ(ref::get(dst.get(), 0, 0), 0x1234u);
    // 56 / 8 is level 7 in each five-bit field, which makes 0x1CE7.
    EXPECT_EQ(ref::get(dst.get(), 1, 0), 0x1CE7u);   // 128 * 7 / 16 = 56 in each channel
}

TEST(ConvertEdgesDeathTest, NullBitmapsAreReported)
{
    // This style runs the test program afresh for each death check instead of going on in a forked
    // copy, which matters once threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Bitmap b(ibitmap_create(2, 2, 16));
    IBITMAP *none = nullptr;
    // The text is a pattern searched for in what the dying process prints to standard error, so
    // rewording the reported condition breaks these checks.
    EXPECT_DEATH(iconvert_slow(b.get(), 0, 0, none, 0, 0, 1, 1, nullptr, 0), "dst && src");
    EXPECT_DEATH(iconvert_blit(none, 0, 0, b.get(), 0, 0, 1, 1, nullptr, 0), "ibmcols");
    EXPECT_DEATH(iconvert_argb(b.get(), 0, 0, none, 0, 0, 1, 1, nullptr, 0), "dst && src");
    EXPECT_DEATH(iconvert_dither(none, 0, 0, b.get(), 0, 0, 1, 1, nullptr, 0, 0, nullptr, 0), "dst && src");
    EXPECT_DEATH(iblit_fill(none, 0, 0, 1, 1, 0, 255), "ibmcols");
}

} // namespace

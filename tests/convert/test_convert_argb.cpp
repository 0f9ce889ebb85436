// The alpha conversion: mode words, format codes, channel orders, keys.
#include "convert_fixture.h"
#include "convert/convert.h"
#include "reference_model.h"

#include <vector>

namespace {

// Checks iconvert_argb with single pixels whose results are worked out by hand, with destinations
// it must refuse, and with random calls compared against ref::argb. The pixel layout sits in each
// bitmap's mode word: option bits low, and from bit 16 up a format code such as 1555, where 0 lets
// the alpha conversion pick one. The picked code is written back into the mode of source and
// destination, so a bitmap used twice carries state from the first call. The calls pass a null
// palette, which makes 8-bit sources read ishared_palette.
unsigned mode_of(unsigned options, unsigned code = 0) { return options | code << 16; }

// One pixel through iconvert_argb; the destination starts as 0xC3... .
unsigned argb_one(int sbpp, unsigned smode, unsigned value, int dbpp, unsigned dmode, int flags = 0,
                  unsigned mask = 0x5A5A5A5A, int *rc = nullptr)
{
    Bitmap src(ibitmap_create(1, 1, sbpp)), dst(ibitmap_create(1, 1, dbpp));
    src->mode = smode;
    dst->mode = dmode;
    src->mask = mask;
    ref::put(src.get(), 0, 0, value);
    // A refused call leaves this value, cut to the destination's depth, so an untouched pixel can
    // be told from a written one.
    ref::put(dst.get(), 0, 0, 0xC3C3C3C3u);
    const int r = iconvert_argb(dst.get(), 0, 0, src.get(), 0, 0, 1, 1, nullptr, flags);
    if (rc) *rc = r;
    return ref::get(dst.get(), 0, 0);
}

TEST(ConvertArgb, EdgeCases)
{
    const unsigned A = IMODE_ALPHA, LOW = IMODE_ALPHALOW, SW = IMODE_SWAPRB;
    struct Case {
        const char *what;
        int sbpp;
        unsigned smode, value;
        int dbpp;
        unsigned dmode;
        int flags;
        unsigned mask, want;
    };
    // Widening leaves the low bits zero: five-bit 31 becomes 0xF8, nibble 8 becomes 0x80, and a
    // set alpha bit becomes 0x80, not 0xFF. Narrowing keeps the top bits, so alpha 128 gives 1 and
    // 127 gives 0. The destination's IMODE_SWAPRB decides the exchange: 0x11223344 narrows to
    // nibbles 1, 2, 3, 4 and is stored as 0x1432 when exchanged. A key pixel still gets its
    // colour, with alpha 0. The 8-bit cases need entry 3 of the shared palette to be black.
    const Case cases[] = {
        {"1555 opaque bit to 8888", 15, A, 0x8000, 32, A, 0, 0, 0x80000000u},
        {"1555 red to 8888", 15, A, 0x7C00, 32, A, 0, 0, 0x00F80000u},
        {"4444 to 8888", 16, A, 0xF800, 32, A, 0, 0, 0xF0800000u},
        {"8888 alpha 128 to 1555", 32, A, 0x80000000u, 15, A, 0, 0, 0x8000},
        {"8888 alpha 127 to 1555", 32, A, 0x7F000000u, 15, A, 0, 0, 0x0000},
        {"32-bit without alpha to 4444", 32, 0, 0x00FFFFFFu, 16, A, 0, 0, 0x0FFF},
        {"555 to 8888 opaque", 15, 0, 0x7C1F, 32, A, 0, 0, 0xFFF800F8u},
        {"555 to 8888 keyed, a key pixel", 15, 0, 0x7C1F, 32, A, 1, 0x7C1F, 0x00F800F8u},
        {"555 to 8888 keyed, another pixel", 15, 0, 0x7C1E, 32, A, 5, 0x7C1F, 0xFFF800F0u},
        {"24-bit to alpha-low 8888", 24, 0, 0x102030, 32, A | LOW, 0, 0, 0x102030FFu},
        {"24-bit to exchanged alpha-low 8888", 24, 0, 0x102030, 32, A | LOW | SW, 0, 0, 0x302010FFu},
        {"same orders copy channel for channel", 32, A | SW, 0x11223344u, 16, A | SW, 0, 0, 0x1234},
        {"the source order is not consulted", 32, A | SW, 0x11223344u, 16, A, 0, 0, 0x1234},
        {"exchange into an exchanged destination", 32, A, 0x11223344u, 16, A | SW, 0, 0, 0x1432},
        {"alpha-low bit ignored below 32 bits", 32, A, 0x11223344u, 16, A | LOW | SW, 0, 0, 0x1432},
        {"8-bit source, shared palette, opaque", 8, 0, 3, 32, A, 0, 0, 0xFF000000u},
        {"8-bit source into alpha-low 8888", 8, 0, 3, 32, A | LOW, 0, 0, 0x000000FFu},
        {"8888 to 8888, another order", 32, A, 0x11223344u, 32, A | LOW, 0, 0, 0x22334411u},
        {"1555 to 1555, exchanged", 15, A, 0x8001, 15, A | SW, 0, 0, 0x8400},
        {"preset code kept", 16, mode_of(A, 1555), 0xFFFF, 32, A, 0, 0, 0x80F8F8F8u},
    };
    for (const Case &c : cases) {
        int rc = -9;
        EXPECT_EQ(argb_one(c.sbpp, c.smode, c.value, c.dbpp, c.dmode, c.flags, c.mask, &rc), c.want) << c.what;
        EXPECT_EQ(rc, 0) << c.what;
    }
}

// A refusal has two halves: a nonzero return and a destination pixel that keeps its starting
// value.
TEST(ConvertArgb, RefusesDestinationsWithoutAlpha)
{
    struct Case {
        int sbpp;
        unsigned smode;
        int dbpp;
        unsigned dmode;
    };
    const Case cases[] = {
        {32, IMODE_ALPHA, 24, 0},
        {32, IMODE_ALPHA, 16, 0},
        {15, IMODE_ALPHA, 8, 0},
        {16, IMODE_ALPHA, 32, mode_of(0, 565)},            // a preset code that is no alpha format
        {16, mode_of(IMODE_ALPHA, 1234), 32, IMODE_ALPHA},  // a preset code that is no format
        {16, mode_of(IMODE_ALPHA, 8888), 32, IMODE_ALPHA},  // a code wider than the pixels
        {12, IMODE_ALPHA, 32, IMODE_ALPHA},
    };
    for (const Case &c : cases) {
        int rc = 0;
        // The start pattern cut to whole bytes of the depth: 24 bits shift by 8 to 0xC3C3C3, 8
        // bits shift by 24 to 0xC3.
        const unsigned untouched = 0xC3C3C3C3u >> (32 - 8 * ((c.dbpp + 7) / 8));
        EXPECT_EQ(argb_one(c.sbpp, c.smode, 0x12345678u, c.dbpp, c.dmode, 0, 0, &rc), untouched) << c.sbpp << " to " << c.dbpp;
        EXPECT_NE(rc, 0) << c.sbpp << " to " << c.dbpp;
    }
}

TEST(ConvertArgb, FillsInFormatCodes)
{
    Bitmap s16(ibitmap_create(2, 2, 16)), d32(ibitmap_create(2, 2, 32)), s24(ibitmap_create(2, 2, 24));
    d32->mode = IMODE_ALPHA;
    iconvert_argb(d32.get(), 0, 0, s16.get(), 0, 0, 2, 2, nullptr, 0);
    EXPECT_EQ(s16->mode, mode_of(0, 565));
    EXPECT_EQ(d32->mode, mode_of(IMODE_ALPHA, 8888));
    // Assigning the whole word also clears the 565 code left by the first call. A code still in
    // place would be kept, and 4444 would not be picked.
    s16->mode = IMODE_ALPHA | IMODE_SWAPRB;
    s24->mode = IMODE_ALPHA | IMODE_ALPHALOW;
    iconvert_argb(s16.get(), 0, 0, s24.get(), 0, 0, 2, 2, nullptr, 0);
    EXPECT_EQ(s16->mode, mode_of(IMODE_ALPHA | IMODE_SWAPRB, 4444));
    EXPECT_EQ(s24->mode, mode_of(IMODE_ALPHALOW, 888));   // 24 bits hold no alpha
}

TEST(ConvertArgb, WithoutAlphaItIsTheFastConversion)
{
    std::mt19937 rng(11);
    // Any nonzero flags value turns keying on, whichever bits it has; 1 and 6 share no bit.
    for (int flags : {0, 1, 6}) {
        Bitmap src = make_random(9, 9, 16, rng), a = make_random(9, 9, 32, rng);
        // Without alpha the source's order does count: it acts as ICONV_SWAPRB in the call to
        // iconvert_blit below.
        src->mode = IMODE_SWAPRB;
        // A key taken from the picture makes at least one pixel match.
        src->mask = ref::get(src.get(), 4, 4);
        // Cloned before the conversion, so that pixels skipped by the key hold the same old
        // contents in both.
        Bitmap b = clone(a.get());
        EXPECT_EQ(iconvert_argb(a.get(), 0, 0, src.get(), 0, 0, 9, 9, nullptr, flags), 0);
        iconvert_blit(b.get(), 0, 0, src.get(), 0, 0, 9, 9, nullptr, ICONV_SWAPRB | (flags ? IBLIT_MASK : 0));
        EXPECT_TRUE(same_pixels(a.get(), b.get())) << flags;
        EXPECT_EQ(src->mode, static_cast<unsigned>(IMODE_SWAPRB));   // no code written on this path
    }
}

TEST(ConvertArgb, RandomModesAgainstTheModel)
{
    std::mt19937 rng(99);
    const int depths[] = {8, 15, 16, 24, 32};
    // Repeating 0 makes a third of the draws leave the choice to the conversion; 777 is no format,
    // and other codes often clash with the depth drawn.
    const unsigned codes[] = {0, 0, 0, 0, 332, 555, 565, 888, 1555, 4444, 8888, 777};
    IRGB saved[256];
    // Kept for writing back after the loop, since EdgeCases counts on the usual entry 3.
    std::copy(ishared_palette, ishared_palette + 256, saved);
    const std::vector<IRGB> pal = random_palette(rng);
    std::copy(pal.begin(), pal.end(), ishared_palette);
    for (int n = 0; n < 6000; ++n) {
        Bitmap src = make_random(1 + rng() % 20, 1 + rng() % 20, depths[rng() % 5], rng);
        Bitmap dst = make_random(1 + rng() % 20, 1 + rng() % 20, depths[rng() % 5], rng);
        src->mode = mode_of(rng() % 16, codes[rng() % 12]);
        dst->mode = mode_of(rng() % 16, codes[rng() % 12]);
        // Half the keys are the source's first pixel, because a random 32-bit key would seldom
        // match.
        src->mask = rng() % 2 ? ref::get(src.get(), 0, 0) : rng();
        const int flags = rng() % 3 == 0 ? 0 : static_cast<int>(rng() % 64);
        // Offsets run from -4 to 19 and sizes from 0 to 23 on bitmaps of 1 to 20 pixels a side, so
        // rectangles may be empty, overhang or miss the bitmap.
        const int sx = static_cast<int>(rng() % 24) - 4, sy = static_cast<int>(rng() % 24) - 4;
        const int dx = static_cast<int>(rng() % 24) - 4, dy = static_cast<int>(rng() % 24) - 4;
        const int w = static_cast<int>(rng() % 24), h = static_cast<int>(rng() % 24);
        // The source is cloned too, because the call may change its mode word as well.
        Bitmap want = clone(dst.get()), want_src = clone(src.get());
        // Saved for the failure message, which is built after the call may have filled in codes.
        const unsigned smode = src->mode, dmode = dst->mode;
        const int rc = iconvert_argb(dst.get(), dx, dy, src.get(), sx, sy, w, h, nullptr, flags);
        const int wrc = ref::argb(want.get(), dx, dy, want_src.get(), sx, sy, w, h, ishared_palette, flags);
        const auto info = ::testing::Message() << src->bpp << "/" << smode << " to " << dst->bpp << "/" << dmode
                                               << " flags " << flags;
        ASSERT_EQ(rc, wrc) << info;
        ASSERT_EQ(src->mode, want_src->mode) << info;
        ASSERT_EQ(dst->mode, want->mode) << info;
        ASSERT_TRUE(same_pixels(dst.get(), want.get())) << info;
    }
    std::copy(saved, saved + 256, ishared_palette);
}

} // namespace

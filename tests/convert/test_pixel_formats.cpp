// Pixel layouts, expansion tables, best fit, default palette, pixel decoding.
#include "convert/pixel_formats.h"
#include "reference_model.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Checks the tables and small functions that turn pixel values into colours and colours into
// palette indexes. Fixed cases pin down rounding, byte order, tie breaking and out-of-range input,
// while loops compare the best fit, the default palette and the pixel decoder with the reference
// model. Some tests touch state shared by the whole process: the byte-order test calls its init
// function before reading the shifts, and the default-palette test rewrites the shared palette.
TEST(PixelFormats, ExpansionTablesRoundDown)
{
    for (int x = 0; x < 32; ++x) EXPECT_EQ(iexpand5[x], static_cast<unsigned>(x * 255 / 31)) << x;
    for (int x = 0; x < 64; ++x) EXPECT_EQ(iexpand6[x], static_cast<unsigned>(x * 255 / 63)) << x;
    // 3 * 255 / 31 is 24.67, so rounding to nearest would give 25 and fail here.
    EXPECT_EQ(iexpand5[3], 24u);
    EXPECT_EQ(iexpand6[21], 85u);
}

TEST(PixelFormats, FormatIndexNamesTheFiveDepths)
{
    // The table is indexed by the depth itself, so it needs 33 entries, with 0 for each depth that
    // has no format.
    for (int bpp = 0; bpp <= 32; ++bpp) {
        const int want = bpp == 8 ? 1 : bpp == 15 ? 2 : bpp == 16 ? 3 : bpp == 24 ? 4 : bpp == 32 ? 5 : 0;
        EXPECT_EQ(iformat_index[bpp], want) << bpp;
    }
}

TEST(PixelFormats, ByteOrderOfTwentyFourBitPixels)
{
    ibyteorder_init();
    EXPECT_EQ(ibyteshift[0], 0);
    EXPECT_EQ(ibyteshift[1], 8);
    EXPECT_EQ(ibyteshift[2], 16);
    unsigned char p[3];
    // The value is 0x112233, and its low byte, blue 51, must be stored first.
    iwrite24(p, 17u << 16 | 34u << 8 | 51u);
    EXPECT_EQ(p[0], 51);
    EXPECT_EQ(p[1], 34);
    EXPECT_EQ(p[2], 17);
    EXPECT_EQ(iread24(p), 0x112233u);
}

TEST(BestFit, EdgeCases)
{
    std::vector<IRGB> pal(256, IRGB{0, 0, 0, 0});
    pal[5] = {10, 20, 30, 0};
    pal[9] = {10, 20, 30, 0};
    pal[3] = {255, 1, 1, 0};
    // Entries 5 and 9 hold the same colour, and the lower index wins.
    EXPECT_EQ(ibestfit_color(pal.data(), 10, 20, 30, 256), 5);
    EXPECT_EQ(ibestfit_color(pal.data(), 10, 20, 30, 0), 0);
    EXPECT_EQ(ibestfit_color(pal.data(), 10, 20, 30, -4), 0);
    EXPECT_EQ(ibestfit_color(pal.data(), 0x1FF, 1, 1, 256), 3);
    // A count of 3 searches entries 0 to 2 only, which leaves out the match at 3. All three are
    // black, so the tie goes to 0.
    EXPECT_EQ(ibestfit_color(pal.data(), 0x1FF, 1, 1, 3), 0);

    IRGB def[256];
    idefault_palette(def);
    // Index 255 would be white in a plain 3-3-2 layout but is black here, so the nearest to white
    // is 254: 255, 255, 170.
    EXPECT_EQ(ibestfit_color(def, 255, 255, 255, 256), 254);
    // Index 227 (7, 0, 3 in 3-3-2) is magenta as well; entry 0 wins the tie.
    EXPECT_EQ(ibestfit_color(def, 255, 0, 255, 256), 0);
    EXPECT_EQ(ibestfit_color(def, 0, 0, 0, 256), 255);   // entry 0 is magenta: black is the last entry
}

TEST(BestFit, MatchesTheWeightedMetricOnRandomPalettes)
{
    std::mt19937 rng(7);
    for (int trial = 0; trial < 40; ++trial) {
        std::vector<IRGB> pal(256);
        // Few distinct values, so that ties between entries are common.
        for (IRGB &e : pal) e = {static_cast<unsigned char>(rng() % 4 * 85), static_cast<unsigned char>(rng() % 4 * 85),
                                 static_cast<unsigned char>(rng() % 4 * 85), 0};
        const int count = 1 + static_cast<int>(rng() % 256);
        for (int k = 0; k < 200; ++k) {
            // Red runs up to 511, so values beyond a byte must also get the model's answer.
            const ref::Rgb c{static_cast<int>(rng() % 512), static_cast<int>(rng() % 256), static_cast<int>(rng() % 256)};
            ASSERT_EQ(ibestfit_color(pal.data(), c.r, c.g, c.b, count), ref::bestfit(pal.data(), c, count))
                << c.r << "," << c.g << "," << c.b << " count " << count;
        }
    }
}

TEST(DefaultPalette, ThreeThreeTwoWithMagentaAndBlackEnds)
{
    IRGB pal[256], want[256];
    // Marks each reserved byte with its own value, to prove below that building the palette
    // changes only the colours.
    for (int n = 0; n < 256; ++n) pal[n].reserved = want[n].reserved = static_cast<unsigned char>(n ^ 0x5A);
    EXPECT_EQ(idefault_palette(pal), 0);
    ref::default_palette(want);
    for (int n = 0; n < 256; ++n) {
        EXPECT_EQ(pal[n].r, want[n].r) << n;
        EXPECT_EQ(pal[n].g, want[n].g) << n;
        EXPECT_EQ(pal[n].b, want[n].b) << n;
        EXPECT_EQ(pal[n].reserved, n ^ 0x5A) << n;
    }
    EXPECT_EQ(pal[0].r, 255); EXPECT_EQ(pal[0].g, 0); EXPECT_EQ(pal[0].b, 255);
    EXPECT_EQ(pal[255].r, 0); EXPECT_EQ(pal[255].b, 0);
    // 0x6D splits into red 3, green 3, blue 1: 3 * 255 / 7 = 109 and 1 * 255 / 3 = 85.
    EXPECT_EQ(pal[0x6D].r, 109); EXPECT_EQ(pal[0x6D].g, 109); EXPECT_EQ(pal[0x6D].b, 85);

    const IRGB saved = ishared_palette[7];
    // A null pointer selects the shared palette. Entry 7 is red 0, green 1, blue 3, hence green
    // 255 / 7 = 36 and blue 255.
    idefault_palette(nullptr);
    EXPECT_EQ(ishared_palette[7].b, 255);
    EXPECT_EQ(ishared_palette[7].g, 36);
    // The shared palette keeps these black colours after the test, whatever it held before.
    for (IRGB &e : ishared_palette) e = IRGB{0, 0, 0, e.reserved};
    ishared_palette[7].reserved = saved.reserved;
}

TEST(PixelToArgb, DecodesEveryDepth)
{
    struct Case {
        unsigned value;
        int bpp, swap;
        unsigned want;
    };
    // Exchange swaps red and blue but leaves alpha in place. Unused top bits are ignored at 15 and
    // 24 bits, while 32-bit alpha is kept even when 0. Depths without a format decode to 0.
    const Case cases[] = {
        {0x7FFF, 15, 0, 0xFFFFFFFFu},
        {0x8000, 15, 0, 0xFF000000u},
        {0x0841, 16, 0, 0xFF080808u},
        {0x7C00, 15, 0, 0xFFFF0000u},
        {0x7C00, 15, 1, 0xFF0000FFu},
        {0xF800, 16, 1, 0xFF0000FFu},
        {0x00112233, 24, 0, 0xFF112233u},
        {0xAB112233, 24, 1, 0xFF332211u},
        {0x00FF8040, 32, 1, 0x004080FFu},
        {0x80FF8040, 32, 0, 0x80FF8040u},
        {0x1234, 12, 0, 0u},
        {0x1234, 0, 1, 0u},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ipixel_to_argb(c.value, c.bpp, c.swap, nullptr), c.want) << std::hex << c.value << " bpp " << std::dec << c.bpp;

    IRGB pal[256] = {};
    pal[0] = {1, 2, 3, 0};
    pal[9] = {200, 100, 50, 0};
    EXPECT_EQ(ipixel_to_argb(0, 8, 0, pal), 0x00010203u);
    EXPECT_EQ(ipixel_to_argb(9, 8, 1, pal), 0xFFC86432u);

    // Covers each 16-bit value, so at 15 bits every colour is seen with the top bit both clear and
    // set.
    for (unsigned v = 0; v < 65536; ++v)
        for (int bpp : {15, 16}) {
            const ref::Rgb c = ref::decode_exact(bpp, v, nullptr);
            const unsigned want = 0xFF000000u | static_cast<unsigned>(c.r) << 16 | c.g << 8 | c.b;
            ASSERT_EQ(ipixel_to_argb(v, bpp, 0, nullptr), want) << v << " bpp " << bpp;
        }
}

} // namespace

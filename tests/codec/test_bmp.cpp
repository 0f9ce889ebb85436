// BMP reading (files made by ImageMagick or built from the format, checked
// against ImageMagick's decoding) and writing.
#include "codec/codec.h"
#include "picture_test_util.h"

#include "core/core.h"
#include "convert/pixel_formats.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(BmpRead, FixturesMatchImageMagick)
{
    const FixtureCase cases[] = {
        {"bmp_1bit", 8, false}, {"bmp_4bit", 8, false}, {"bmp_8bit", 8, false}, {"bmp_rle8", 8, false},
        {"bmp_rle4", 8, false}, {"bmp_24bit", 24, false}, {"bmp_32bit", 32, true}, {"bmp_core4", 8, false},
        {"bmp_core24", 24, false}, {"bmp_bf555", 15, false}, {"bmp_bf565", 16, false}, {"bmp_bf32", 32, false},
        {"bmp_rgb16", 16, false},
        // Headers of 16, 52, 56, 64, 108 and 124 bytes; bit fields of other layouts
        // (32 bits with alpha); a table before the data offset; 2-bit rows; top-down rows.
        {"bmp_os2_16", 24, false}, {"bmp_os2_64", 8, false}, {"bmp_bf888_bgr", 32, false},
        {"bmp_bf4444", 32, true, 4, 4}, {"bmp_bf1555", 32, true, 5, 1}, {"bmp_bf1010102", 32, true, 10, 2},
        {"bmp_v5_24", 24, false}, {"bmp_v5_32a", 32, true}, {"bmp_top_down", 24, false},
        {"bmp_bf565_gap", 16, false}, {"bmp_2bit", 8, false},
    };
    for (const FixtureCase &c : cases) {
        IRGB pal[256] = {};
        nz_check_fixture(c, ".bmp", pal);
        if (c.bpp != 8) {
            IRGB def[256] = {};
            idefault_palette(def);
            EXPECT_EQ(std::memcmp(pal, def, sizeof pal), 0) << c.name << ": true colour hands back the default palette";
        }
    }
}

TEST(BmpRead, BitFieldAlphaIsZero)
{
    const Bytes file = nz_read_file(nz_fixture("bmp_bf32.bmp"));
    ASSERT_FALSE(file.empty());
    BitmapPtr bmp(nz_load(file, nullptr));
    ASSERT_NE(bmp.get(), nullptr);
    for (int y = 0; y < bmp->h; ++y)
        for (int x = 0; x < bmp->w; ++x) ASSERT_EQ(iget_pixel32(bmp.get(), x, y) >> 24, 0u);
}

// A BMP with a 40-byte header: the palette bytes and pixels follow directly.
Bytes bmp40(int w, int h, int bitcount, int compression, unsigned offset, const Bytes &rest)
{
    Bytes b = {'B', 'M'};
    nz_put32(b, 0);
    nz_put32(b, 0);
    nz_put32(b, offset);
    nz_put32(b, 40);
    nz_put32(b, static_cast<unsigned>(w));
    nz_put32(b, static_cast<unsigned>(h));
    nz_put16(b, 1);
    nz_put16(b, bitcount);
    nz_put32(b, static_cast<unsigned>(compression));
    for (int i = 0; i < 5; ++i) nz_put32(b, 0);
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

Bytes masks(unsigned r, unsigned g, unsigned b)
{
    Bytes m;
    nz_put32(m, r);
    nz_put32(m, g);
    nz_put32(m, b);
    return m;
}

TEST(BmpRead, RefusedHeaders)
{
    Bytes not_bm = bmp40(1, 1, 24, 0, 54, Bytes(4, 0));
    not_bm[1] = 'X';
    Bytes odd_size = bmp40(1, 1, 24, 0, 54, Bytes(4, 0));
    odd_size[14] = 20;   // no information header has 20 bytes
    Bytes os2_huffman = bmp40(1, 1, 1, 3, 78, Bytes(28, 0));
    os2_huffman[14] = 64;   // compression 3 of an OS/2 header is not bit fields
    Bytes m = masks(0x1F, 0x3E0, 0x7C00);
    m.resize(m.size() + 4);
    const Bytes cases[] = {
        not_bm, odd_size, os2_huffman,
        bmp40(1, 1, 24, 3, 66, m),                      // masks no 5-5-5 or 8-8-8 reading knows, in 24-bit words
        bmp40(1, 1, 8, 4, 54, Bytes(4, 0)), bmp40(1, 1, 8, 5, 54, Bytes(4, 0)),
        bmp40(2, -2, 8, 1, 54, Bytes(16, 0)),           // run-length rows cannot be top-down
        bmp40(0, 1, 24, 0, 54, Bytes(4, 0)), bmp40(1, 0, 24, 0, 54, Bytes(4, 0)),
        bmp40(1, 1, 64, 0, 54, Bytes(8, 0)), bmp40(1, 1, 30000, 0, 54, Bytes(8, 0)),   // no row reader
        bmp40(1, 1, 3, 0, 54, Bytes(4, 0)), {'B'},
    };
    for (const Bytes &c : cases) {
        IRGB pal[256];
        std::memset(pal, 0x5A, sizeof pal);
        EXPECT_EQ(nz_load(c, pal), nullptr) << c.size();
        EXPECT_EQ(pal[0].r, 0x5A) << "refused before the palette is read";
    }
}

// A BMP whose information header of `size` bytes carries the four masks at bytes 40-55.
Bytes bmp_with_masks(int size, int w, int h, int bitcount, int compression, const Bytes &masks4, const Bytes &rest)
{
    Bytes b = bmp40(w, h, bitcount, compression, static_cast<unsigned>(14 + size), {});
    b[14] = static_cast<unsigned char>(size);
    b.insert(b.end(), masks4.begin(), masks4.end());
    b.resize(14 + size, 0);
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

TEST(BmpRead, BitFieldsOfAnyLayoutScaleEachChannelExactly)
{
    Bytes m4444 = masks(0x0F00, 0x00F0, 0x000F);
    nz_put32(m4444, 0xF000);
    Bytes m1010102 = masks(0x3FF00000, 0x000FFC00, 0x000003FF);
    nz_put32(m1010102, 0xC0000000);
    Bytes m1555 = masks(0x7C00, 0x03E0, 0x001F);
    nz_put32(m1555, 0x8000);
    Bytes bgr = masks(0xFF, 0xFF00, 0xFF0000);
    nz_put32(bgr, 0);
    struct Case {
        const char *what;
        Bytes file;
        unsigned want;
    } cases[] = {
        // 4-4-4-4 in a 56-byte header: each step is 17.
        {"4444", bmp_with_masks(56, 1, 1, 16, 3, m4444, {0x1C, 0x8F, 0, 0}), 0x88FF11CCu},
        // 10-10-10-2 in a V4 header: 512 of 1023 rounds to 128, alpha 1 of 3 is 85.
        {"1010102", bmp_with_masks(108, 1, 1, 32, 3, m1010102, {0x00, 0x02, 0x08, 0x60}), 0x55808080u},
        // Compression 6: the four masks follow a 40-byte header.
        {"1555", [&] {
             Bytes f = bmp40(1, 1, 16, 6, 70, m1555);
             f.insert(f.end(), {0x1F, 0x80, 0, 0});
             return f;
         }(), 0xFF0000FFu},
        // 8-8-8 in another order, no alpha mask: alpha 255.
        {"bgr", bmp_with_masks(124, 1, 1, 32, 3, bgr, {0x11, 0x22, 0x33, 0x44}), 0xFF112233u},
    };
    for (const Case &c : cases) {
        IRGB pal[256];
        BitmapPtr b(nz_load(c.file, pal));
        ASSERT_NE(b.get(), nullptr) << c.what;
        EXPECT_EQ(b->bpp, 32) << c.what;
        EXPECT_EQ(iget_pixel32(b.get(), 0, 0), c.want) << c.what;
    }
    // 5-6-5 and 5-5-5 keep their depths and words in a V5 header too.
    Bytes m565 = masks(0xF800, 0x07E0, 0x001F);
    nz_put32(m565, 0);
    BitmapPtr w(nz_load(bmp_with_masks(124, 1, 1, 16, 3, m565, {0x34, 0x12, 0, 0}), nullptr));
    ASSERT_NE(w.get(), nullptr);
    EXPECT_EQ(w->bpp, 16);
    EXPECT_EQ(iget_pixel16(w.get(), 0, 0), 0x1234u);
}

TEST(BmpRead, PixelsStartAtTheDataOffset)
{
    // Two palette entries, then three bytes before the data offset.
    IRGB pal[256];
    BitmapPtr a(nz_load(bmp40(1, 1, 8, 0, 54 + 8 + 3, {1, 2, 3, 0, 4, 5, 6, 0, 0xEE, 0xEE, 0xEE, 1, 0, 0, 0}), pal));
    ASSERT_NE(a.get(), nullptr);
    EXPECT_EQ(a->line[0][0], 1);
    EXPECT_EQ(pal[1].b, 4);
    // Bit fields followed by a gap; a top-down picture keeps its file order.
    Bytes gap = masks(0xF800, 0x07E0, 0x001F);
    gap.insert(gap.end(), 10, 0xEE);
    gap.insert(gap.end(), {0x01, 0x00, 0, 0, 0x02, 0x00, 0, 0});
    BitmapPtr b(nz_load(bmp40(1, -2, 16, 3, 54 + 12 + 10, gap), pal));
    ASSERT_NE(b.get(), nullptr);
    EXPECT_EQ(iget_pixel16(b.get(), 0, 0), 1u);
    EXPECT_EQ(iget_pixel16(b.get(), 0, 1), 2u);
    // 2-bit rows: high pair first, padded to 4 bytes.
    BitmapPtr c(nz_load(bmp40(5, 1, 2, 0, 54, {0x1B, 0xC0, 0, 0}), pal));
    ASSERT_NE(c.get(), nullptr);
    EXPECT_EQ(nz_pixels(c.get()), (Bytes{0, 1, 2, 3, 3}));
}

TEST(BmpRead, PaletteOffsetsAndPadding)
{
    // 3 pixels wide: each row takes 4 bytes; offset 54 reads no palette.
    IRGB pal[256];
    std::memset(pal, 0x5A, sizeof pal);
    BitmapPtr a(nz_load(bmp40(3, 2, 8, 0, 54, {1, 2, 3, 0xEE, 4, 5, 6, 0xEE}), pal));
    ASSERT_NE(a.get(), nullptr);
    EXPECT_EQ(nz_pixels(a.get()), (Bytes{4, 5, 6, 1, 2, 3}));
    EXPECT_EQ(pal[0].r, 0x5A);

    // An offset below the headers reads no entries; one past 256 entries reads 256 and skips the rest.
    BitmapPtr b(nz_load(bmp40(1, 1, 8, 0, 20, {7, 0, 0, 0}), pal));
    ASSERT_NE(b.get(), nullptr);
    EXPECT_EQ(b->line[0][0], 7);
    Bytes big;
    for (int i = 0; i < 300; ++i) big.insert(big.end(), {static_cast<unsigned char>(i), 1, 2, 0});
    big.insert(big.end(), {9, 0, 0, 0});
    BitmapPtr c(nz_load(bmp40(1, 1, 8, 0, 54 + 300 * 4, big), pal));
    ASSERT_NE(c.get(), nullptr);
    EXPECT_EQ(c->line[0][0], 9);
    EXPECT_EQ(pal[255].b, 255);
    EXPECT_EQ(pal[255].r, 2);
    // An offset promising billions of entries stops at the end of the stream.
    BitmapPtr d(nz_load(bmp40(1, 1, 8, 0, 0xFFFFFFF0u, {1, 2, 3, 0}), pal));
    ASSERT_NE(d.get(), nullptr);
    EXPECT_EQ(d->line[0][0], 0xFF);

    // The 12-byte header: offset 74 means 16 three-byte entries.
    Bytes core = {'B', 'M'};
    nz_put32(core, 0);
    nz_put32(core, 0);
    nz_put32(core, 74);
    nz_put32(core, 12);
    nz_put16(core, 2);
    nz_put16(core, 1);
    nz_put16(core, 1);
    nz_put16(core, 4);
    for (int i = 0; i < 16; ++i) core.insert(core.end(), {static_cast<unsigned char>(i), 0, 0x40});
    core.insert(core.end(), {0x3F, 0, 0, 0});
    BitmapPtr e(nz_load(core, pal));
    ASSERT_NE(e.get(), nullptr);
    EXPECT_EQ(nz_pixels(e.get()), (Bytes{3, 15}));
    EXPECT_EQ(pal[15].b, 15);
    EXPECT_EQ(pal[15].r, 0x40);
}

TEST(BmpRead, RunLengthCodes)
{
    IRGB pal[256];
    // A run of three, end of line, end of picture, on 4 x 2: only the bottom row is reached.
    BitmapPtr a(nz_load(bmp40(4, 2, 8, 1, 54, {3, 5, 0, 0, 0, 1}), pal));
    ASSERT_NE(a.get(), nullptr);
    EXPECT_EQ(nz_pixels(a.get()), (Bytes{0, 0, 0, 0, 5, 5, 5, 0}));
    // An absolute run of three (padded), a delta of none right and one up; RLE4 nibbles.
    BitmapPtr b(nz_load(bmp40(4, 2, 8, 1, 54, {0, 3, 1, 2, 3, 0, 0, 2, 0, 1, 1, 9, 0, 1}), pal));
    ASSERT_NE(b.get(), nullptr);
    EXPECT_EQ(nz_pixels(b.get()), (Bytes{0, 0, 0, 9, 1, 2, 3, 0}));
    BitmapPtr c(nz_load(bmp40(5, 1, 4, 2, 54, {2, 0x12, 0, 3, 0x34, 0x50, 0, 1}), pal));
    ASSERT_NE(c.get(), nullptr);
    EXPECT_EQ(nz_pixels(c.get()), (Bytes{1, 2, 3, 4, 5}));
    // Runs past the right edge and rows above the top are dropped.
    BitmapPtr d(nz_load(bmp40(2, 1, 8, 1, 54, {200, 7, 0, 2, 0, 200, 1, 8}), pal));
    ASSERT_NE(d.get(), nullptr);
    EXPECT_EQ(nz_pixels(d.get()), (Bytes{7, 7}));
}

TEST(BmpRead, TruncatedPixelsReadAsAllOnes)
{
    struct Case {
        int bitcount, compression;
        Bytes rest;
        Bytes want;
    } cases[] = {
        {24, 0, {1, 2, 3, 0, 4}, {1, 2, 3, 4, 0xFF, 0xFF}},
        {8, 0, {5}, {5, 0xFF}},
        {1, 0, {0x80, 0}, {1, 1}},   // a 32-bit group cut short reads as all ones
        {16, 3, masks(0xF800, 0x7E0, 0x1F), {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case &c : cases) {
        const int w = c.bitcount == 24 || c.bitcount == 16 ? 1 : 2;
        const int h = c.bitcount == 24 || c.bitcount == 16 ? 2 : 1;
        IRGB pal[256];
        BitmapPtr b(nz_load(bmp40(w, h, c.bitcount, c.compression, 54, c.rest), pal));
        ASSERT_NE(b.get(), nullptr) << c.bitcount;
        Bytes got = nz_pixels(b.get());
        if (c.bitcount == 24) got = {b->line[1][0], b->line[1][1], b->line[1][2], b->line[0][0], b->line[0][1], b->line[0][2]};
        if (c.bitcount == 24 && !nz_host_little_endian()) continue;
        EXPECT_EQ(got, c.want) << c.bitcount;
    }
}

TEST(BmpRead, Uncompressed16BitIsFiveFiveFiveShownAsFiveSixFive)
{
    // 0x7FFF is white, 0x03E0 full green, 0x0421 the lowest step of each channel.
    IRGB pal[256];
    BitmapPtr b(nz_load(bmp40(3, 1, 16, 0, 54, {0xFF, 0x7F, 0xE0, 0x03, 0x21, 0x04, 0, 0}), pal));
    ASSERT_NE(b.get(), nullptr);
    EXPECT_EQ(b->bpp, 16);
    EXPECT_EQ(iget_pixel16(b.get(), 0, 0), 0xFFFFu);
    EXPECT_EQ(iget_pixel16(b.get(), 1, 0), 0x07E0u);
    EXPECT_EQ(iget_pixel16(b.get(), 2, 0), 0x0841u);
}

TEST(BmpWrite, LayoutPaletteAndChannels)
{
    BitmapPtr b8(ibitmap_create(3, 2, 8));
    const unsigned char px[] = {1, 2, 3, 4, 5, 6};
    for (int i = 0; i < 6; ++i) b8->line[i / 3][i % 3] = px[i];
    IRGB pal[256] = {};
    pal[4] = {10, 20, 30, 0};
    const char *path = "codec_bmp_write.bmp";
    ASSERT_EQ(isave_bmp_file(path, b8.get(), pal), 0);
    Bytes f = nz_read_file(path);
    ASSERT_EQ(f.size(), 1078u + 8);
    EXPECT_EQ(f[10] | f[11] << 8, 1078);
    EXPECT_EQ(f[28], 8);
    EXPECT_EQ(f[46] | f[47] << 8, 256);
    EXPECT_EQ(Bytes(f.begin() + 54 + 16, f.begin() + 54 + 20), (Bytes{30, 20, 10, 0}));
    EXPECT_EQ(Bytes(f.begin() + 1078, f.end()), (Bytes{4, 5, 6, 0, 1, 2, 3, 0}));
    IRGB back[256];
    BitmapPtr r8(ipic_load_file(path, 0, back));
    ASSERT_NE(r8.get(), nullptr);
    EXPECT_EQ(nz_pixels(r8.get()), nz_pixels(b8.get()));
    EXPECT_EQ(back[4].g, 20);

    // Other depths are written as 24 bits through the decoding rule; mode bit 0 swaps red and blue.
    BitmapPtr b16(ibitmap_create(1, 1, 16));
    iput_pixel16(b16.get(), 0, 0, 0x0841);
    ASSERT_EQ(isave_bmp_file(path, b16.get(), nullptr), 0);
    f = nz_read_file(path);
    ASSERT_EQ(f.size(), 58u);
    EXPECT_EQ(f[28], 24);
    EXPECT_EQ(Bytes(f.begin() + 54, f.end()), (Bytes{8, 8, 8, 0}));
    BitmapPtr b24(ibitmap_create(1, 1, 24));
    iput_pixel24(b24.get(), 0, 0, 0x102030);
    b24->mode = IMODE_SWAPRB;
    isave_bmp_file(path, b24.get(), nullptr);
    f = nz_read_file(path);
    EXPECT_EQ(Bytes(f.begin() + 54, f.end()), (Bytes{0x10, 0x20, 0x30, 0}));

    // A null palette writes the shared palette.
    ishared_palette[1] = {7, 8, 9, 0};
    isave_bmp_file(path, b8.get(), nullptr);
    f = nz_read_file(path);
    EXPECT_EQ(Bytes(f.begin() + 58, f.begin() + 62), (Bytes{9, 8, 7, 0}));
    std::remove(path);
    EXPECT_EQ(isave_bmp_file("no_such_dir/x.bmp", b8.get(), nullptr), -1);
}

} // namespace

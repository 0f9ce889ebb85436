// TGA reading (ImageMagick's files checked against its decoding, byte-built
// edge cases) and writing.
#include "codec/codec.h"
#include "picture_test_util.h"

#include "core/core.h"
#include "convert/pixel_formats.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(TgaRead, FixturesMatchImageMagick)
{
    const FixtureCase cases[] = {
        {"tga_type1", 8, false},     {"tga_type2_24", 24, false}, {"tga_type2_16", 15, false},
        {"tga_type2_32", 32, true},  {"tga_type2_top", 24, false}, {"tga_type2_id", 24, false},
        {"tga_type3", 8, false},     {"tga_type9", 8, false},      {"tga_type10", 24, false},
        {"tga_type10_32", 32, true}, {"tga_type11", 8, false},
        {"tga_grey16", 32, true}, {"tga_grey16_rle", 32, true},
    };
    for (const FixtureCase &c : cases) {
        IRGB pal[256] = {};
        nz_check_fixture(c, ".tga", pal);
    }
}

Bytes tga(int idlen, int cmtype, int type, int cmlen, int cmsize, int w, int h, int depth, int desc, const Bytes &rest)
{
    Bytes b = {static_cast<unsigned char>(idlen), static_cast<unsigned char>(cmtype), static_cast<unsigned char>(type)};
    nz_put16(b, 0);
    nz_put16(b, cmlen);
    b.push_back(static_cast<unsigned char>(cmsize));
    nz_put16(b, 0);
    nz_put16(b, 0);
    nz_put16(b, w);
    nz_put16(b, h);
    b.push_back(static_cast<unsigned char>(depth));
    b.push_back(static_cast<unsigned char>(desc));
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

TEST(TgaRead, RefusedHeaders)
{
    const Bytes cases[] = {
        tga(0, 2, 2, 0, 0, 1, 1, 24, 0, Bytes(3, 0)),    // colour-map type 2
        tga(0, 0, 4, 0, 0, 1, 1, 24, 0, Bytes(3, 0)),    // base type 4
        tga(0, 1, 1, 1, 24, 1, 1, 16, 0, Bytes(5, 0)),   // colour-mapped, 16 bits deep
        tga(0, 0, 1, 0, 0, 1, 1, 8, 0, Bytes(1, 0)),     // colour-mapped without a map
        tga(0, 1, 3, 1, 24, 1, 1, 8, 0, Bytes(4, 0)),    // grey with a map
        tga(0, 0, 2, 0, 0, 1, 1, 8, 0, Bytes(1, 0)),     // true colour, 8 bits
        tga(0, 0, 2, 0, 0, 0, 1, 24, 0, Bytes(3, 0)),    // width 0
        Bytes{0, 0, 2, 0, 0},                            // sizes missing: 65535 x 65535
    };
    for (const Bytes &c : cases) {
        IRGB pal[256];
        EXPECT_EQ(nz_load(c, pal), nullptr);
    }
    // True colour with a colour map is refused after the map has been consumed.
    Bytes f = tga(0, 1, 2, 2, 24, 1, 1, 24, 0, Bytes(6 + 3, 0));
    ISTREAM s{};
    is_init_mem(&s, f.data(), static_cast<int>(f.size()));
    EXPECT_EQ(iload_tga(&s, nullptr), nullptr);
    EXPECT_EQ(s.pos, 18 + 6);
}

TEST(TgaRead, RowOrderRunsAndTruncation)
{
    IRGB pal[256];
    // Descriptor 0x20: the first file row is row 0; otherwise the bottom row.
    BitmapPtr top(nz_load(tga(0, 0, 3, 0, 0, 1, 2, 8, 0x20, {1, 2}), pal));
    BitmapPtr bottom(nz_load(tga(0, 0, 3, 0, 0, 1, 2, 8, 0, {1, 2}), pal));
    ASSERT_TRUE(top.get() && bottom.get());
    EXPECT_EQ(nz_pixels(top.get()), (Bytes{1, 2}));
    EXPECT_EQ(nz_pixels(bottom.get()), (Bytes{2, 1}));
    EXPECT_EQ(pal[200].r, 200);
    EXPECT_EQ(pal[200].b, 200);

    // Type 10, 3 pixels: 0x82 and one pixel fill the row.
    BitmapPtr run(nz_load(tga(0, 0, 10, 0, 0, 3, 1, 24, 0, {0x82, 1, 2, 3}), pal));
    ASSERT_NE(run.get(), nullptr);
    for (int x = 0; x < 3; ++x) EXPECT_EQ(iget_pixel24(run.get(), x, 0), 0x030201u);

    // Packets reaching past their row go on in the next one (runs and raw packets alike);
    // what reaches past the last row is dropped.
    BitmapPtr cross(nz_load(tga(0, 0, 11, 0, 0, 2, 3, 8, 0x20, {0x82, 7, 0x02, 1, 2, 3, 0x81, 9}), pal));
    ASSERT_NE(cross.get(), nullptr);
    EXPECT_EQ(nz_pixels(cross.get()), (Bytes{7, 7, 7, 1, 2, 3}));
    BitmapPtr past(nz_load(tga(0, 0, 11, 0, 0, 2, 2, 8, 0, {0x01, 1, 2, 0x85, 4}), pal));
    ASSERT_NE(past.get(), nullptr);
    EXPECT_EQ(nz_pixels(past.get()), (Bytes{4, 4, 1, 2}));

    // Missing pixel bytes read as 0xFF; a missing packet header is a run of 128.
    BitmapPtr cut(nz_load(tga(0, 0, 2, 0, 0, 2, 1, 24, 0x20, {1, 2, 3, 4}), pal));
    ASSERT_NE(cut.get(), nullptr);
    EXPECT_EQ(iget_pixel24(cut.get(), 1, 0), 0xFFFF04u);
    BitmapPtr cut_rle(nz_load(tga(0, 0, 11, 0, 0, 3, 1, 8, 0, {}), pal));
    ASSERT_NE(cut_rle.get(), nullptr);
    EXPECT_EQ(nz_pixels(cut_rle.get()), Bytes(3, 0xFF));

    // 16-bit true colour is a 15-bit bitmap with bit 15 cleared; an image ID is skipped.
    BitmapPtr w16(nz_load(tga(3, 0, 2, 0, 0, 1, 1, 16, 0, {9, 9, 9, 0xFF, 0xFF}), pal));
    ASSERT_NE(w16.get(), nullptr);
    EXPECT_EQ(w16->bpp, 15);
    EXPECT_EQ(iget_pixel16(w16.get(), 0, 0), 0x7FFFu);

    // Type 33: low bits 1, no run-length bit: an uncompressed colour-mapped picture.
    BitmapPtr t33(nz_load(tga(0, 1, 33, 1, 24, 1, 1, 8, 0, {10, 20, 30, 0}), pal));
    ASSERT_NE(t33.get(), nullptr);
    EXPECT_EQ(pal[0].r, 30);
    EXPECT_EQ(pal[0].b, 10);
}

TEST(TgaRead, GreyWithAlpha)
{
    // 16-bit grey pixels: a grey byte, then alpha; a 32-bit bitmap, the default palette handed back.
    IRGB pal[256] = {};
    BitmapPtr b(nz_load(tga(0, 0, 3, 0, 0, 2, 1, 16, 0, {0x40, 0x80, 0xFF, 0x01}), pal));
    ASSERT_NE(b.get(), nullptr);
    EXPECT_EQ(b->bpp, 32);
    EXPECT_EQ(iget_pixel32(b.get(), 0, 0), 0x80404040u);
    EXPECT_EQ(iget_pixel32(b.get(), 1, 0), 0x01FFFFFFu);
    IRGB def[256] = {};
    idefault_palette(def);
    EXPECT_EQ(std::memcmp(pal, def, sizeof pal), 0);
    // Run-length form; other grey depths stay refused.
    BitmapPtr r(nz_load(tga(0, 0, 11, 0, 0, 2, 1, 16, 0, {0x81, 0x10, 0x20}), pal));
    ASSERT_NE(r.get(), nullptr);
    EXPECT_EQ(iget_pixel32(r.get(), 1, 0), 0x20101010u);
    EXPECT_EQ(nz_load(tga(0, 0, 3, 0, 0, 1, 1, 24, 0, Bytes(3, 0)), pal), nullptr);
}

TEST(TgaRead, ColourMapEntrySizes)
{
    struct Case {
        int size;
        Bytes entries;   // two entries
        IRGB want1;
    } cases[] = {
        {16, {0, 0, 0xFF, 0x7F}, {255, 255, 255, 0}},
        {15, {0, 0, 0x1F, 0x00}, {0, 0, 255, 0}},   // read like 16-bit entries
        {32, {0, 0, 0, 0, 1, 2, 3, 4}, {3, 2, 1, 0}},
        {24, {0, 0, 0, 1, 2, 3}, {3, 2, 1, 0}},
        {8, {0, 0}, {0, 0, 0, 0}},                    // one byte each, no colour
    };
    for (const Case &c : cases) {
        Bytes rest = c.entries;
        rest.push_back(1);
        IRGB pal[256];
        std::memset(pal, 0x77, sizeof pal);
        BitmapPtr b(nz_load(tga(0, 1, 1, 2, c.size, 1, 1, 8, 0, rest), pal));
        ASSERT_NE(b.get(), nullptr) << c.size;
        EXPECT_EQ(b->line[0][0], 1) << c.size << ": the pixel after the map";
        EXPECT_EQ(pal[1].r, c.want1.r) << c.size;
        EXPECT_EQ(pal[1].g, c.want1.g) << c.size;
        EXPECT_EQ(pal[1].b, c.want1.b) << c.size;
    }
    // More than 256 entries: 256 are kept, the rest consumed.
    Bytes rest;
    for (int i = 0; i < 300; ++i) rest.insert(rest.end(), {static_cast<unsigned char>(i), 0, 0});
    rest.push_back(5);
    IRGB pal[256];
    BitmapPtr b(nz_load(tga(0, 1, 1, 300, 24, 1, 1, 8, 0, rest), pal));
    ASSERT_NE(b.get(), nullptr);
    EXPECT_EQ(b->line[0][0], 5);
    EXPECT_EQ(pal[255].b, 255);
}

TEST(TgaWrite, HeadersAndPixels)
{
    const char *path = "codec_tga_write.tga";
    BitmapPtr b15(ibitmap_create(2, 1, 15));
    iput_pixel16(b15.get(), 0, 0, 0x7C00);
    iput_pixel16(b15.get(), 1, 0, 0x801F);
    ASSERT_EQ(isave_tga_file(path, b15.get(), nullptr), 0);
    Bytes f = nz_read_file(path);
    ASSERT_EQ(f.size(), 18u + 4);
    EXPECT_EQ(f[2], 2);
    EXPECT_EQ(f[16], 16);
    EXPECT_EQ(f[17], 0);
    EXPECT_EQ(Bytes(f.begin() + 18, f.end()), (Bytes{0x00, 0x7C, 0x1F, 0x00}));
    IRGB pal[256];
    BitmapPtr r15(ipic_load_file(path, 0, pal));
    ASSERT_NE(r15.get(), nullptr);
    EXPECT_EQ(r15->bpp, 15);
    EXPECT_EQ(iget_pixel16(r15.get(), 1, 0), 0x001Fu);

    BitmapPtr b32(ibitmap_create(1, 2, 32));
    iput_pixel32(b32.get(), 0, 0, 0x80102030);
    iput_pixel32(b32.get(), 0, 1, 0x01020304);
    isave_tga_file(path, b32.get(), nullptr);
    f = nz_read_file(path);
    ASSERT_EQ(f.size(), 18u + 8);
    EXPECT_EQ(f[17], 8);
    EXPECT_EQ(Bytes(f.begin() + 18, f.end()), (Bytes{4, 3, 2, 1, 0x30, 0x20, 0x10, 0x80})) << "bottom row first";

    BitmapPtr b24(ibitmap_create(1, 1, 24));
    iput_pixel24(b24.get(), 0, 0, 0x102030);
    b24->mode = IMODE_SWAPRB;
    isave_tga_file(path, b24.get(), nullptr);
    f = nz_read_file(path);
    EXPECT_EQ(Bytes(f.begin() + 18, f.end()), (Bytes{0x10, 0x20, 0x30}));

    BitmapPtr b8(ibitmap_create(1, 1, 8));
    b8->line[0][0] = 3;
    IRGB out[256] = {};
    out[3] = {1, 2, 3, 0};
    isave_tga_file(path, b8.get(), out);
    f = nz_read_file(path);
    ASSERT_EQ(f.size(), 18u + 768 + 1);
    EXPECT_EQ((Bytes{f[1], f[2], f[5], f[6], f[7]}), (Bytes{1, 1, 0, 1, 24}));
    EXPECT_EQ(Bytes(f.begin() + 18 + 9, f.begin() + 18 + 12), (Bytes{3, 2, 1}));
    EXPECT_EQ(f.back(), 3);
    std::remove(path);
}

} // namespace

// GIF writing: the blocks written, the LZW data, and round trips through the decoder.
#include "codec/gif.h"
#include "picture_test_util.h"

#include "core/core.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Every call writes into the same static 1 MiB block and returns a copy of the bytes up to the
// stream position, so results stay valid across calls. A save that writes nothing leaves the
// position at 0 and gives an empty result.
Bytes save(const IBITMAP *bmp, const IRGB *pal, int *result = nullptr)
{
    static unsigned char buf[1 << 20];
    ISTREAM s{};
    is_init_mem(&s, buf, sizeof buf);
    const int r = isave_gif(&s, bmp, pal);
    if (result) *result = r;
    return Bytes(buf, buf + s.pos);
}

// Signature, screen descriptor and 256 colours of 3 bytes: offset 781 is where the block after the
// global colour table starts.
constexpr size_t kAfterTable = 6 + 7 + 768;

TEST(GifWrite, SmallestPictureAndPlainHeader)
{
    BitmapPtr b(ibitmap_create(1, 1, 8));
    b->line[0][0] = 0;
    b->mask = 0x0000FFFF;
    const Bytes f = save(b.get(), nullptr);
    // After the table come the 10-byte image descriptor, the code size, one sub-block with its
    // length and terminator (4 bytes) and the trailer: 781 + 16 = 797.
    ASSERT_EQ(f.size(), kAfterTable + 10 + 1 + 4 + 1);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 6), "GIF87a");
    EXPECT_EQ(f[10], 0xF7);
    EXPECT_EQ(f[11], 0xFF) << "background from the mask's low byte";
    // Image descriptor, then code size 2 and clear 4, 0, end 5 packed in one sub-block.
    EXPECT_EQ(f[kAfterTable], 0x2C);
    // The three-bit codes are packed from the low bit up: 4 + (0 << 3) + (5 << 6) = 0x144, stored
    // as 0x44, 0x01.
    EXPECT_EQ(Bytes(f.begin() + kAfterTable + 10, f.end()), (Bytes{2, 2, 0x44, 0x01, 0, 0x3B}));
}

TEST(GifWrite, ExtensionsFollowMaskAndMode)
{
    struct Case {
        unsigned mask, mode;
        const char *version;
        bool user_block;
        int control;   // transparency byte of the control extension, -1 for none
    } cases[] = {
        {0x0000FFFF, 0, "GIF87a", false, -1},
        {0x00120005, 0xFFFE012C, "GIF89a", true, 1},
        {0x0000FFFF, 7, "GIF89a", false, 0},
        {0x01000003, 0, "GIF89a", false, 1},   // bit 24 asks for 89a on its own
    };
    for (const Case &c : cases) {
        BitmapPtr b(ibitmap_create(2, 2, 8));
        std::fill(b->pixel, b->pixel + b->pitch * 2, 1);
        b->mask = c.mask;
        b->mode = c.mode;
        const Bytes f = save(b.get(), nullptr);
        EXPECT_EQ(std::string(f.begin(), f.begin() + 6), c.version);
        size_t at = kAfterTable;
        if (c.user_block) {
            // The block carries bits 16 to 23 of the mask (0x12), then the mode as two
            // little-endian halves, high half first: 0xFFFE012C becomes FE FF 2C 01.
            const Bytes want = {0x21, 0xFF, 0x0B, 'R', 'U', 'R', 'E', 'D', 'I', 'V', 'U', '.', 'Z', 'A', 5, 0x12, 0xFE, 0xFF, 0x2C, 0x01, 0};
            EXPECT_EQ(Bytes(f.begin() + static_cast<long>(at), f.begin() + static_cast<long>(at + want.size())), want);
            at += want.size();
        }
        if (c.control >= 0) {
            // The low byte of the mask is written as the index even when the flag is 0: mask
            // 0xFFFF with mode 7 gives control 0 and index 0xFF.
            EXPECT_EQ(Bytes(f.begin() + static_cast<long>(at), f.begin() + static_cast<long>(at + 8)),
                      (Bytes{0x21, 0xF9, 4, static_cast<unsigned char>(c.control), 0, 0,
                             static_cast<unsigned char>(c.mask & 0xFF), 0}));
            at += 8;
        }
        EXPECT_EQ(f[at], 0x2C) << c.mask;
        BitmapPtr back(ipic_load_mem(f.data(), static_cast<int>(f.size()), nullptr));
        ASSERT_NE(back.get(), nullptr);
        if (c.user_block) {
            EXPECT_EQ(back->mask, 0x00120005u);
            EXPECT_EQ(back->mode, c.mode);
        }
    }
}

TEST(GifWrite, RefusalsWriteNothing)
{
    BitmapPtr b24(ibitmap_create(2, 2, 24));
    int r = 0;
    EXPECT_TRUE(save(b24.get(), nullptr, &r).empty());
    EXPECT_EQ(r, -1);
    // One more than the 65535 that GIF's 16-bit width field can hold.
    BitmapPtr wide(ibitmap_create(65536, 1, 8));
    ASSERT_NE(wide.get(), nullptr);
    EXPECT_TRUE(save(wide.get(), nullptr, &r).empty());
    EXPECT_EQ(r, -1);
    EXPECT_EQ(isave_gif_file("no_such_dir/x.gif", wide.get(), nullptr), -1);
}

TEST(GifWrite, CodeSizeFollowsTheLargestIndex)
{
    for (int index : {3, 4, 127, 128, 255}) {
        BitmapPtr b(ibitmap_create(3, 1, 8));
        b->line[0][0] = b->line[0][1] = 0;
        b->line[0][2] = static_cast<unsigned char>(index);
        const Bytes f = save(b.get(), nullptr);
        // The code size is the number of bits the largest index needs, but at least 2: 3 gives 2,
        // 4 gives 3, 127 gives 7 and 128 gives 8.
        const int want = index < 4 ? 2 : index < 8 ? 3 : index < 128 ? 7 : 8;
        EXPECT_EQ(f[kAfterTable + 10], want) << index;
    }
}

// Pictures big enough to reset the table come back pixel for pixel, in 252-byte sub-blocks.
TEST(GifWrite, LargePicturesRoundTrip)
{
    std::mt19937 rng(7);
    for (int kind = 0; kind < 3; ++kind) {
        BitmapPtr b(ibitmap_create(301, 203, 8));
        for (int y = 0; y < b->h; ++y)
            for (int x = 0; x < b->w; ++x)
                b->line[y][x] = static_cast<unsigned char>(kind == 0 ? rng() : kind == 1 ? (x / 7 + y / 5) : rng() % 5);
        // This mask asks for no extension block, so the first sub-block length sits at a fixed
        // offset behind the 10-byte descriptor and the code size.
        b->mask = 0xFFFF;
        IRGB pal[256];
        for (int i = 0; i < 256; ++i) pal[i] = {static_cast<unsigned char>(i), static_cast<unsigned char>(255 - i), 7, 0};
        const Bytes f = save(b.get(), pal);
        size_t at = kAfterTable + 11;
        int blocks = 0;
        while (f[at] != 0) {
            // A zero length ends the chain, so only a block with a successor has to be full; the
            // last one may be shorter.
            if (f[at + f[at] + 1] != 0) {
                EXPECT_EQ(f[at], 252);
            }
            at += f[at] + 1u;
            ++blocks;
        }
        EXPECT_GT(blocks, 2);
        IRGB back[256];
        BitmapPtr r(ipic_load_mem(f.data(), static_cast<int>(f.size()), back));
        ASSERT_NE(r.get(), nullptr);
        EXPECT_EQ(nz_pixels(r.get()), nz_pixels(b.get())) << kind;
        EXPECT_EQ(back[200].g, 55);
    }
}

} // namespace

// The loading front end: choosing the reader, files at an offset, memory blocks, palettes.
#include "codec/codec.h"
#include "picture_test_util.h"

#include "core/core.h"
#include "convert/pixel_formats.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A TGA has no signature: its first byte is the length of its ID field. The test builds valid TGAs
// whose first byte happens to be that of another format and expects null, because the reader is
// chosen once and a failure does not fall back to TGA.
TEST(Load, FirstByteChoosesTheReaderWithoutSecondTry)
{
    Bytes tga = nz_read_file(nz_fixture("tga_type2_24.tga"));
    ASSERT_FALSE(tga.empty());
    IRGB pal[256];
    EXPECT_NE(BitmapPtr(ipic_load_mem(tga.data(), static_cast<int>(tga.size()), pal)).get(), nullptr);
    for (unsigned char id_length : {66, 71}) {   // 'B' and 'G'
        Bytes t = tga;
        t[0] = id_length;
        // The ID field follows the 18-byte header, so the inserted zeros keep the file consistent
        // with its new ID length.
        t.insert(t.begin() + 18, id_length, 0);
        EXPECT_EQ(ipic_load_mem(t.data(), static_cast<int>(t.size()), pal), nullptr) << int(id_length);
    }
    const Bytes bx = {'B', 'X', 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(ipic_load_mem(bx.data(), static_cast<int>(bx.size()), pal), nullptr);
    ISTREAM empty{};
    // The palette only lends a valid address here; with a length of 0 the stream has no first byte
    // to choose a reader by.
    is_init_mem(&empty, pal, 0);
    EXPECT_EQ(iload_picture(&empty, pal), nullptr);
}

TEST(Load, FilesAtAnOffset)
{
    const char *path = "codec_container.bin";
    const Bytes bmp = nz_read_file(nz_fixture("bmp_8bit.bmp"));
    Bytes container = bmp;
    // The filler is itself the first letter of a GIF, so a reader chosen from the start of the
    // file instead of from offset 37 would be the wrong one.
    container.insert(container.begin(), 37, 'G');   // bytes before the offset are never read
    nz_write_file(path, container);
    IRGB pal[256] = {}, direct_pal[256] = {};
    BitmapPtr at(ipic_load_file(path, 37, pal));
    BitmapPtr direct(ipic_load_mem(bmp.data(), static_cast<int>(bmp.size()), direct_pal));
    ASSERT_TRUE(at.get() && direct.get());
    EXPECT_EQ(nz_pixels(at.get()), nz_pixels(direct.get()));
    // Both palettes start zeroed, so entries that a loader leaves alone compare equal too.
    EXPECT_EQ(std::memcmp(pal, direct_pal, sizeof pal), 0);
    EXPECT_EQ(ipic_load_file(path, 100000, pal), nullptr) << "offset past the end";
    nz_write_file(path, {});
    EXPECT_EQ(ipic_load_file(path, 0, pal), nullptr) << "empty file";
    std::remove(path);
    EXPECT_EQ(ipic_load_file("codec_missing.bmp", 0, pal), nullptr);
}

TEST(Load, NullPaletteMeansTheSharedOneAndSizeZeroTheWholeBlock)
{
    const Bytes gif = nz_read_file(nz_fixture("gif_87a.gif"));
    // Cleared first, so that the colours checked below can only come from the load.
    std::memset(ishared_palette, 0, sizeof ishared_palette);
    BitmapPtr a(ipic_load_mem(gif.data(), 0, nullptr));
    ASSERT_NE(a.get(), nullptr);
    EXPECT_EQ(ishared_palette[3].r, 250);
    EXPECT_EQ(ishared_palette[1].g, 160);

    const Bytes tga = nz_read_file(nz_fixture("tga_type2_24.tga"));
    // A negative size is accepted in the same way as 0.
    BitmapPtr b(ipic_load_mem(tga.data(), -5, nullptr));
    ASSERT_NE(b.get(), nullptr);
    IRGB def[256] = {};
    idefault_palette(def);
    // A 24-bit picture brings no colours of its own, so the load fills the palette with the
    // default one, replacing what the GIF left there.
    EXPECT_EQ(std::memcmp(ishared_palette, def, sizeof def), 0);
}

} // namespace

namespace {

TEST(Convert, CopiesConvertsAndSwaps)
{
    EXPECT_EQ(ipic_convert(nullptr, 24, nullptr), nullptr);
    BitmapPtr b(ibitmap_create(5, 3, 8));
    // The indexes run from 0 to 14 * 17 = 238, so they spread over nearly the whole palette and
    // none repeats.
    for (int i = 0; i < 15; ++i) b->line[i / 5][i % 5] = static_cast<unsigned char>(i * 17);
    IRGB pal[256];
    for (int i = 0; i < 256; ++i) pal[i] = {static_cast<unsigned char>(i), static_cast<unsigned char>(255 - i), static_cast<unsigned char>(i * 3), 0};
    const Bytes before = nz_pixels(b.get());

    BitmapPtr copy(ipic_convert(b.get(), 8, pal));
    ASSERT_NE(copy.get(), nullptr);
    EXPECT_EQ(nz_pixels(copy.get()), before);

    // With the exchange, equal depths convert: each pixel becomes the 3-3-2 code of its colour, red and blue exchanged.
    BitmapPtr swapped(ipic_convert(b.get(), -8, pal));
    ASSERT_NE(swapped.get(), nullptr);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const IRGB &c = pal[b->line[y][x]];
            // Index 17 has the colour (17, 238, 51): blue gives 0x20 in the top three bits, green
            // 0x1C in the middle three and red 0 in the low two, so the stored byte is 0x3C.
            EXPECT_EQ(swapped->line[y][x], (c.b & 0xE0) | (c.g >> 3 & 0x1C) | (c.r >> 6)) << x << "," << y;
        }

    BitmapPtr rgb(ipic_convert(b.get(), 24, pal));
    ASSERT_NE(rgb.get(), nullptr);
    EXPECT_EQ(rgb->bpp, 24);
    EXPECT_EQ(rgb->w, 5);
    for (int x = 0; x < 5; ++x) {
        const Rgba got = nz_pixel_rgba(rgb.get(), nullptr, x, 2);
        const IRGB &c = pal[b->line[2][x]];
        EXPECT_EQ((Bytes{static_cast<unsigned char>(got.r), static_cast<unsigned char>(got.g), static_cast<unsigned char>(got.b)}),
                  (Bytes{c.r, c.g, c.b}));
    }

    // A null palette is a private black one, not the shared palette.
    std::memset(ishared_palette, 0x77, sizeof ishared_palette);
    BitmapPtr dark(ipic_convert(b.get(), 32, nullptr));
    ASSERT_NE(dark.get(), nullptr);
    // The whole 32-bit value must be 0, top byte included. Falling back to the shared palette
    // would show up as 0x77 bytes.
    for (int x = 0; x < 5; ++x) EXPECT_EQ(iget_pixel32(dark.get(), x, 1), 0u);
    EXPECT_EQ(nz_pixels(b.get()), before);
}

} // namespace

namespace {

// Sizes whose buffers cannot exist are refused before any pixel is read;
// every truncation of every fixture gives null or a picture, never a fault.
TEST(Load, HostileInputGivesNullOrAPartialPicture)
{
    // Builds a 14-byte file header and a 40-byte info header, hence the pixel offset of 54. No
    // pixel data follows, so a refusal has to rest on the sizes alone.
    auto bmp_header = [](unsigned w, unsigned h, int bitcount) {
        Bytes b = {'B', 'M'};
        nz_put32(b, 0);
        nz_put32(b, 0);
        nz_put32(b, 54);
        nz_put32(b, 40);
        nz_put32(b, w);
        nz_put32(b, h);
        nz_put16(b, 1);
        nz_put16(b, bitcount);
        for (int i = 0; i < 6; ++i) nz_put32(b, 0);
        return b;
    };
    Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x3B};
    Bytes tga = {0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 8, 0};
    // The products are chosen to overflow narrow arithmetic: a row of 0x40000000 pixels at 4 bytes
    // is 2^32 bytes, which is 0 in 32 bits.
    const Bytes oversized[] = {bmp_header(65535, 65535, 24), bmp_header(0x7FFFFFFF, 1, 24),
                               bmp_header(0x40000000, 2, 32), gif, tga};
    for (const Bytes &b : oversized) EXPECT_EQ(nz_load(b, nullptr), nullptr);

    for (const char *name : {"bmp_rle4.bmp", "bmp_24bit.bmp", "tga_type10_32.tga", "gif_anim_d3.gif", "gif_interlaced_im.gif"}) {
        const Bytes file = nz_read_file(nz_fixture(name));
        ASSERT_FALSE(file.empty()) << name;
        IRGB pal[256];
        BitmapPtr whole(nz_load(file, pal));
        ASSERT_NE(whole.get(), nullptr);
        // The cuts start at 1 because a size of 0 would mean the whole block.
        for (size_t n = 1; n < file.size(); ++n) {
            BitmapPtr b(ipic_load_mem(file.data(), static_cast<int>(n), pal));
            if (!b.get()) continue;   // cut inside the headers
            EXPECT_EQ((Bytes{static_cast<unsigned char>(b->w), static_cast<unsigned char>(b->h), static_cast<unsigned char>(b->bpp)}),
                      (Bytes{static_cast<unsigned char>(whole->w), static_cast<unsigned char>(whole->h), static_cast<unsigned char>(whole->bpp)}))
                << name << " cut at " << n << ": a partial picture keeps the header's size";
        }
    }
}

} // namespace

namespace {

size_t g_cap = 0;
// Stands in for the allocator in the malloc slot: requests up to and including g_cap are served,
// larger ones fail as if memory had run out.
void *NZ_CDECL capped_malloc(size_t size) { return size > g_cap ? nullptr : std::malloc(size); }

} // namespace

// The codecs' records, code tables and scratch rows come from the allocation
// slot, so a host's cap holds for them: a cap above the pictures but below a
// GIF's code table refuses the GIF, and a larger cap lets everything through.
TEST(Load, ScratchMemoryComesFromTheAllocationSlot)
{
    const Bytes gif = nz_read_file(nz_fixture("gif_87a.gif"));
    // Made before the slot is replaced, so the cap never applies to the source picture.
    BitmapPtr small(ibitmap_create(4, 4, 8));
    std::memset(small->pixel, 1, static_cast<size_t>(small->pitch) * 4);
    static unsigned char out[1 << 16];
    ibitmap_funcset(IBITMAP_SLOT_MALLOC, reinterpret_cast<void *>(capped_malloc));
    // The caps are 16 KiB and 8 MiB. The same load and save must fail under the first and succeed
    // under the second.
    for (size_t cap : {size_t(16) << 10, size_t(8) << 20}) {
        g_cap = cap;
        const bool roomy = cap > (1u << 20);
        BitmapPtr a(ipic_load_mem(gif.data(), static_cast<int>(gif.size()), nullptr));
        EXPECT_EQ(a.get() != nullptr, roomy) << cap;
        ISTREAM s{};
        is_init_mem(&s, out, sizeof out);
        EXPECT_EQ(isave_gif(&s, small.get(), nullptr), roomy ? 0 : -1) << cap;
    }
    // The slot is global to the process; leaving the capped function in place would make later
    // tests fail.
    ibitmap_funcset(IBITMAP_SLOT_MALLOC, nullptr);
}

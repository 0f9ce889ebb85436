// PNG: fixtures of every colour type and depth (ImageMagick, optipng, Python's
// zlib) against ImageMagick's decoding; hostile files; the writer's round trips;
// the filters' SIMD rows against the scalar rule.
#include "codec/codec.h"
#include "codec/png.h"
#include "picture_test_util.h"

#include "common/cpu_features.h"
#include "core/core.h"
#include "convert/pixel_formats.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>

namespace {

// ---- fixtures ---------------------------------------------------------------------------

struct PngCase {
    // The name has no extension: ".png" is added for the picture, and ".rgba16" or ".rgba" for its
    // reference.
    const char *name;
    int bpp;
    unsigned mask;   // 8-bit results only
};

// Only the first byte needs the unsigned cast: shifted by 24 as an int, a value from 0x80 up would
// not fit, while the other three bytes stay well inside the int range.
std::uint32_t be32(const unsigned char *p) { return std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// The reference RGBA as 8-bit components: 16-bit references keep their high bytes.
Bytes reference(const std::string &name, bool *wide)
{
    // The 16-bit reference is tried first, and an empty result means that there is none, so the
    // 8-bit one is read instead.
    Bytes r = nz_read_file(nz_fixture(name + ".rgba16"));
    *wide = !r.empty();
    if (!*wide) return nz_read_file(nz_fixture(name + ".rgba"));
    Bytes out(r.size() / 2);
    // The samples are stored high byte first, so the even bytes are the ones kept. This is
    // truncation, not rounding: 0x12FF becomes 0x12.
    for (size_t i = 0; i < out.size(); ++i) out[i] = r[2 * i];
    return out;
}

// Compares colours rather than stored values, so one reference serves indexed, 24-bit and 32-bit
// results. The ASSERT leaves only this function; the caller goes on after it.
void expect_reference(const IBITMAP *bmp, const IRGB *pal, const std::string &name)
{
    bool wide;
    const Bytes ref = reference(name, &wide);
    ASSERT_EQ(ref.size(), static_cast<size_t>(bmp->w) * bmp->h * 4) << name;
    int bad = 0;
    for (int y = 0; y < bmp->h; ++y)
        for (int x = 0; x < bmp->w; ++x) {
            const unsigned char *e = &ref[(static_cast<size_t>(y) * bmp->w + x) * 4];
            const Rgba g = nz_pixel_rgba(bmp, pal, x, y);
            // 8-bit results carry no alpha of their own (the transparent index is checked apart).
            const bool same = g.r == e[0] && g.g == e[1] && g.b == e[2] && (bmp->bpp != 32 || g.a == e[3]);
            // Only the first three differing pixels are printed, but all of them are counted, so a
            // wholly wrong picture does not flood the log.
            if (!same && ++bad <= 3)
                ADD_FAILURE() << name << " (" << x << ", " << y << "): got " << g.r << "," << g.g << "," << g.b << ","
                              << g.a << " want " << int(e[0]) << "," << int(e[1]) << "," << int(e[2]) << "," << int(e[3]);
        }
    EXPECT_EQ(bad, 0) << name;
}

// Each of these is loaded twice, plain and under the same name with "_i" for the interlaced file,
// and both must give the same depth and mask. A mask of 0xFFFF on an 8-bit result means no
// transparent index.
const PngCase kCases[] = {
    {"png_g1", 8, 0xFFFF}, {"png_g2", 8, 0xFFFF}, {"png_g4", 8, 0xFFFF}, {"png_g8", 8, 0xFFFF},
    {"png_g16", 8, 0xFFFF}, {"png_rgb8", 24, 0}, {"png_rgb16", 24, 0}, {"png_p8", 8, 0xFFFF},
    {"png_ga8", 32, 0}, {"png_ga16", 32, 0}, {"png_rgba8", 32, 0}, {"png_rgba16", 32, 0},
    {"png_p1_py", 8, 0xFFFF}, {"png_p2_py", 8, 0xFFFF}, {"png_p4_py", 8, 0xFFFF}, {"png_g8_py", 8, 0xFFFF},
    {"png_rgb8_py", 24, 0}, {"png_rgba8_py", 32, 0}, {"png_rgb16_py", 24, 0}, {"png_rgba16_py", 32, 0},
};

// These have no interlaced twin. Transparency decides the depth here: a palette with one fully
// transparent entry can stay at 8 bits with the index in the mask, while graded alpha forces 32
// bits.
const PngCase kSingles[] = {
    {"png_rgb8_opt", 24, 0},
    {"png_g4_trns", 32, 0},
    {"png_g16_trns", 32, 0},
    {"png_rgb8_trns", 32, 0},
    {"png_p8_trns1", 8, 0x01000006},      // one entry fully transparent: index 6 reported
    {"png_p8_trnsa", 32, 0},              // graded alpha
    {"png_p8_trns_opaque", 8, 0xFFFF},    // tRNS with only opaque entries
    {"png_rgba16_hi", 32, 0},             // 16-bit samples whose low bytes differ: high bytes kept
};

// Loads one fixture from memory, checks its shape and pixels, then loads it again through a host
// stream and requires the same picture and palette. All fixtures are 13 x 11.
void check_case(const PngCase &c, const std::string &name)
{
    SCOPED_TRACE(name);
    const Bytes file = nz_read_file(nz_fixture(name + ".png"));
    ASSERT_FALSE(file.empty());
    IRGB pal[256];
    // Both palettes get the same filler, so the comparison of all 256 entries below also holds for
    // those that the reader does not write.
    std::memset(pal, 0x5A, sizeof pal);
    BitmapPtr bmp(nz_load(file, pal));
    ASSERT_NE(bmp.get(), nullptr);
    EXPECT_EQ(bmp->bpp, c.bpp);
    EXPECT_EQ(bmp->w, 13);
    EXPECT_EQ(bmp->h, 11);
    EXPECT_EQ(bmp->mask, c.mask);
    EXPECT_EQ(bmp->mode, c.bpp == 32 ? unsigned(IMODE_ALPHA) : 0u);
    expect_reference(bmp.get(), pal, name);
    if (name.compare(0, 5, "png_g") == 0 && c.bpp == 8) {
        // With a ramp the index is the grey itself, so samples of lower depth have to be stretched
        // when they are stored: white in a 1-bit picture is index 255, not 1.
        for (int i = 0; i < 256; ++i) ASSERT_TRUE(pal[i].r == i && pal[i].g == i && pal[i].b == i) << "grey ramp " << i;
    }

    // A host stream, byte by byte, reads the same picture and stops after IEND.
    Bytes longer = file;
    // One byte that does not belong to the picture. If the reader looked ahead past IEND, the
    // stream's position below would be one too high.
    longer.push_back(0xEE);
    HostStream hs(longer);
    IRGB pal2[256];
    std::memset(pal2, 0x5A, sizeof pal2);
    BitmapPtr again(iload_picture(&hs.s, pal2));
    ASSERT_NE(again.get(), nullptr);
    EXPECT_EQ(nz_pixels(again.get()), nz_pixels(bmp.get()));
    EXPECT_EQ(std::memcmp(pal, pal2, sizeof pal), 0);
    EXPECT_EQ(hs.next, file.size());
    EXPECT_EQ(hs.s.count, static_cast<int>(file.size()));
}

TEST(PngRead, EveryColourTypeAndDepthPlainAndInterlaced)
{
    // With the SIMD rows and, playing a processor without them, with the scalar rules.
    for (unsigned mask : {kCpuAll, 0u}) {
        // nz_cpu_mask returns the mask it replaces. Putting that back at the end of each round
        // keeps the setting from leaking into other tests.
        const unsigned before = nz_cpu_mask(mask);
        for (const PngCase &c : kCases) {
            check_case(c, c.name);
            check_case(c, std::string(c.name) + "_i");
        }
        for (const PngCase &c : kSingles) check_case(c, c.name);
        nz_cpu_mask(before);
    }
}

// ---- chunk surgery for hostile files ---------------------------------------------------------

struct Chunk {
    // Four characters in a valid chunk. The length and the CRC are not stored, since build works
    // them out.
    std::string type;
    Bytes data;
};

void put_be32(Bytes &b, std::uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<unsigned char>(v >> s));
}

// Writes the signature and then every chunk with a correct length and CRC. An edited chunk is
// therefore well formed on the outside, and the reader has to notice the edit itself rather than a
// stale checksum.
Bytes build(const std::vector<Chunk> &chunks)
{
    Bytes f(kPngSignature, kPngSignature + 8);
    for (const Chunk &c : chunks) {
        put_be32(f, static_cast<std::uint32_t>(c.data.size()));
        // The length covers the data alone, but the CRC covers type and data, so its start is
        // noted after the length has been written.
        const size_t at = f.size();
        f.insert(f.end(), c.type.begin(), c.type.end());
        f.insert(f.end(), c.data.begin(), c.data.end());
        put_be32(f, static_cast<std::uint32_t>(crc32(0, &f[at], static_cast<uInt>(f.size() - at))));
    }
    return f;
}

Bytes deflate_bytes(const Bytes &raw)
{
    // compressBound gives the worst case; compress2 then replaces n by the real size, to which the
    // buffer is cut.
    uLongf n = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(n);
    compress2(out.data(), &n, raw.data(), static_cast<uLong>(raw.size()), 6);
    out.resize(n);
    return out;
}

// An 8 x 4 RGB picture with filter None rows, in one IDAT.
std::vector<Chunk> small_rgb(Bytes *raw_out = nullptr)
{
    Bytes ihdr;
    put_be32(ihdr, 8);
    put_be32(ihdr, 4);
    // Depth 8, colour type 2 (truecolour), then compression, filter and interlace methods 0. With
    // the two sizes this makes the 13 bytes of an IHDR.
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    Bytes raw;
    for (int y = 0; y < 4; ++y) {
        // Each row is 25 bytes, the filter byte and 24 colour bytes, which the edits in the tests
        // below count on.
        raw.push_back(0);
        for (int i = 0; i < 24; ++i) raw.push_back(static_cast<unsigned char>(y * 40 + i));
    }
    if (raw_out) *raw_out = raw;
    // The positions matter: tests edit the chunks by index, with IHDR at 0, tEXt at 1, IDAT at 2
    // and IEND at 3.
    return {{"IHDR", ihdr}, {"tEXt", Bytes{'a', 0, 'b'}}, {"IDAT", deflate_bytes(raw)}, {"IEND", {}}};
}

// The palette is local and lost on return. The caller owns the bitmap and has to release it.
IBITMAP *load_bytes(const Bytes &f)
{
    IRGB pal[256];
    return ipic_load_mem(f.data(), static_cast<int>(f.size()), pal);
}

// The largest block asked of the allocation slot while a test runs.
size_t g_largest = 0;
void *NZ_CDECL recording_malloc(size_t n)
{
    // The size is recorded before the limit is applied, so refused requests count as well. The 64
    // MiB limit keeps a test from really taking gigabytes.
    if (n > g_largest) g_largest = n;
    return n > (64u << 20) ? nullptr : std::malloc(n);
}
// Goes with the malloc replacements in this file, so that blocks taken from std::malloc are given
// back to std::free.
void NZ_CDECL plain_free(void *p) { std::free(p); }

TEST(PngRead, HostileFilesGiveNull)
{
    Bytes raw;
    const std::vector<Chunk> good = small_rgb(&raw);
    {
        // The unedited file has to load first; otherwise every null below would prove nothing.
        BitmapPtr ok(load_bytes(build(good)));
        ASSERT_NE(ok.get(), nullptr);
        EXPECT_EQ(ok->bpp, 24);
    }
    // Applies one edit to a copy of the good chunks and rebuilds the file, so the cases do not
    // affect one another and their CRCs match the edited data.
    auto with = [&](auto edit) {
        std::vector<Chunk> c = good;
        edit(c);
        return build(c);
    };
    auto crc_broken = [&](const char *type) {
        Bytes f = build(good);
        // Steps from chunk to chunk by 12 plus the data length: 4 bytes each for length, type and
        // CRC. The byte changed is the last of the CRC, 3 past its start at p + 8 + length.
        for (size_t p = 8; p + 12 <= f.size(); p += 12 + be32(&f[p]))
            if (std::memcmp(&f[p + 4], type, 4) == 0) f[p + 8 + be32(&f[p]) + 3] ^= 1;
        return f;
    };
    // Dropping 25 bytes removes exactly the last row, so the zlib stream itself stays valid and
    // only the amount of data is wrong.
    Bytes short_raw(raw.begin(), raw.end() - 25), bad_filter = raw;
    // Byte 25 is the filter byte of the second row; 4 is the highest filter type that exists.
    bad_filter[25] = 5;
    Bytes long_length = build(good);
    // Offset 51 is made up of 8 bytes of signature, 25 of IHDR, 15 of tEXt and 3 more, which lands
    // on the low byte of the IDAT length. It then claims at least 240 bytes, more than the rest of
    // the file.
    long_length[8 + 25 + 12 + 3 + 3] = 0xF0;   // the tEXt chunk's length runs past the end
    Bytes huge_length = build(good);
    // Offset 33 is the top byte of the first length after IHDR, so a length of 3 becomes
    // 0x80000003.
    huge_length[8 + 25] = 0x80;                 // the tEXt chunk's length above 2^31 - 1

    const struct {
        const char *what;
        Bytes file;
    } cases[] = {
        {"CRC of IHDR", crc_broken("IHDR")},
        {"CRC of IDAT", crc_broken("IDAT")},
        {"CRC of IEND", crc_broken("IEND")},
        {"CRC of an ancillary chunk", crc_broken("tEXt")},
        {"bad zlib header", with([](auto &c) { c[2].data[0] ^= 0x0F; })},
        {"bad zlib checksum", with([](auto &c) { c[2].data.back() ^= 1; })},
        {"damaged deflate data", with([](auto &c) { c[2].data[4] ^= 0xFF; c[2].data[5] ^= 0x55; })},
        {"IDAT shorter than the picture", with([&](auto &c) { c[2].data = deflate_bytes(short_raw); })},
        {"filter type 5", with([&](auto &c) { c[2].data = deflate_bytes(bad_filter); })},
        {"no IDAT", with([](auto &c) { c.erase(c.begin() + 2); })},
        {"no IEND", with([](auto &c) { c.pop_back(); })},
        {"IHDR not first", with([](auto &c) { std::swap(c[0], c[1]); })},
        {"IHDR of 12 bytes", with([](auto &c) { c[0].data.pop_back(); })},
        {"width 0", with([](auto &c) { c[0].data[3] = 0; })},
        {"height above 2^31 - 1", with([](auto &c) { c[0].data[4] = 0x80; })},
        {"depth 4 truecolour", with([](auto &c) { c[0].data[8] = 4; })},
        {"colour type 5", with([](auto &c) { c[0].data[9] = 5; })},
        {"compression method 1", with([](auto &c) { c[0].data[10] = 1; })},
        {"filter method 1", with([](auto &c) { c[0].data[11] = 1; })},
        {"interlace method 2", with([](auto &c) { c[0].data[12] = 2; })},
        {"indexed without PLTE", with([](auto &c) { c[0].data[9] = 3; })},
        {"PLTE of 4 bytes", with([](auto &c) { c.insert(c.begin() + 1, Chunk{"PLTE", Bytes(4, 1)}); })},
        {"PLTE on greyscale", with([](auto &c) { c[0].data[9] = 0; c.insert(c.begin() + 1, Chunk{"PLTE", Bytes(3, 1)}); })},
        {"unknown critical chunk", with([](auto &c) { c.insert(c.begin() + 1, Chunk{"ZZZZ", {}}); })},
        {"chunk type not letters", with([](auto &c) { c[1].type = "tE1t"; })},
        {"IDAT split by another chunk", with([](auto &c) {
             // The compressed data is cut after 10 bytes and both parts get correct CRCs. Joined
             // they would still be a valid stream, so the chunk between them is the only thing to
             // refuse.
             Bytes z = c[2].data;
             c[2].data.assign(z.begin(), z.begin() + 10);
             c.insert(c.begin() + 3, Chunk{"tEXt", Bytes{'x', 0}});
             c.insert(c.begin() + 4, Chunk{"IDAT", Bytes(z.begin() + 10, z.end())});
         })},
        {"chunk length past the end", long_length},
        {"chunk length above 2^31 - 1", huge_length},
    };
    for (const auto &c : cases) {
        IBITMAP *b = load_bytes(c.file);
        EXPECT_EQ(b, nullptr) << c.what;
        // Reached only when the expectation has failed; the release keeps such a failure from also
        // leaking the bitmap.
        if (b) ibitmap_release(b);
    }

    // Every truncation of a good file, memory and host stream alike.
    const Bytes full = build(good);
    // The longest cut lacks just the last CRC byte of IEND and must still fail: a PNG is returned
    // whole or not at all. The cuts start at 1 since a size of 0 would stand for the whole block.
    for (size_t n = 1; n < full.size(); ++n) {
        const Bytes part(full.begin(), full.begin() + n);
        IBITMAP *b = load_bytes(part);
        EXPECT_EQ(b, nullptr) << "truncated to " << n;
        if (b) ibitmap_release(b);
        HostStream hs(part);
        b = iload_picture(&hs.s, nullptr);
        EXPECT_EQ(b, nullptr) << "host stream truncated to " << n;
        if (b) ibitmap_release(b);
    }
}

TEST(PngRead, WhatIsAcceptedBesidesTheImage)
{
    const std::vector<Chunk> good = small_rgb();
    auto loads = [](const std::vector<Chunk> &c) {
        BitmapPtr b(load_bytes(build(c)));
        return b.get() != nullptr;
    };
    std::vector<Chunk> c = good;
    // The lower-case first letter marks the chunk as ancillary, which is what allows a reader to
    // skip a type it does not know.
    c.insert(c.begin() + 1, Chunk{"zzZz", Bytes(5, 7)});   // unknown ancillary chunk: skipped
    EXPECT_TRUE(loads(c));
    c = good;
    c.insert(c.begin() + 1, Chunk{"PLTE", Bytes(6, 9)});   // suggested palette of a truecolour picture
    EXPECT_TRUE(loads(c));
    c = good;
    c.insert(c.begin() + 3, Chunk{"IDAT", {}});            // an empty IDAT continues the sequence
    EXPECT_TRUE(loads(c));
    c = good;
    // The extra bytes are inside the IDAT data and so covered by its CRC; only the zlib stream
    // ends before them.
    c[2].data.insert(c[2].data.end(), {1, 2, 3});          // bytes after the zlib stream are dropped
    EXPECT_TRUE(loads(c));
    c = good;
    const Bytes z = c[2].data;                             // one byte per IDAT
    c.erase(c.begin() + 2);
    // Inserting at 2 + i keeps the bytes in order and IEND last, while the two-byte zlib header
    // and the checksum are spread over several chunks.
    for (size_t i = 0; i < z.size(); ++i) c.insert(c.begin() + 2 + i, Chunk{"IDAT", Bytes{z[i]}});
    EXPECT_TRUE(loads(c));
}

TEST(PngRead, SizesThatDoNotFitAreRefusedBeforeAllocating)
{
    // Both slots are replaced together, so that a block is freed by the counterpart of the
    // function that made it.
    ibitmap_funcset(IBITMAP_SLOT_MALLOC, reinterpret_cast<void *>(recording_malloc));
    ibitmap_funcset(IBITMAP_SLOT_FREE, reinterpret_cast<void *>(plain_free));
    const struct {
        std::uint32_t w, h;
        int depth, colour;
    } sizes[] = {
        {0x7FFFFFFF, 0x7FFFFFFF, 16, 6},
        {0x7FFFFFFF, 1, 8, 2},
        {0x40000000, 1, 16, 6},   // a row of 8 GiB
        {1, 0x7FFFFFFF, 1, 0},    // a line table that does not fit on 32-bit hosts
    };
    for (const auto &s : sizes) {
        std::vector<Chunk> c = small_rgb();
        // Only IHDR is rewritten; the IDAT still holds the small 8 x 4 picture. The refusal
        // therefore has to come from the stated size.
        c[0].data.clear();
        put_be32(c[0].data, s.w);
        put_be32(c[0].data, s.h);
        c[0].data.insert(c[0].data.end(), {static_cast<unsigned char>(s.depth), static_cast<unsigned char>(s.colour), 0, 0, 0});
        g_largest = 0;
        IBITMAP *b = load_bytes(build(c));
        EXPECT_EQ(b, nullptr) << s.w << " x " << s.h;
        if (b) ibitmap_release(b);
        // A request above 2^31 - 1 would mean that a size was passed on to the allocator without
        // being checked.
        EXPECT_LE(g_largest, static_cast<size_t>(0x7FFFFFFF)) << s.w << " x " << s.h;
    }
    ibitmap_funcset(IBITMAP_SLOT_MALLOC, nullptr);
    ibitmap_funcset(IBITMAP_SLOT_FREE, nullptr);
}

// A TGA whose ID is 137 bytes long starts with 0x89 like a PNG: it still loads, on both kinds of stream.
TEST(PngRead, TgaWithAnId137BytesLongStillLoads)
{
    // Type 2 with 3 x 2 pixels of 24 bits. The header is followed by 137 ID bytes and 18 pixel
    // bytes, 173 in all.
    Bytes tga = {137, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 24, 0x20};
    for (int i = 0; i < 137; ++i) tga.push_back(static_cast<unsigned char>(i));
    for (int i = 0; i < 18; ++i) tga.push_back(static_cast<unsigned char>(i * 13));
    BitmapPtr a(load_bytes(tga));
    ASSERT_NE(a.get(), nullptr);
    EXPECT_EQ(a->bpp, 24);
    EXPECT_EQ(iget_pixel(a.get(), 0, 0), 26u << 16 | 13u << 8);   // blue, green, red bytes 0, 13, 26
    HostStream hs(tga);
    BitmapPtr b(iload_picture(&hs.s, nullptr));
    ASSERT_NE(b.get(), nullptr);
    EXPECT_EQ(nz_pixels(a.get()), nz_pixels(b.get()));
    // Telling the two formats apart takes more than the first byte. The count must still equal the
    // file size, so bytes looked at for that purpose are not counted twice.
    EXPECT_EQ(hs.s.count, static_cast<int>(tga.size()));
    // 0x89 'P' and then anything but the rest of the signature: null.
    EXPECT_EQ(load_bytes(Bytes{0x89, 'P', 'N', 'G', 0, 0, 0, 0, 0, 0}), nullptr);
}

// ---- filters -------------------------------------------------------------------------------

TEST(PngFilter, Sse2RowsMatchTheScalarRuleByteForByte)
{
    // The SSE2 functions are called directly below, so the test must not run on a processor
    // without these instructions.
    if (!nz_cpu_has(kCpuSse2)) GTEST_SKIP() << "no SSE2 on this processor";
    std::mt19937 rng(17);
    for (int bpp : {1, 2, 3, 4, 6, 8})
        for (size_t pixels : {1, 2, 5, 37, 640})
            for (int type = 1; type <= 4; ++type)
                for (int rep = 0; rep < 4; ++rep) {
                    const size_t n = pixels * bpp;
                    Bytes row(n), prev(n);   // exact sizes: an over-read shows under the sanitizers
                    // The first repetition uses only the values 0 to 2, which makes equal
                    // distances in the Paeth rule frequent and so tests how ties are settled. The
                    // others use the full byte range.
                    for (auto &v : row) v = static_cast<unsigned char>(rng() % (rep ? 256 : 3));
                    for (auto &v : prev) v = static_cast<unsigned char>(rng() % (rep ? 256 : 3));
                    Bytes a = row, b = row;
                    png_unfilter_row_scalar(type, a.data(), prev.data(), n, bpp);
                    const bool took = png_unfilter_row_sse2(type, b.data(), prev.data(), n, bpp);
                    // The SSE2 version takes the Up filter at any pixel size, as it needs no left
                    // neighbour, but the other three only at 3 or 4 bytes per pixel. It returns
                    // false for the rest, and those rows are not compared.
                    EXPECT_EQ(took, type == kPngUp || bpp == 3 || bpp == 4) << type << " " << bpp;
                    if (took) {
                        EXPECT_EQ(a, b) << "type " << type << " bpp " << bpp << " n " << n;
                    }
                }
    // The writer's choice: same filter, same bytes; rows of mixed texture so every filter wins somewhere.
    int wins[5] = {};
    for (int bpp : {1, 2, 3, 4, 6, 8})
        for (size_t n : {size_t(5), size_t(31), size_t(32), size_t(33), size_t(47), size_t(1000)})
            for (int rep = 0; rep < 12; ++rep) {
                Bytes row(n), prev(n), a(n), b(n);
                for (size_t i = 0; i < n; ++i) {
                    // The four textures are a slope, a flat row, a pattern repeating with the
                    // pixel, and noise.
                    const int base = rep % 4 == 0 ? int(i) * 3 : rep % 4 == 1 ? 90 : rep % 4 == 2 ? int(i % bpp) * 50 : int(rng());
                    prev[i] = static_cast<unsigned char>(base + rng() % 5);
                    // Every third repetition stays within 2 of the row above, which suits the Up
                    // filter; the others follow the texture with noise of a varying width.
                    row[i] = static_cast<unsigned char>(rep % 3 == 0 ? prev[i] + rng() % 3 : base + rng() % (rep % 5 + 1));
                }
                const int ta = png_choose_filter_scalar(row.data(), prev.data(), n, bpp, a.data());
                const int tb = png_choose_filter_sse2(row.data(), prev.data(), n, bpp, b.data());
                EXPECT_EQ(ta, tb) << "bpp " << bpp << " n " << n << " rep " << rep;
                // The filtered bytes are compared as well as the type, since the writer uses the
                // bytes that the choice leaves in the output row.
                EXPECT_EQ(a, b) << "bpp " << bpp << " n " << n << " rep " << rep;
                ++wins[ta];
            }
    // Guards the test data: a filter that never wins would leave its branch of the two functions
    // compared only as a loser.
    for (int type = 0; type <= 4; ++type) EXPECT_GT(wins[type], 0) << "filter " << type << " never chosen";

    // No pixels, fewer than the four that fill a 16-byte vector, exactly four, and counts with a
    // remainder.
    for (size_t pixels : {0, 1, 3, 4, 9, 333}) {
        Bytes src(pixels * 4), a(src.size()), b(src.size());
        for (auto &v : src) v = static_cast<unsigned char>(rng());
        png_rgba_to_argb_scalar(src.data(), a.data(), pixels);
        png_rgba_to_argb(src.data(), b.data(), pixels);
        EXPECT_EQ(a, b) << pixels;
        if (pixels) {
            // Both versions could agree and both be wrong, so the order is also checked directly:
            // bytes 0 and 2 change places.
            EXPECT_EQ(a[0], src[2]);
            EXPECT_EQ(a[2], src[0]);
        }
    }
}

TEST(PngFilter, Sse2ChecksumIsZlibs)
{
    if (!nz_cpu_has(kCpuSse2)) GTEST_SKIP() << "no SSE2 on this processor";
    std::mt19937 rng(3);
    // 5552 is the number of bytes zlib sums before it has to reduce modulo 65521, so the sizes
    // around it test that boundary; 100000 needs many such rounds.
    for (size_t n : {0, 1, 15, 16, 17, 5551, 5552, 5553, 100000}) {
        Bytes ones(n, 255), noise(n);   // all 255 is the largest sum between reductions
        for (auto &v : noise) v = static_cast<unsigned char>(rng());
        for (const Bytes *b : {&ones, &noise})
            for (std::uint32_t start : {1u, 65520u << 16 | 65520u, 12345u << 16 | 678u}) {
                // (zlib answers 1 for no data at all, not the value it was given)
                const uLong want = n ? adler32(start, b->data(), static_cast<uInt>(n)) : start;
                EXPECT_EQ(png_adler32_sse2(start, b->data(), n), want) << n;
            }
    }
}

// Works out the best filter by trying all five, then requires png_choose_filter to agree. Each
// trial also undoes its filter, which must give back the row.
TEST(PngFilter, FilteringThenUnfilteringGivesTheRowAndTheChoiceIsTheSmallestSum)
{
    std::mt19937 rng(5);
    for (int bpp : {1, 2, 3, 4, 6, 8})
        for (size_t n : {size_t(1), size_t(7), size_t(96)}) {
            Bytes row(n * bpp), prev(n * bpp), out(n * bpp);
            // Values between 100 and 139 keep neighbours close, so the differences are small and
            // the filters compete.
            for (auto &v : row) v = static_cast<unsigned char>(rng() % 40 + 100);
            for (auto &v : prev) v = static_cast<unsigned char>(rng() % 40 + 100);
            unsigned long long best = ~0ull;
            int best_type = -1;
            for (int type = 0; type <= 4; ++type) {
                png_filter_row(type, row.data(), prev.data(), row.size(), bpp, out.data());
                unsigned long long sum = 0;
                // Each filtered byte counts as a signed difference: 3 adds 3, and 253, which is
                // -3, adds 3 as well.
                for (unsigned char v : out) sum += v < 128 ? v : 256 - v;
                // The strict comparison gives a tie to the lower filter type, and the function
                // under test has to settle ties the same way.
                if (sum < best) best = sum, best_type = type;
                // This works in place and turns the output back into the row, so the sum has to be
                // taken before it.
                png_unfilter_row(type, out.data(), prev.data(), out.size(), bpp);
                EXPECT_EQ(out, row) << "type " << type << " bpp " << bpp;
            }
            Bytes chosen(row.size());
            EXPECT_EQ(png_choose_filter(row.data(), prev.data(), row.size(), bpp, chosen.data()), best_type);
            png_unfilter_row(best_type, chosen.data(), prev.data(), chosen.size(), bpp);
            EXPECT_EQ(chosen, row);
        }
}

// ---- writer ---------------------------------------------------------------------------------

Bytes save_to_memory(const IBITMAP *b, const IRGB *pal, int *result)
{
    // Five bytes a pixel is one more than the widest format holds, and the extra 64 KiB covers the
    // chunks and the palette, so random data that hardly compresses still fits.
    Bytes buf(static_cast<size_t>(b->w) * b->h * 5 + (1 << 16));
    ISTREAM s{};
    is_init_mem(&s, buf.data(), static_cast<int>(buf.size()));
    *result = isave_png(&s, b, pal);
    buf.resize(static_cast<size_t>(s.pos));
    return buf;
}

// Returns a random bitmap that the caller has to release. The top byte matters only at 32 bits: 1
// asks for alpha that varies across the row, any other value is used for every pixel.
IBITMAP *picture(int bpp, unsigned top, std::mt19937 &rng, int w = 37, int h = 23)
{
    IBITMAP *b = ibitmap_create(w, h, bpp);
    nz_fill_random(b, rng);
    if (bpp == 32)
        for (int y = 0; y < b->h; ++y)
            for (int x = 0; x < b->w; ++x)
                iput_pixel32(b, x, y, (iget_pixel32(b, x, y) & 0xFFFFFF) | (top == 1 ? (x * 7u & 0xFF) << 24 : top << 24));
    return b;
}

// Writes each kind of bitmap, checks the colour type byte in the file and reads the file back.
// Colours are compared, not stored values, because 15-, 16- and some 32-bit bitmaps come back at
// another depth.
TEST(PngWrite, RoundTripsThroughTheReaderWithTheColourTypeOfTheBitmap)
{
    std::mt19937 rng(9);
    IRGB pal[256];
    for (int i = 0; i < 256; ++i) pal[i] = {static_cast<unsigned char>(rng()), static_cast<unsigned char>(rng()), static_cast<unsigned char>(rng()), 0};
    const struct {
        int bpp;
        unsigned top, mode, mask;
        int colour, back_bpp;
        unsigned back_mask;
    } cases[] = {
        {8, 0, 0, 0, 3, 8, 0xFFFF},                     // a fresh bitmap's mask 0 is no transparency
        {8, 0, 0, 0x0000FFFF, 3, 8, 0xFFFF},
        {8, 0, 0, 0x01000007, 3, 8, 0x01000007},        // transparent index kept as the GIF writer keeps it
        {8, 0, 0, 0x00120003, 3, 8, 0x01000003},
        {8, 0, 0x10, 0x00000005, 3, 8, 0x01000005},
        {15, 0, 0, 0, 2, 24, 0},
        {16, 0, 0, 0, 2, 24, 0},
        {24, 0, 0, 0, 2, 24, 0},
        {24, 0, IMODE_SWAPRB, 0, 2, 24, 0},
        {32, 0, 0, 0, 2, 24, 0},                        // every top byte 0: no alpha
        {32, 1, 0, 0, 6, 32, 0},                        // varying top bytes: alpha
        {32, 0, IMODE_ALPHA, 0, 6, 32, 0},              // IMODE_ALPHA: alpha even when all 0
        {32, 0xFF, IMODE_SWAPRB, 0, 6, 32, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("bpp " + std::to_string(c.bpp) + " mode " + std::to_string(c.mode) + " mask " + std::to_string(c.mask));
        BitmapPtr b(picture(c.bpp, c.top, rng));
        b->mode = c.mode;
        b->mask = c.mask;
        int r;
        const Bytes f = save_to_memory(b.get(), pal, &r);
        ASSERT_EQ(r, 0);
        ASSERT_GT(f.size(), 33u);
        // The colour type is at 8 bytes of signature, 8 of chunk length and type, and 9 into the
        // IHDR data: 25.
        EXPECT_EQ(f[25], c.colour);
        IRGB back_pal[256];
        BitmapPtr back2(ipic_load_mem(f.data(), static_cast<int>(f.size()), back_pal));
        ASSERT_NE(back2.get(), nullptr);
        ASSERT_EQ(back2->bpp, c.back_bpp);
        EXPECT_EQ(back2->mask, c.back_mask);
        int bad = 0;
        for (int y = 0; y < b->h; ++y)
            for (int x = 0; x < b->w; ++x) {
                // The original is converted with its own depth, red-blue order and palette, the
                // loaded one always in normal order, so a swapped bitmap has to be put right by
                // the writer.
                const unsigned want = ipixel_to_argb(iget_pixel(b.get(), x, y), c.bpp, c.mode & IMODE_SWAPRB, pal);
                const unsigned got = ipixel_to_argb(iget_pixel(back2.get(), x, y), back2->bpp, 0, back_pal);
                // The top byte counts only where the file has an alpha channel.
                const unsigned keep = c.colour == 6 ? 0xFFFFFFFFu : 0xFFFFFFu;
                if ((want & keep) != (got & keep)) ++bad;
            }
        EXPECT_EQ(bad, 0);
    }
}

// Blocks the allocation slot was asked for from a thread other than the main one.
std::thread::id g_main_thread;
// Atomic because several worker threads could count at the same moment.
std::atomic<int> g_foreign_allocations{0};
void *NZ_CDECL main_thread_malloc(size_t n)
{
    // A foreign request is counted but still served, so the save finishes and the test can report
    // it instead of breaking off.
    if (std::this_thread::get_id() != g_main_thread) ++g_foreign_allocations;
    return std::malloc(n);
}

// Pictures of 512 KiB or more are deflated in segments on several threads:
// they join into one valid zlib stream, the file is the same whatever the
// number of threads, and every block is allocated on the calling thread.
TEST(PngWrite, LargePicturesJoinTheirSegmentsIntoOneStream)
{
    std::mt19937 rng(8);
    g_main_thread = std::this_thread::get_id();
    g_foreign_allocations = 0;
    for (int bpp : {8, 24, 32}) {
        SCOPED_TRACE(bpp);
        // Even at 8 bits the 600600 pixel bytes are above 512 KiB (524288), so all three depths
        // take the segmented path.
        BitmapPtr b(ibitmap_create(1001, 600, bpp));   // 8-bit: five segments
        for (int y = 0; y < b->h; ++y)
            for (int x = 0; x < b->w; ++x) {
                // A slope with a little noise: it compresses, yet does not repeat so evenly that a
                // fault where two segments meet would go unseen.
                const unsigned v = x * 977u + y * 131u + rng() % 9;
                if (bpp == 8) iput_pixel8(b.get(), x, y, (x / 7 + y / 5 + rng() % 3) & 255);
                else if (bpp == 24) iput_pixel24(b.get(), x, y, v & 0xFFFFFF);
                else iput_pixel32(b.get(), x, y, v ^ static_cast<unsigned>(y) << 24);
            }
        IRGB pal[256];
        for (int i = 0; i < 256; ++i) pal[i] = {static_cast<unsigned char>(i), static_cast<unsigned char>(i / 2), 7, 0};
        Bytes files[3];
        const unsigned caps[3] = {1, 3, 0};
        // The slots are replaced only around the saves, so the bitmap itself is made and released
        // with the functions normally in place.
        ibitmap_funcset(IBITMAP_SLOT_MALLOC, reinterpret_cast<void *>(main_thread_malloc));
        ibitmap_funcset(IBITMAP_SLOT_FREE, reinterpret_cast<void *>(plain_free));
        for (int i = 0; i < 3; ++i) {
            files[i].resize(static_cast<size_t>(b->w) * b->h * 5 + (1 << 16));
            ISTREAM s{};
            is_init_mem(&s, files[i].data(), static_cast<int>(files[i].size()));
            EXPECT_EQ(png_save_threads(&s, b.get(), pal, caps[i]), 0) << caps[i];
            files[i].resize(static_cast<size_t>(s.pos));
        }
        ibitmap_funcset(IBITMAP_SLOT_MALLOC, nullptr);
        ibitmap_funcset(IBITMAP_SLOT_FREE, nullptr);
        EXPECT_EQ(g_foreign_allocations, 0);
        EXPECT_EQ(files[0], files[1]);
        EXPECT_EQ(files[0], files[2]);
        IRGB back_pal[256];
        // Reading one file is enough, since the three have just been found equal.
        BitmapPtr back(ipic_load_mem(files[0].data(), static_cast<int>(files[0].size()), back_pal));
        ASSERT_NE(back.get(), nullptr);
        ASSERT_EQ(back->bpp, bpp);
        EXPECT_EQ(nz_pixels(back.get()), nz_pixels(b.get()));
    }
}

TEST(PngWrite, RefusesBadBitmapsAndReportsEveryWriteFailure)
{
    std::mt19937 rng(2);
    BitmapPtr b(picture(24, 0, rng));
    int r;
    const Bytes full = save_to_memory(b.get(), nullptr, &r);
    ASSERT_EQ(r, 0);
    // A memory block too small at every length: -1.
    for (size_t n = 0; n < full.size(); n += (n < 64 ? 1 : 97)) {
        // One byte more than the stream is told about, so that a length of 0 still comes with a
        // valid address. Every length below 64 is tried, which covers the signature and IHDR byte
        // by byte; beyond that every 97th is.
        Bytes buf(n + 1);
        ISTREAM s{};
        is_init_mem(&s, buf.data(), static_cast<int>(n));
        EXPECT_EQ(isave_png(&s, b.get(), nullptr), -1) << n;
    }
    EXPECT_EQ(isave_png_file("no_such_dir/out.png", b.get(), nullptr), -1);
    EXPECT_EQ(ipic_load_file("no_such_dir/out.png", 0, nullptr), nullptr);
}

bool have_tool(const char *name)
{
#if defined(_WIN32)
    (void)name;
    return false;   // the independent decoders are checked on the Linux targets
#else
    // The shell's "command -v" exits with 0 only if it finds the name, and its output is thrown
    // away.
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
#endif
}

TEST(PngWrite, ImageMagickAndLibpngReadWhatTheWriterWrites)
{
    if (!have_tool("convert") || !have_tool("pngfix")) GTEST_SKIP() << "ImageMagick or libpng-tools missing on this target";
    std::mt19937 rng(4);
    IRGB pal[256];
    for (int i = 0; i < 256; ++i) pal[i] = {static_cast<unsigned char>(i * 3), static_cast<unsigned char>(255 - i), static_cast<unsigned char>(i ^ 0x5A), 0};
    // The large ones are deflated in segments.
    const struct {
        int bpp, w, h;
    } cases[] = {{8, 37, 23}, {16, 37, 23}, {24, 37, 23}, {32, 37, 23}, {8, 1001, 600}, {32, 700, 400}};
    for (const auto &c : cases) {
        const int bpp = c.bpp;
        SCOPED_TRACE(std::to_string(bpp) + " bits, " + std::to_string(c.w) + " x " + std::to_string(c.h));
        BitmapPtr b(picture(bpp, bpp == 32 ? 1 : 0, rng, c.w, c.h));
        // Bit 24 together with index 2 makes that index transparent, which the alpha check below
        // expects.
        if (bpp == 8) b->mask = 0x01000002;
        const std::string path = "png_written_" + std::to_string(bpp) + ".png", rgba = path + ".rgba";
        ASSERT_EQ(isave_png_file(path.c_str(), b.get(), pal), 0);
        // Has the file decoded by ImageMagick into bare 8-bit red, green, blue and alpha, four
        // bytes a pixel without a header.
        ASSERT_EQ(std::system(("convert '" + path + "' -depth 8 'rgba:" + rgba + "'").c_str()), 0);
        const Bytes ref = nz_read_file(rgba);
        ASSERT_EQ(ref.size(), static_cast<size_t>(b->w) * b->h * 4);
        int bad = 0;
        for (int y = 0; y < b->h; ++y)
            for (int x = 0; x < b->w; ++x) {
                const unsigned c = ipixel_to_argb(iget_pixel(b.get(), x, y), bpp, 0, pal);
                const unsigned char *e = &ref[(static_cast<size_t>(y) * b->w + x) * 4];
                // The expected alpha is the top byte at 32 bits, 0 for the transparent index 2 at
                // 8 bits, and 255 for everything else.
                const unsigned a = bpp == 32 ? c >> 24 : bpp == 8 && iget_pixel(b.get(), x, y) == 2 ? 0 : 255;
                // The reference has red first, while the converted value has red in bits 16 to 23.
                // Colours are compared even where the pixel is fully transparent.
                if (e[0] != (c >> 16 & 255) || e[1] != (c >> 8 & 255) || e[2] != (c & 255) || e[3] != a) ++bad;
            }
        EXPECT_EQ(bad, 0);
        // pngfix exits 0 only for a file without any error or warning.
        EXPECT_EQ(std::system(("pngfix -q '" + path + "'").c_str()), 0);
        // Two of the cases have the same depth and so share these names; removing the files keeps
        // one round from reading what another left.
        std::remove(path.c_str());
        std::remove(rgba.c_str());
    }
}

} // namespace

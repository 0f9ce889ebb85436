// Files the writers make, read back by independent decoders (ImageMagick,
// giflib's gif2rgb) with the same pixels.
#include "codec/codec.h"
#include "picture_test_util.h"

#include "core/core.h"
#include "convert/pixel_formats.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

// The shell's "command -v" exits with 0 when it can resolve the name, so the exit status alone is
// the answer and its output is thrown away. The name goes into the command unquoted, so pass a
// single plain word.
bool have_tool(const char *name)
{
#if defined(_WIN32)
    (void)name;
    return false;   // Windows has a "convert" of its own; the Linux targets run these checks
#else
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
#endif
}

// A 13 x 7 picture of every depth, with a palette for the 8-bit one.
IBITMAP *picture(int bpp, IRGB *pal)
{
    // Seeding with the depth gives each depth its own picture, the same on every run. The palette
    // is drawn from the same generator after the pixels, so changing the order of these steps
    // changes the test data.
    std::mt19937 rng(static_cast<unsigned>(bpp));
    IBITMAP *b = ibitmap_create(13, 7, bpp);
    nz_fill_random(b, rng);
    // Full alpha everywhere means a decoder that applies alpha and one that drops it give the same
    // RGB.
    if (bpp == 32)
        for (int y = 0; y < b->h; ++y)
            for (int x = 0; x < b->w; ++x) iput_pixel32(b, x, y, iget_pixel32(b, x, y) | 0xFF000000u);
    for (int i = 0; i < 256; ++i) pal[i] = {static_cast<unsigned char>(rng()), static_cast<unsigned char>(rng()), static_cast<unsigned char>(rng()), 0};
    b->mask = 0xFFFF;
    return b;
}

// Expects rgb as tightly packed R, G, B bytes with the top row first. The text in what labels
// failures and also selects the comparison for 16-bit TGA.
void expect_same_rgb(const IBITMAP *bmp, const IRGB *pal, const Bytes &rgb, const std::string &what)
{
    // The loop below indexes rgb without further checks, so a short buffer has to stop here. A
    // fatal failure returns from this helper only; the calling test carries on.
    ASSERT_EQ(rgb.size(), static_cast<size_t>(bmp->w) * bmp->h * 3) << what;
    int bad = 0;
    for (int y = 0; y < bmp->h; ++y)
        for (int x = 0; x < bmp->w; ++x) {
            // The writers store what the decoding rule gives, truncated to 5 bits for 16-bit TGA.
            Rgba p = nz_pixel_rgba(bmp, pal, x, y);
            // With a width of 13, pixel (2, 1) starts at (1 * 13 + 2) * 3 = 45.
            const unsigned char *e = &rgb[(static_cast<size_t>(y) * bmp->w + x) * 3];
            const bool five = what.find(".tga") != std::string::npos && (bmp->bpp == 15 || bmp->bpp == 16);
            // The decoder has widened 5 bits to 8, so its value is scaled back with rounding: 132
            // gives (132 * 31 + 127) / 255 = 16, and a source value of 132 >> 3 is also 16.
            const bool same = five ? (p.r >> 3 == (e[0] * 31 + 127) / 255 && p.g >> 3 == (e[1] * 31 + 127) / 255 &&
                                      p.b >> 3 == (e[2] * 31 + 127) / 255)
                                   : (p.r == e[0] && p.g == e[1] && p.b == e[2]);
            if (!same) ++bad;
        }
    EXPECT_EQ(bad, 0) << what;
}

// Raw rgb output has no header, so the file is pixels only, and -auto-orient applies any stored
// orientation first. The path sits inside single quotes and must not contain one.
Bytes imagemagick_rgb(const std::string &path)
{
    const std::string out = path + ".rgb";
    const std::string cmd = "convert '" + path + "' -auto-orient -depth 8 'rgb:" + out + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    Bytes b = nz_read_file(out);
    std::remove(out.c_str());
    return b;
}

TEST(Readback, ImageMagickReadsWhatTheWritersWrite)
{
    if (!have_tool("convert")) GTEST_SKIP() << "ImageMagick's convert is not available on this target";
    for (int bpp : {8, 15, 16, 24, 32}) {
        IRGB pal[256];
        BitmapPtr b(picture(bpp, pal));
        const std::string bmp_path = "codec_readback_" + std::to_string(bpp) + ".bmp";
        // The ".tga" suffix matters beyond the file name: expect_same_rgb looks for it to allow
        // 5-bit precision.
        const std::string tga_path = "codec_readback_" + std::to_string(bpp) + ".tga";
        ASSERT_EQ(isave_bmp_file(bmp_path.c_str(), b.get(), pal), 0);
        ASSERT_EQ(isave_tga_file(tga_path.c_str(), b.get(), pal), 0);
        expect_same_rgb(b.get(), pal, imagemagick_rgb(bmp_path), bmp_path);
        expect_same_rgb(b.get(), pal, imagemagick_rgb(tga_path), tga_path);
        std::remove(bmp_path.c_str());
        std::remove(tga_path.c_str());
        if (bpp == 8) {
            const char *gif_path = "codec_readback.gif";
            ASSERT_EQ(isave_gif_file(gif_path, b.get(), pal), 0);
            expect_same_rgb(b.get(), pal, imagemagick_rgb(gif_path), "gif");
            std::remove(gif_path);
        }
    }
}

TEST(Readback, GiflibReadsWhatTheGifWriterWrites)
{
    if (!have_tool("gif2rgb") || !have_tool("giftext")) GTEST_SKIP() << "giflib tools are not available on this target";
    IRGB pal[256];
    // This is 76800 noisy pixels, far more than a single 4096-entry LZW code table can cover.
    BitmapPtr b(ibitmap_create(320, 240, 8));
    std::mt19937 rng(3);
    nz_fill_random(b.get(), rng);
    // Red equals the index, so no two entries are alike and a wrong index shows as a wrong colour.
    // Green wraps to a byte: entry 40 gets 280 - 256 = 24.
    for (int i = 0; i < 256; ++i) pal[i] = {static_cast<unsigned char>(i), static_cast<unsigned char>(i * 7), static_cast<unsigned char>(255 - i), 0};
    b->mask = 0x00120005;
    b->mode = 0x00010002;
    const char *path = "codec_giflib.gif";
    ASSERT_EQ(isave_gif_file(path, b.get(), pal), 0);
    // The -1 option puts interleaved RGB into one file instead of one file per channel, which is
    // the layout expect_same_rgb needs.
    ASSERT_EQ(std::system("gif2rgb -1 -o codec_giflib.rgb codec_giflib.gif"), 0);
    expect_same_rgb(b.get(), pal, nz_read_file("codec_giflib.rgb"), "gif2rgb");
    ASSERT_EQ(std::system("giftext codec_giflib.gif > codec_giflib.txt"), 0);
    const Bytes text = nz_read_file("codec_giflib.txt");
    const std::string s(text.begin(), text.end());
    EXPECT_NE(s.find("RUREDIVU.ZA"), std::string::npos) << s.substr(0, 400);
    EXPECT_NE(s.find("Transparency on"), std::string::npos);
    for (const char *f : {"codec_giflib.gif", "codec_giflib.rgb", "codec_giflib.txt"}) std::remove(f);
}

} // namespace

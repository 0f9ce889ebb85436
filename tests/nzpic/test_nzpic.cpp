// nzpic end to end: the program is run as a user runs it, and what it writes
// is read back and compared with the same work done here in process.
#include "nz_test_util.h"

#include "font/font.h"
#include "core/core.h"
#include "convert/convert.h"
#include "convert/pixel_formats.h"
#include "codec/codec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#if !defined(_WIN32)
#  include <sys/wait.h>
#endif

namespace {

#if defined(_WIN32)
const char kProgram[] = "nzpic.exe";
#else
const char kProgram[] = "./nzpic";
#endif

struct Outcome {
    int code;
    std::string out, err;
};

std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool exists(const std::string &path)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

// Runs a shell command that sends nzpic's output to nzpic_stdout.txt and
// nzpic_stderr.txt in the test's working directory.
Outcome run_command(const std::string &cmd)
{
    std::remove("nzpic_stdout.txt");
    std::remove("nzpic_stderr.txt");
    int status = std::system(cmd.c_str());
#if !defined(_WIN32)
    status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    return {status, slurp("nzpic_stdout.txt"), slurp("nzpic_stderr.txt")};
}

// Runs nzpic from the test's working directory (where the build puts both
// the program and the library) with `args`, already quoted for the shell.
Outcome nzpic(const std::string &args)
{
    return run_command(std::string(kProgram) + " " + args + " >nzpic_stdout.txt 2>nzpic_stderr.txt");
}

void write_bytes(const std::string &path, const std::vector<unsigned char> &bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct Picture {
    BitmapPtr bmp;
    std::vector<IRGB> palette;
};

Picture load(const std::string &path)
{
    std::vector<IRGB> pal(256, IRGB{0, 0, 0, 0});
    IBITMAP *bmp = ipic_load_file(path.c_str(), 0, pal.data());
    return {BitmapPtr(bmp), pal};
}

std::vector<IRGB> default_colours()
{
    std::vector<IRGB> pal(256, IRGB{0, 0, 0, 0});
    idefault_palette(pal.data());
    return pal;
}

bool same_colours(const std::vector<IRGB> &a, const std::vector<IRGB> &b)
{
    for (int i = 0; i < 256; ++i)
        if (a[i].r != b[i].r || a[i].g != b[i].g || a[i].b != b[i].b) return false;
    return true;
}

// A 24-bit picture with smooth ramps and hard edges, so dithering shows.
IBITMAP *make_truecolour(int w, int h)
{
    IBITMAP *bmp = ibitmap_create(w, h, 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned int r = x * 255 / (w - 1), g = y * 255 / (h - 1), b = ((x / 4 + y / 4) & 1) * 200 + 20;
            iput_pixel24(bmp, x, y, r << 16 | g << 8 | b);
        }
    return bmp;
}

// An 8-bit picture over a palette of 16 colours.
IBITMAP *make_indexed(int w, int h, std::vector<IRGB> &pal)
{
    pal.assign(256, IRGB{0, 0, 0, 0});
    for (int i = 0; i < 16; ++i)
        pal[i] = IRGB{static_cast<unsigned char>(i * 16), static_cast<unsigned char>(255 - i * 12),
                      static_cast<unsigned char>(i * 5), 0};
    IBITMAP *bmp = ibitmap_create(w, h, 8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) bmp->line[y][x] = static_cast<unsigned char>((x + 3 * y) % 16);
    return bmp;
}

// The in-process twin of an 8-bit output: dithered with `kernel`, or best fit
// (-1), to `pal`.
IBITMAP *indexed_like_nzpic(const IBITMAP *src, const IRGB *pal, int kernel, int flags)
{
    IBITMAP *dst = ibitmap_create(src->w, src->h, 8);
    if (kernel < 0) {
        iconvert_slow(dst, 0, 0, src, 0, 0, src->w, src->h, pal, flags);
    } else {
        std::vector<unsigned char> work(static_cast<size_t>(48 * (src->w + 6)));
        iconvert_dither(dst, 0, 0, src, 0, 0, src->w, src->h, pal, flags, kernel, work.data(),
                         static_cast<int>(work.size()));
    }
    return dst;
}

// What ipic_convert gives: the whole picture through iconvert_blit.
IBITMAP *converted(const IBITMAP *src, int bpp, const IRGB *pal, int flags)
{
    IBITMAP *dst = ibitmap_create(src->w, src->h, bpp);
    iconvert_blit(dst, 0, 0, src, 0, 0, src->w, src->h, pal, flags);
    return dst;
}

class Nzpic : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        truecolour_ = new BitmapPtr(make_truecolour(37, 21));
        ASSERT_EQ(isave_bmp_file("nzpic_rgb.bmp", truecolour_->get(), nullptr), 0);
        indexed_ = new BitmapPtr(make_indexed(13, 9, indexed_pal_));
        ASSERT_EQ(isave_bmp_file("nzpic_pal.bmp", indexed_->get(), indexed_pal_.data()), 0);
        // The GIF words: transparent index 5, user flag byte 0x12, user values -2 and 300.
        (*indexed_)->mask = 0x12u << 16 | 5;
        (*indexed_)->mode = 0xFFFEu << 16 | 300;
        ASSERT_EQ(isave_gif_file("nzpic_words.gif", indexed_->get(), indexed_pal_.data()), 0);
        (*indexed_)->mask = 0;
        (*indexed_)->mode = 0;
    }
    static void TearDownTestSuite()
    {
        delete truecolour_;
        delete indexed_;
        for (const char *f : {"nzpic_rgb.bmp", "nzpic_pal.bmp", "nzpic_words.gif", "nzpic_out.bmp", "nzpic_out.tga",
                              "nzpic_out.gif", "nzpic_stdout.txt", "nzpic_stderr.txt", "nzpic_junk.bmp",
                              "nzpic_empty.tga", "nzpic_p16.bmp"})
            std::remove(f);
    }
    void SetUp() override
    {
        for (const char *f : {"nzpic_out.bmp", "nzpic_out.tga", "nzpic_out.gif"}) std::remove(f);
    }

    static BitmapPtr *truecolour_;
    static BitmapPtr *indexed_;
    static std::vector<IRGB> indexed_pal_;
};

BitmapPtr *Nzpic::truecolour_;
BitmapPtr *Nzpic::indexed_;
std::vector<IRGB> Nzpic::indexed_pal_;

TEST_F(Nzpic, HelpListsEveryCommandAndNoArgumentsIsAUsageError)
{
    Outcome r = nzpic("--help");
    EXPECT_EQ(r.code, 0);
    for (const char *word : {"usage: nzpic", "info FILE", "convert IN OUT", "--dither fs|burkes|stucki", "--swaprb",
                             "text OUT TEXT", "--style", "--library", "exit codes"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
    r = nzpic("convert --help");
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("usage: nzpic"), std::string::npos);

    r = nzpic("");
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("usage: nzpic"), std::string::npos);
}

TEST_F(Nzpic, InfoOfAGifShowsItsWords)
{
    Outcome r = nzpic("info nzpic_words.gif");
    ASSERT_EQ(r.code, 0) << r.err;
    for (const char *line : {"format:         GIF", "size:           13 x 9", "depth:          8 bits",
                             "palette:        256 entries", "mask:           0x00120005", "transparent:  index 5",
                             "user flags:   0x12", "mode:           0xFFFE012C", "user values:  -2, 300"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

TEST_F(Nzpic, InfoCountsThePaletteEntriesTheFileSets)
{
    // A 2 x 1 8-bit BMP whose data offset leaves room for 16 palette entries.
    std::vector<unsigned char> f = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54 + 64, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0,
                                    1,   0,   0, 0, 1, 0, 8, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0,  0, 0, 0, 0, 0,
                                    0,   0,   0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 16; ++i) f.insert(f.end(), {static_cast<unsigned char>(i), 0, static_cast<unsigned char>(2 * i), 0});
    f.insert(f.end(), {3, 7, 0, 0});
    write_bytes("nzpic_p16.bmp", f);

    Outcome r = nzpic("info nzpic_p16.bmp --palette");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("format:         BMP"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("palette:        16 entries"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("   15:  30   0  15"), std::string::npos) << r.out;   // red, green, blue
    EXPECT_EQ(r.out.find("   16:"), std::string::npos) << r.out;

    r = nzpic("info nzpic_rgb.bmp");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("depth:          24 bits"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("palette:        none (true colour)"), std::string::npos) << r.out;
}

// Each case: nzpic's output read back equals the same conversion made here.
TEST_F(Nzpic, ConvertMatchesTheLibraryInProcess)
{
    const std::vector<IRGB> def = default_colours();
    struct Case {
        const char *args;
        const char *out;
        int bpp;
        int kernel;     // for 8-bit outputs of the true-colour picture; -2: other
        int flags;
    } cases[] = {
        {"nzpic_rgb.bmp nzpic_out.tga", "nzpic_out.tga", 24, -2, 0},
        {"nzpic_rgb.bmp nzpic_out.tga --bpp 15", "nzpic_out.tga", 15, -2, 0},
        {"nzpic_rgb.bmp nzpic_out.tga --bpp 32 --swaprb", "nzpic_out.tga", 32, -2, ICONV_SWAPRB},
        {"nzpic_rgb.bmp nzpic_out.bmp --swaprb", "nzpic_out.bmp", 24, -2, ICONV_SWAPRB},
        {"nzpic_rgb.bmp nzpic_out.gif", "nzpic_out.gif", 8, IDITHER_FLOYD, 0},
        {"nzpic_rgb.bmp nzpic_out.GIF --dither burkes", "nzpic_out.GIF", 8, IDITHER_BURKES, 0},
        {"nzpic_rgb.bmp nzpic_out.bmp --bpp 8 --dither stucki", "nzpic_out.bmp", 8, IDITHER_STUCKI, 0},
        {"nzpic_rgb.bmp nzpic_out.tga --bpp 8 --dither none", "nzpic_out.tga", 8, -1, 0},
        {"nzpic_rgb.bmp nzpic_out.gif --swaprb", "nzpic_out.gif", 8, IDITHER_FLOYD, ICONV_SWAPRB},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        Outcome r = nzpic(std::string("convert ") + c.args);
        ASSERT_EQ(r.code, 0) << r.err;
        Picture got = load(c.out);
        ASSERT_NE(got.bmp.get(), nullptr);
        // BMP and TGA read 15-bit words back as written; 32-bit TGAs keep alpha 0.
        EXPECT_EQ(got.bmp->bpp, c.bpp);
        BitmapPtr want(c.bpp == 8 ? indexed_like_nzpic(truecolour_->get(), def.data(), c.kernel, c.flags)
                                  : converted(truecolour_->get(), c.bpp, nullptr, c.flags));
        EXPECT_EQ(nz_pixels(got.bmp.get()), nz_pixels(want.get()));
        if (c.bpp == 8) {
            EXPECT_TRUE(same_colours(got.palette, def));
        }
    }
    std::remove("nzpic_out.GIF");
}

TEST_F(Nzpic, ConvertKeepsIndexedPicturesAndTheirPalette)
{
    // 8-bit to 8-bit keeps indices and palette; --swaprb exchanges red and
    // blue in the palette only.
    for (const char *args : {"nzpic_pal.bmp nzpic_out.gif", "nzpic_pal.bmp nzpic_out.tga",
                             "nzpic_pal.bmp nzpic_out.gif --swaprb"}) {
        SCOPED_TRACE(args);
        const bool swap = std::strstr(args, "--swaprb") != nullptr;
        const std::string out = std::strstr(args, ".gif") ? "nzpic_out.gif" : "nzpic_out.tga";
        Outcome r = nzpic(std::string("convert ") + args);
        ASSERT_EQ(r.code, 0) << r.err;
        Picture got = load(out);
        ASSERT_NE(got.bmp.get(), nullptr);
        EXPECT_EQ(got.bmp->bpp, 8);
        EXPECT_EQ(nz_pixels(got.bmp.get()), nz_pixels(indexed_->get()));
        for (int i = 0; i < 16; ++i) {
            const IRGB &a = got.palette[i], &b = indexed_pal_[i];
            EXPECT_EQ(a.r, swap ? b.b : b.r) << i;
            EXPECT_EQ(a.g, b.g) << i;
            EXPECT_EQ(a.b, swap ? b.r : b.b) << i;
        }
    }

    // 8 bits to true colour goes through the picture's own palette.
    Outcome r = nzpic("convert nzpic_pal.bmp nzpic_out.bmp --bpp 24");
    ASSERT_EQ(r.code, 0) << r.err;
    Picture got = load("nzpic_out.bmp");
    ASSERT_NE(got.bmp.get(), nullptr);
    BitmapPtr want(converted(indexed_->get(), 24, indexed_pal_.data(), 0));
    EXPECT_EQ(nz_pixels(got.bmp.get()), nz_pixels(want.get()));
}

TEST_F(Nzpic, GifToGifKeepsTransparencyAndUserValues)
{
    Outcome r = nzpic("convert nzpic_words.gif nzpic_out.gif");
    ASSERT_EQ(r.code, 0) << r.err;
    Picture in = load("nzpic_words.gif"), out = load("nzpic_out.gif");
    ASSERT_NE(out.bmp.get(), nullptr);
    EXPECT_EQ(out.bmp->mask, in.bmp->mask);
    EXPECT_EQ(out.bmp->mode, in.bmp->mode);
    EXPECT_EQ(nz_pixels(out.bmp.get()), nz_pixels(in.bmp.get()));

    // Other formats have no place for them; the pixels and palette survive.
    r = nzpic("convert nzpic_words.gif nzpic_out.bmp");
    ASSERT_EQ(r.code, 0) << r.err;
    Picture bmp = load("nzpic_out.bmp");
    ASSERT_NE(bmp.bmp.get(), nullptr);
    EXPECT_EQ(nz_pixels(bmp.bmp.get()), nz_pixels(in.bmp.get()));
    EXPECT_TRUE(same_colours(bmp.palette, in.palette));
}

TEST_F(Nzpic, TextMatchesTheFontInProcess)
{
    struct Case {
        const char *args;
        int style;
        unsigned int colour, background;
    } cases[] = {
        {"--style opaque --color FF0000", IFONT_OPAQUE, 0xFF0000, 0},
        {"", IFONT_TRANSPARENT, 0xFFFFFF, 0},
        {"--style bold --color 00ff80 --background 102030", IFONT_BOLD, 0x00FF80, 0x102030},
        {"--style shadow --color \"#FFFF00\" --background 0x808080", IFONT_SHADOW, 0xFFFF00, 0x808080},
    };
    const char *text = "Hi there!";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        Outcome r = nzpic(std::string("text nzpic_out.bmp \"") + text + "\" " + c.args);
        ASSERT_EQ(r.code, 0) << r.err;
        Picture got = load("nzpic_out.bmp");
        ASSERT_NE(got.bmp.get(), nullptr);
        BitmapPtr want(ibitmap_create(9 * 8 + 4, 16 + 4, 24));
        ibitmap_fill(want.get(), 0, 0, want->w, want->h, c.background, 0);
        ipixel_font_put(want.get(), 2, 2, c.colour, c.style, text, -1);
        EXPECT_EQ(nz_pixels(got.bmp.get()), nz_pixels(want.get()));
    }

    // Into an 8-bit GIF: best fit to the default palette. A newline starts a
    // line (cmd.exe cannot pass one, so Windows draws one line).
#if defined(_WIN32)
    const int lines = 1;
    Outcome r = nzpic("text nzpic_out.gif \"ab longer\"");
#else
    const int lines = 2;
    Outcome r = nzpic("text nzpic_out.gif \"ab\nlonger\"");
#endif
    const std::vector<IRGB> def = default_colours();
    ASSERT_EQ(r.code, 0) << r.err;
    Picture got = load("nzpic_out.gif");
    ASSERT_NE(got.bmp.get(), nullptr);
    BitmapPtr canvas(ibitmap_create((lines == 2 ? 6 : 9) * 8 + 4, lines * 16 + 4, 24));
    ibitmap_fill(canvas.get(), 0, 0, canvas->w, canvas->h, 0, 0);
    if (lines == 2) {
        ipixel_font_put(canvas.get(), 2, 2, 0xFFFFFF, IFONT_TRANSPARENT, "ab", 2);
        ipixel_font_put(canvas.get(), 2, 18, 0xFFFFFF, IFONT_TRANSPARENT, "longer", 6);
    } else {
        ipixel_font_put(canvas.get(), 2, 2, 0xFFFFFF, IFONT_TRANSPARENT, "ab longer", 9);
    }
    BitmapPtr want(indexed_like_nzpic(canvas.get(), def.data(), -1, 0));
    EXPECT_EQ(nz_pixels(got.bmp.get()), nz_pixels(want.get()));
    EXPECT_TRUE(same_colours(got.palette, def));
}

// Pictures made by other tools (ImageMagick, giflib's gifbuild), with the
// colours ImageMagick decodes from them beside each (.rgba).
TEST_F(Nzpic, InfoAndConvertOfFilesFromOtherTools)
{
    const std::string data = NZPIC_TEST_DATA "/codec/";
    struct Info {
        const char *file;
        std::vector<const char *> lines;
    } infos[] = {
        {"gif_user_block.gif", {"size:           3 x 2", "palette:        4 entries", "mask:           0x0012FFFF",
                                "transparent:  none", "user flags:   0x12", "user values:  -2, 300"}},
        {"gif_89a_trans.gif", {"size:           6 x 4", "transparent:  index 2", "user flags:   0x00"}},
        {"tga_type3.tga", {"format:         TGA", "depth:          8 bits", "palette:        256 entries"}},
        {"tga_type2_16.tga", {"depth:          15 bits", "palette:        none (true colour)"}},
        {"bmp_4bit.bmp", {"format:         BMP", "size:           9 x 6", "palette:        16 entries"}},
    };
    for (const Info &c : infos) {
        SCOPED_TRACE(c.file);
        Outcome r = nzpic("info \"" + data + c.file + "\"");
        ASSERT_EQ(r.code, 0) << r.err;
        for (const char *line : c.lines) EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    }

    // Without transparency or bit depth loss the colours must be ImageMagick's.
    for (const char *file : {"bmp_8bit.bmp", "bmp_rle8.bmp", "tga_type10.tga", "tga_type9.tga", "gif_87a.gif",
                             "gif_interlaced.gif"}) {
        SCOPED_TRACE(file);
        Outcome r = nzpic("convert \"" + data + file + "\" nzpic_out.tga --bpp 24");
        ASSERT_EQ(r.code, 0) << r.err;
        Picture got = load("nzpic_out.tga");
        ASSERT_NE(got.bmp.get(), nullptr);
        ASSERT_EQ(got.bmp->bpp, 24);
        const std::string name = file;
        const std::string rgba = slurp(data + name.substr(0, name.rfind('.')) + ".rgba");
        ASSERT_EQ(rgba.size(), static_cast<size_t>(got.bmp->w) * got.bmp->h * 4);
        int wrong = 0;
        for (int y = 0; y < got.bmp->h; ++y)
            for (int x = 0; x < got.bmp->w; ++x) {
                const unsigned int want = static_cast<unsigned char>(rgba[(y * got.bmp->w + x) * 4]) << 16 |
                                          static_cast<unsigned char>(rgba[(y * got.bmp->w + x) * 4 + 1]) << 8 |
                                          static_cast<unsigned char>(rgba[(y * got.bmp->w + x) * 4 + 2]);
                wrong += iget_pixel24(got.bmp.get(), x, y) != want;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(Nzpic, FailuresHaveTheirOwnExitCodesAndWriteNothing)
{
    write_bytes("nzpic_junk.bmp", {'B', 'X', 1, 2, 3, 4});
    write_bytes("nzpic_empty.tga", {});
    struct Case {
        const char *args;
        int code;
        const char *message;
    } cases[] = {
        {"convert nzpic_missing.bmp nzpic_out.bmp", 3, "cannot open \"nzpic_missing.bmp\""},
        {"info nzpic_missing.gif", 3, "cannot open"},
        {"convert nzpic_junk.bmp nzpic_out.bmp", 4, "not a picture nzanth can read (tried it as BMP)"},
        {"info nzpic_empty.tga", 4, "is empty"},
        {"convert nzpic_rgb.bmp nzpic_out.png", 5, "name it .bmp, .tga or .gif"},
        {"convert nzpic_rgb.bmp nzpic_out.gif --bpp 24", 5, "GIF files are written with 8 bits, not 24"},
        {"convert nzpic_rgb.bmp nzpic_out.bmp --bpp 16", 5, "BMP files are written with 8 or 24 bits"},
        {"convert nzpic_rgb.bmp nzpic_out.tga --bpp 12", 5, "no pixel format has 12 bits"},
        {"text nzpic_out.gif hi --bpp 32", 5, "GIF files are written with 8 bits, not 32"},
        {"convert nzpic_rgb.bmp nzpic_out.bmp --dither zz", 2, "--dither wants fs, burkes, stucki or none"},
        {"convert nzpic_rgb.bmp nzpic_out.bmp --bpp", 2, "--bpp needs a value"},
        {"convert nzpic_rgb.bmp", 2, "wants IN and OUT"},
        {"convert nzpic_rgb.bmp nzpic_out.bmp --frob", 2, "unknown option \"--frob\""},
        {"text nzpic_out.bmp hi --style wavy", 2, "--style wants opaque, transparent, bold or shadow"},
        {"text nzpic_out.bmp hi --color red", 2, "--color wants a colour RRGGBB"},
        {"info", 2, "no file given"},
        {"paint nzpic_out.bmp", 2, "unknown command \"paint\""},
        {"--library nzpic_no_such_library info nzpic_rgb.bmp", 6, "cannot load \"nzpic_no_such_library\""},
        {"convert nzpic_rgb.bmp nzpic_no_dir/out.bmp", 1, "cannot write \"nzpic_no_dir/out.bmp\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        Outcome r = nzpic(c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.rfind("nzpic: ", 0), 0u) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        for (const char *f : {"nzpic_out.bmp", "nzpic_out.tga", "nzpic_out.gif", "nzpic_out.png"})
            EXPECT_FALSE(exists(f)) << f;
    }
}

TEST_F(Nzpic, FindsTheLibraryBesideItselfOrWhereTheEnvironmentSays)
{
    // From another working directory the library is still found beside the program.
#if defined(_WIN32)
    std::system("mkdir nzpic_cwd 2>nul");
    Outcome r = run_command("cd nzpic_cwd && ..\\nzpic.exe info ../nzpic_rgb.bmp >..\\nzpic_stdout.txt 2>..\\nzpic_stderr.txt");
#else
    ASSERT_EQ(std::system("mkdir -p nzpic_cwd"), 0);
    Outcome r = run_command("cd nzpic_cwd && ../nzpic info ../nzpic_rgb.bmp >../nzpic_stdout.txt 2>../nzpic_stderr.txt");
#endif
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("format:         BMP"), std::string::npos) << r.out;

    // The environment variable overrides the search; --library overrides it.
#if defined(_WIN32)
    _putenv("NZANTH_LIBRARY=nzpic_env_library");
#else
    setenv("NZANTH_LIBRARY", "nzpic_env_library", 1);
#endif
    r = nzpic("info nzpic_rgb.bmp");
    EXPECT_EQ(r.code, 6);
    EXPECT_NE(r.err.find("nzpic_env_library"), std::string::npos) << r.err;
#if defined(_WIN32)
    r = nzpic("--library nzanth.dll info nzpic_rgb.bmp");
    _putenv("NZANTH_LIBRARY=");
#else
    r = nzpic("--library ./libnzanth.so info nzpic_rgb.bmp");
    unsetenv("NZANTH_LIBRARY");
#endif
    EXPECT_EQ(r.code, 0) << r.err;
}

}  // namespace

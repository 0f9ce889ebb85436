// nzpic end to end: the program is run as a user runs it, and what it writes
// is read back and compared with the same work done here in process.
#include "nz_test_util.h"

#include "font/font.h"
#include "core/core.h"
#include "convert/blend.h"
#include "convert/convert.h"
#include "convert/pixel_formats.h"
#include "codec/codec.h"
#include "convert/palette_build.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <sys/stat.h>
#  include <sys/wait.h>
#  include <dirent.h>
#  include <unistd.h>
#endif

namespace {

#if defined(_WIN32)
const char kProgram[] = "nzpic.exe";
#else
// The leading ./ is needed because a POSIX shell does not look for programs in the working
// directory.
const char kProgram[] = "./nzpic";
#endif

// The result of one run: the exit code, and the complete text of both output streams. Outside
// Windows the code is -1 when the command did not end by a normal exit.
struct Outcome {
    int code;
    std::string out, err;
};

// Reads the file as raw bytes. A missing file gives an empty string, the same as an empty file.
std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Decides by opening the file for reading. After the close the pointer is only compared with null,
// not used.
bool exists(const std::string &path)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

#if defined(_WIN32)
std::wstring wide(const std::string &utf8)
{
    // One wide character per UTF-8 byte is enough room, since no UTF-8 sequence becomes more
    // UTF-16 units than it has bytes; the extra one is for the terminating zero.
    std::wstring w(utf8.size() + 1, L'\0');
    // With a length of -1 the conversion counts the terminating zero, so one is taken off. For the
    // two bytes of an accented e the buffer holds 3, the call returns 2 and the string ends up 1
    // long.
    w.resize(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &w[0], static_cast<int>(w.size())) - 1));
    return w;
}
#endif

// Runs a shell command (UTF-8, passed on as wide characters on Windows) that
// sends nzpic's output to nzpic_stdout.txt and nzpic_stderr.txt in the
// test's working directory.
Outcome run_command(const std::string &cmd)
{
    // Without this, a command that fails before opening its output files would be judged by the
    // text of the run before it.
    std::remove("nzpic_stdout.txt");
    std::remove("nzpic_stderr.txt");
#if defined(_WIN32)
    int status = _wsystem(wide(cmd).c_str());
#else
    int status = std::system(cmd.c_str());
    // system() returns a wait status, not the exit code, so the code has to be extracted. A shell
    // ended by a signal has none and becomes -1.
    status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    return {status, slurp("nzpic_stdout.txt"), slurp("nzpic_stderr.txt")};
}

// Runs nzpic from the test's working directory (where the build puts both
// the program and the library) with `args`, already quoted for the shell.
Outcome nzpic(const std::string &args)
{
    // The redirections are added after `args`. Tests that need their own redirections or another
    // working directory build the whole line and call run_command.
    return run_command(std::string(kProgram) + " " + args + " >nzpic_stdout.txt 2>nzpic_stderr.txt");
}

// Replaces a file that is already there; an empty vector leaves a file of zero bytes.
void write_bytes(const std::string &path, const std::vector<unsigned char> &bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A picture read back from disk or memory. bmp is null when loading failed, so tests check it
// before they touch pixels; palette has 256 entries in either case.
struct Picture {
    BitmapPtr bmp;
    std::vector<IRGB> palette;
};

// The palette starts out black and is handed to the loader to fill, so entries the loader does not
// set compare as black.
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

// Both vectors must have 256 entries. The fourth member of IRGB is left out of the comparison.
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
            // Red climbs from 0 to 255 across the width and green down the height, so both sides
            // must be at least 2 to avoid dividing by zero. For a width of 37, x = 18 gives 18 *
            // 255 / 36 = 127. Blue jumps between 20 and 220 in a chequerboard of 4 x 4 cells,
            // which makes the hard edges.
            const unsigned int r = x * 255 / (w - 1), g = y * 255 / (h - 1), b = ((x / 4 + y / 4) & 1) * 200 + 20;
            iput_pixel24(bmp, x, y, r << 16 | g << 8 | b);
        }
    return bmp;
}

// An 8-bit picture over a palette of 16 colours.
IBITMAP *make_indexed(int w, int h, std::vector<IRGB> &pal)
{
    // Entries 16 to 255 stay black; the pixels below do not use them.
    pal.assign(256, IRGB{0, 0, 0, 0});
    for (int i = 0; i < 16; ++i)
        pal[i] = IRGB{static_cast<unsigned char>(i * 16), static_cast<unsigned char>(255 - i * 12),
                      static_cast<unsigned char>(i * 5), 0};
    IBITMAP *bmp = ibitmap_create(w, h, 8);
    // Neighbouring rows are shifted by 3, so exchanged or slanted rows show up. The pixel at x =
    // 2, y = 1 gets index 2 + 3 = 5, the one the GIF fixture makes transparent.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) bmp->line[y][x] = static_cast<unsigned char>((x + 3 * y) % 16);
    return bmp;
}

// The in-process twin of an 8-bit output: dithered with `kernel`, or best fit
// (-1), to `pal`.
IBITMAP *indexed_like_nzpic(const IBITMAP *src, const IRGB *pal, int kernel, int flags)
{
    // The caller owns the bitmap that is returned. The size is the source's, so pixels can be
    // compared one for one.
    IBITMAP *dst = ibitmap_create(src->w, src->h, 8);
    if (kernel < 0) {
        iconvert_slow(dst, 0, 0, src, 0, 0, src->w, src->h, pal, flags);
    } else {
        // iconvert_dither works in memory that the caller supplies and is told its size. For the
        // 37 pixel wide picture this is 48 * 43 = 2064 bytes.
        std::vector<unsigned char> work(static_cast<size_t>(48 * (src->w + 6)));
        iconvert_dither(dst, 0, 0, src, 0, 0, src->w, src->h, pal, flags, kernel, work.data(),
                         static_cast<int>(work.size()));
    }
    return dst;
}

// For 32-bit pictures only: the alpha is the fourth byte of a pixel, and with fewer bytes per
// pixel 4 * x + 3 would run past the row.
void set_alpha(IBITMAP *b, unsigned char alpha)
{
    for (int y = 0; y < b->h; ++y)
        for (int x = 0; x < b->w; ++x) b->line[y][4 * x + 3] = alpha;
}

// What ipic_convert gives: the whole picture through iconvert_blit.
IBITMAP *converted(const IBITMAP *src, int bpp, const IRGB *pal, int flags)
{
    IBITMAP *dst = ibitmap_create(src->w, src->h, bpp);
    iconvert_blit(dst, 0, 0, src, 0, 0, src->w, src->h, pal, flags);
    return dst;
}

// Holds the source pictures in memory and on disk for the whole suite. The program reads the files
// while the tests work out the expected result from the bitmaps, so tests must leave both as they
// are.
class Nzpic : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The odd sizes make the row padding matter. A 24-bit BMP row of 37 pixels is 111 bytes
        // padded to 112, and an 8-bit row of 13 is padded to 16.
        truecolour_ = new BitmapPtr(make_truecolour(37, 21));
        ASSERT_EQ(isave_bmp_file("nzpic_rgb.bmp", truecolour_->get(), nullptr), 0);
        indexed_ = new BitmapPtr(make_indexed(13, 9, indexed_pal_));
        ASSERT_EQ(isave_bmp_file("nzpic_pal.bmp", indexed_->get(), indexed_pal_.data()), 0);
        // The GIF words: transparent index 5, user flag byte 0x12, user values -2 and 300.
        (*indexed_)->mask = 0x12u << 16 | 5;
        (*indexed_)->mode = 0xFFFEu << 16 | 300;
        // The mask is now 0x00120005 and the mode 0xFFFE012C, the very words that info --raw has
        // to print. Both are set back to 0 right after saving, because the other tests use this
        // bitmap as a plain 8-bit source.
        ASSERT_EQ(isave_gif_file("nzpic_words.gif", indexed_->get(), indexed_pal_.data()), 0);
        (*indexed_)->mask = 0;
        (*indexed_)->mode = 0;
    }
    static void TearDownTestSuite()
    {
        // Frees the bitmaps made in SetUpTestSuite. Files under other names are removed by the
        // tests that make them.
        delete truecolour_;
        delete indexed_;
        for (const char *f : {"nzpic_rgb.bmp", "nzpic_pal.bmp", "nzpic_words.gif", "nzpic_out.bmp", "nzpic_out.tga",
                              "nzpic_out.gif", "nzpic_stdout.txt", "nzpic_stderr.txt", "nzpic_junk.bmp",
                              "nzpic_empty.tga", "nzpic_p16.bmp"})
            std::remove(f);
    }
    void SetUp() override
    {
        // A file found after a run must come from that run. Tests that expect nothing to be
        // written rely on this as much as those that read a result back.
        for (const char *f : {"nzpic_out.bmp", "nzpic_out.tga", "nzpic_out.gif"}) std::remove(f);
    }

    // Pointers, so that the bitmaps are made and freed with the suite and not during static
    // initialisation and program exit.
    static BitmapPtr *truecolour_;
    static BitmapPtr *indexed_;
    // Entries 0 to 15 are the ones in use; entry 5, for example, is red 80, green 195, blue 25.
    static std::vector<IRGB> indexed_pal_;
};

BitmapPtr *Nzpic::truecolour_;
BitmapPtr *Nzpic::indexed_;
std::vector<IRGB> Nzpic::indexed_pal_;

TEST_F(Nzpic, HelpListsEveryCommandAndNoArgumentsIsAUsageError)
{
    Outcome r = nzpic("--help");
    EXPECT_EQ(r.code, 0);
    for (const char *word : {"usage: nzpic", "info FILE", "convert IN OUT", "--dither fs|burkes|stucki", "--swaprb", "resize IN OUT WxH",
                             "text OUT TEXT", "--style", "--library", "exit codes"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
    r = nzpic("convert --help");
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("usage: nzpic"), std::string::npos);

    r = nzpic("");
    // The same usage text, but as an error: exit code 2 and standard error, where --help uses 0
    // and standard output.
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("usage: nzpic"), std::string::npos);
}

// resize: the picture read back equals the same stretch made here.
TEST_F(Nzpic, ResizeMatchesTheLibraryInProcess)
{
    // 74x42 doubles both sides, 20x33 shrinks one side and stretches the other, and 5X40 shows
    // that a capital X is accepted between the numbers.
    const struct {
        const char *args;
        const IBITMAP *src;
        int w, h, flags;
    } cases[] = {
        {"nzpic_rgb.bmp nzpic_out.tga 74x42", truecolour_->get(), 74, 42, 0},
        {"nzpic_rgb.bmp nzpic_out.tga 20x33 --smooth", truecolour_->get(), 20, 33, IBLIT_SMOOTH},
        {"nzpic_pal.bmp nzpic_out.bmp 5X40", indexed_->get(), 5, 40, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        Outcome r = nzpic(std::string("resize ") + c.args);
        ASSERT_EQ(r.code, 0) << r.err;
        Picture got = load(std::strstr(c.args, ".tga") ? "nzpic_out.tga" : "nzpic_out.bmp");
        ASSERT_NE(got.bmp.get(), nullptr);
        // Same depth as the source, so the stretch made here works on indices for the 8-bit case,
        // without a palette.
        BitmapPtr want(ibitmap_create(c.w, c.h, c.src->bpp));
        ASSERT_EQ(ibitmap_stretch(want.get(), 0, 0, c.w, c.h, c.src, 0, 0, c.src->w, c.src->h, 0, c.flags), 0);
        EXPECT_EQ(got.bmp->bpp, c.src->bpp);
        EXPECT_EQ(nz_pixels(got.bmp.get()), nz_pixels(want.get()));
        if (c.src->bpp == 8) {
            // Green alone is enough to notice a moved entry: 255 - 12 * i is different for each of
            // the 16 colours.
            for (int i = 0; i < 16; ++i) EXPECT_EQ(got.palette[i].g, indexed_pal_[i].g) << i;
        }
    }
    // An 8-bit picture filtered: widened to 32 bits (opaque) first.
    Outcome r = nzpic("resize nzpic_pal.bmp nzpic_out.tga 26x18 --smooth --bpp 32");
    ASSERT_EQ(r.code, 0) << r.err;
    // Smoothing mixes neighbouring pixels, and a mix of two palette indices would be an unrelated
    // colour. The expected picture is therefore built from colours and then doubled from 13 x 9 to
    // 26 x 18.
    BitmapPtr wide(converted(indexed_->get(), 32, indexed_pal_.data(), 0));
    for (int y = 0; y < wide->h; ++y)
        for (int x = 0; x < wide->w; ++x) wide->line[y][4 * x + 3] = 0xFF;
    BitmapPtr want(ibitmap_create(26, 18, 32));
    ASSERT_EQ(ibitmap_stretch(want.get(), 0, 0, 26, 18, wide.get(), 0, 0, wide->w, wide->h, 0, IBLIT_SMOOTH), 0);
    Picture got = load("nzpic_out.tga");
    ASSERT_NE(got.bmp.get(), nullptr);
    EXPECT_EQ(nz_pixels(got.bmp.get()), nz_pixels(want.get()));
}

TEST_F(Nzpic, ResizeRefusesBadRequestsAndWritesNothing)
{
    // 0x10 is a width of zero, not a hexadecimal number. A bad size or option is a usage error
    // (2), an output name with an unknown extension gives 5 and a missing input gives 3.
    const struct {
        const char *args;
        int code;
    } cases[] = {
        {"nzpic_rgb.bmp nzpic_out.tga 0x10", 2}, {"nzpic_rgb.bmp nzpic_out.tga 10", 2},
        {"nzpic_rgb.bmp nzpic_out.tga 10x", 2},  {"nzpic_rgb.bmp nzpic_out.tga 32769x2", 2},
        {"nzpic_rgb.bmp nzpic_out.tga x5", 2},   {"nzpic_rgb.bmp nzpic_out.tga", 2},
        {"nzpic_rgb.bmp nzpic_out.tga 4x4 --sharp", 2}, {"nzpic_rgb.bmp nzpic_out.xyz 4x4", 5},
        {"nzpic_missing.bmp nzpic_out.tga 4x4", 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        Outcome r = nzpic(std::string("resize ") + c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        // A missing input has to be named in the message; the other refusals have to mention the
        // command.
        EXPECT_NE(r.err.find(c.code == 3 ? "nzpic_missing.bmp" : "resize"), std::string::npos) << r.err;
        EXPECT_FALSE(exists("nzpic_out.tga"));
    }
}

TEST_F(Nzpic, InfoOfAGifShowsItsWords)
{
    Outcome r = nzpic("info nzpic_words.gif --raw");
    ASSERT_EQ(r.code, 0) << r.err;
    // The user values are the two halves of the mode word read as signed 16-bit numbers: 0xFFFE is
    // -2 and 0x012C is 300. In the mask, the low half is the transparent index and 0x12 above it
    // the user flags.
    for (const char *line : {"format:         GIF", "size:           13 x 9", "depth:          8 bits",
                             "palette:        256 entries", "mask:           0x00120005", "transparent:  index 5",
                             "user flags:   0x12", "mode:           0xFFFE012C", "user values:  -2, 300"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    // Without --raw the words alone.
    r = nzpic("info nzpic_words.gif");
    ASSERT_EQ(r.code, 0) << r.err;
    // "mask:" is the raw word and must be gone without --raw, while the line decoded from it
    // stays.
    EXPECT_EQ(r.out.find("mask:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("transparent:  index 5"), std::string::npos) << r.out;
}

TEST_F(Nzpic, InfoCountsThePaletteEntriesTheFileSets)
{
    // A 2 x 1 8-bit BMP whose data offset leaves room for 16 palette entries.
    std::vector<unsigned char> f = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54 + 64, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0,
                                    1,   0,   0, 0, 1, 0, 8, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0,  0, 0, 0, 0, 0,
                                    0,   0,   0, 0, 0, 0, 0, 0, 0, 0};
    // A BMP stores an entry as blue, green, red and a spare byte, so entry i is blue i and red 2 *
    // i. Entry 15 must then print as 30 0 15. The 64 bytes between header and pixels make 16
    // entries, although the header's colour count is 0.
    for (int i = 0; i < 16; ++i) f.insert(f.end(), {static_cast<unsigned char>(i), 0, static_cast<unsigned char>(2 * i), 0});
    // The single row has two pixels, 3 and 7, and two bytes of padding to reach a multiple of
    // four.
    f.insert(f.end(), {3, 7, 0, 0});
    write_bytes("nzpic_p16.bmp", f);

    Outcome r = nzpic("info nzpic_p16.bmp --palette");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("format:         BMP"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("palette:        16 entries"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("   15:  30   0  15"), std::string::npos) << r.out;   // red, green, blue
    // The listing has to stop after entry 15 and not run on to the 256 that 8 bits could address.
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
    // A kernel of -1 asks for best fit without dithering. The GIF cases that name no --dither
    // expect Floyd-Steinberg, because they use the default palette; a palette built for the
    // picture is not dithered unless asked, as a later test shows. The list also mixes "--palette
    // default" with "--palette=default" and has an extension in capitals.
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
        {"nzpic_rgb.bmp nzpic_out.gif --palette default", "nzpic_out.gif", 8, IDITHER_FLOYD, 0},
        {"nzpic_rgb.bmp nzpic_out.GIF --dither burkes --palette=default", "nzpic_out.GIF", 8, IDITHER_BURKES, 0},
        {"nzpic_rgb.bmp nzpic_out.bmp --bpp 8 --dither stucki --palette default", "nzpic_out.bmp", 8, IDITHER_STUCKI, 0},
        {"nzpic_rgb.bmp nzpic_out.tga --bpp 8 --dither none --palette default", "nzpic_out.tga", 8, -1, 0},
        {"nzpic_rgb.bmp nzpic_out.gif --swaprb --palette default", "nzpic_out.gif", 8, IDITHER_FLOYD, ICONV_SWAPRB},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        Outcome r = nzpic(std::string("convert ") + c.args);
        ASSERT_EQ(r.code, 0) << r.err;
        Picture got = load(c.out);
        ASSERT_NE(got.bmp.get(), nullptr);
        // BMP and TGA read 15-bit words back as written; an opaque picture's
        // 32-bit TGA is opaque.
        EXPECT_EQ(got.bmp->bpp, c.bpp);
        // 8-bit results are matched to the default palette with the given kernel; other depths
        // take the plain conversion, where the source is true colour and needs no palette.
        BitmapPtr want(c.bpp == 8 ? indexed_like_nzpic(truecolour_->get(), def.data(), c.kernel, c.flags)
                                  : converted(truecolour_->get(), c.bpp, nullptr, c.flags));
        // The 24-bit source has no alpha to convert, so the expected value is set by hand before
        // whole pixels are compared.
        if (c.bpp == 32) set_alpha(want.get(), 0xFF);
        EXPECT_EQ(nz_pixels(got.bmp.get()), nz_pixels(want.get()));
        if (c.bpp == 8) {
            EXPECT_TRUE(same_colours(got.palette, def));
        }
    }
    // On a system that tells capitals apart, neither SetUp nor TearDownTestSuite would remove this
    // name.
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
        // Must hold with --swaprb as well: the exchange is made in the palette, so the indices
        // stay the same.
        EXPECT_EQ(nz_pixels(got.bmp.get()), nz_pixels(indexed_->get()));
        for (int i = 0; i < 16; ++i) {
            const IRGB &a = got.palette[i], &b = indexed_pal_[i];
            // With --swaprb entry 5 goes from 80, 195, 25 to 25, 195, 80; green stays in place.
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
    // Compared with the source file as loaded, not with constants, so the test is about what the
    // conversion keeps and not about how the words are stored.
    EXPECT_EQ(out.bmp->mask, in.bmp->mask);
    EXPECT_EQ(out.bmp->mode, in.bmp->mode);
    EXPECT_EQ(nz_pixels(out.bmp.get()), nz_pixels(in.bmp.get()));

    // Other formats have no place for them; the pixels and palette survive.
    r = nzpic("convert nzpic_words.gif nzpic_out.bmp");
    ASSERT_EQ(r.code, 0) << r.err;
    Picture bmp = load("nzpic_out.bmp");
    ASSERT_NE(bmp.bmp.get(), nullptr);
    // The pixels that were transparent keep index 5 here and simply show that entry's colour.
    EXPECT_EQ(nz_pixels(bmp.bmp.get()), nz_pixels(in.bmp.get()));
    EXPECT_TRUE(same_colours(bmp.palette, in.palette));
}

TEST_F(Nzpic, TextMatchesTheFontInProcess)
{
    // The colours are written in four ways that must be accepted alike: plain digits, lower case,
    // a leading # and a leading 0x. The # is quoted for the shell.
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
        // Nine characters of 8 x 16 pixels with a margin of 2 on each side: 76 x 20. The other
        // canvases in these tests are sized by the same sum.
        BitmapPtr want(ibitmap_create(9 * 8 + 4, 16 + 4, 24));
        ibitmap_fill(want.get(), 0, 0, want->w, want->h, c.background, 0);
        ipixel_font_put(want.get(), 2, 2, c.colour, c.style, text, -1);
        EXPECT_EQ(nz_pixels(got.bmp.get()), nz_pixels(want.get()));
    }

    // With --palette default, 8-bit GIFs are best fitted to the default palette. A newline starts a
    // line (cmd.exe cannot pass one, so Windows draws one line).
#if defined(_WIN32)
    const int lines = 1;
    Outcome r = nzpic("text nzpic_out.gif \"ab longer\" --palette default");
#else
    const int lines = 2;
    Outcome r = nzpic("text nzpic_out.gif \"ab\nlonger\" --palette default");
#endif
    const std::vector<IRGB> def = default_colours();
    ASSERT_EQ(r.code, 0) << r.err;
    Picture got = load("nzpic_out.gif");
    ASSERT_NE(got.bmp.get(), nullptr);
    // The longest line sets the width. Two lines give 6 * 8 + 4 = 52 by 36 for "longer"; the
    // single line has 9 characters and gives 76 by 20.
    BitmapPtr canvas(ibitmap_create((lines == 2 ? 6 : 9) * 8 + 4, lines * 16 + 4, 24));
    ibitmap_fill(canvas.get(), 0, 0, canvas->w, canvas->h, 0, 0);
    if (lines == 2) {
        ipixel_font_put(canvas.get(), 2, 2, 0xFFFFFF, IFONT_TRANSPARENT, "ab", 2);
        // The second line starts one character height further down, at 2 + 16 = 18.
        ipixel_font_put(canvas.get(), 2, 18, 0xFFFFFF, IFONT_TRANSPARENT, "longer", 6);
    } else {
        ipixel_font_put(canvas.get(), 2, 2, 0xFFFFFF, IFONT_TRANSPARENT, "ab longer", 9);
    }
    // Kernel -1: text is best fitted even to the default palette, where convert would dither.
    BitmapPtr want(indexed_like_nzpic(canvas.get(), def.data(), -1, 0));
    EXPECT_EQ(nz_pixels(got.bmp.get()), nz_pixels(want.get()));
    EXPECT_TRUE(same_colours(got.palette, def));
}

// Pictures made by other tools (ImageMagick, giflib's gifbuild), with the
// colours ImageMagick decodes from them beside each (.rgba).
TEST_F(Nzpic, InfoAndConvertOfFilesFromOtherTools)
{
    const std::string data = NZPIC_TEST_DATA "/codec/";
    // A file and the lines its report must contain; the order of the lines is not checked. The
    // mask 0x0012FFFF of the first file has 0xFFFF in its low half, which stands for no
    // transparent index.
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
        Outcome r = nzpic("info --raw \"" + data + c.file + "\"");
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
        // Swaps the extension for the reference file: bmp_8bit.bmp is compared with bmp_8bit.rgba.
        const std::string rgba = slurp(data + name.substr(0, name.rfind('.')) + ".rgba");
        // Four bytes per pixel. This has to hold before the loop, which indexes the string by the
        // picture's size; a missing reference file fails here too, as an empty string.
        ASSERT_EQ(rgba.size(), static_cast<size_t>(got.bmp->w) * got.bmp->h * 4);
        // Counting gives one failure for a wrong picture instead of one for each wrong pixel.
        int wrong = 0;
        for (int y = 0; y < got.bmp->h; ++y)
            for (int x = 0; x < got.bmp->w; ++x) {
                // The casts matter where char is signed: a byte of 0xFF would become -1 and fill
                // the higher bits. The fourth byte, the alpha, is skipped because the picture was
                // converted to 24 bits.
                const unsigned int want = static_cast<unsigned char>(rgba[(y * got.bmp->w + x) * 4]) << 16 |
                                          static_cast<unsigned char>(rgba[(y * got.bmp->w + x) * 4 + 1]) << 8 |
                                          static_cast<unsigned char>(rgba[(y * got.bmp->w + x) * 4 + 2]);
                wrong += iget_pixel24(got.bmp.get(), x, y) != want;
            }
        EXPECT_EQ(wrong, 0);
    }
}

// PNG by extension both ways: files from ImageMagick in, our files out and back.
TEST_F(Nzpic, ReadsAndWritesPng)
{
    const std::string data = NZPIC_TEST_DATA "/codec/";
    Outcome r = nzpic("info \"" + data + "png_p8_trns1.png\" --raw");
    ASSERT_EQ(r.code, 0) << r.err;
    // The low half of the mask is the transparent index, 6, as it is for a GIF.
    for (const char *line : {"format:         PNG (indexed)", "size:           13 x 11", "depth:          8 bits",
                             "compression:    deflate", "transparent:  index 6", "mask:           0x01000006"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;

    r = nzpic("info \"" + data + "png_rgba16_i.png\"");
    ASSERT_EQ(r.code, 0) << r.err;
    for (const char *line : {"format:         PNG (truecolour with alpha)", "depth:          64 bits",
                             "interlaced:     yes (Adam7)", "transparency:   alpha channel"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;

    // An RGBA file through nzpic keeps every pixel and its alpha.
    r = nzpic("convert \"" + data + "png_rgba8_i.png\" nzpic_out.png");
    ASSERT_EQ(r.code, 0) << r.err;
    Picture got = load("nzpic_out.png");
    // The source file read by the library itself is the reference, so the test covers writing a
    // PNG and reading it again with alpha.
    Picture want = load(data + "png_rgba8_i.png");
    ASSERT_NE(got.bmp.get(), nullptr);
    ASSERT_NE(want.bmp.get(), nullptr);
    EXPECT_EQ(got.bmp->bpp, 32);
    EXPECT_EQ(nz_pixels(got.bmp.get()), nz_pixels(want.bmp.get()));
    std::remove("nzpic_out.png");

    // BMP to PNG and back to BMP: the same picture.
    r = nzpic("convert nzpic_rgb.bmp nzpic_out.png");
    ASSERT_EQ(r.code, 0) << r.err;
    r = nzpic("convert nzpic_out.png nzpic_out.bmp");
    ASSERT_EQ(r.code, 0) << r.err;
    Picture back = load("nzpic_out.bmp");
    ASSERT_NE(back.bmp.get(), nullptr);
    EXPECT_EQ(nz_pixels(back.bmp.get()), nz_pixels(truecolour_->get()));
    // SetUp does not remove the .png output, and the test of failures below requires that no such
    // file exists.
    std::remove("nzpic_out.png");
    std::remove("nzpic_out.bmp");
}

TEST_F(Nzpic, FailuresHaveTheirOwnExitCodesAndWriteNothing)
{
    // The first two bytes are not the "BM" of a BMP, while the name claims one. This and the empty
    // file must be reported as unreadable pictures (4), not as files that cannot be opened (3).
    write_bytes("nzpic_junk.bmp", {'B', 'X', 1, 2, 3, 4});
    write_bytes("nzpic_empty.tga", {});
    // The codes seen here: 1 the output cannot be written, 2 wrong usage, 3 the input cannot be
    // opened, 4 it is not a readable picture, 5 the output format cannot be written as asked, 6
    // the library cannot be loaded. A new case should keep to this division, since scripts can
    // tell failures apart by it.
    struct Case {
        const char *args;
        int code;
        const char *message;
    } cases[] = {
        {"convert nzpic_missing.bmp nzpic_out.bmp", 3, "cannot open \"nzpic_missing.bmp\""},
        {"info nzpic_missing.gif", 3, "cannot open"},
        {"convert nzpic_junk.bmp nzpic_out.bmp", 4, "not a picture nzanth can read (tried it as BMP)"},
        {"info nzpic_empty.tga", 4, "is empty"},
        {"convert nzpic_rgb.bmp nzpic_out.jpg", 5, "name it .bmp, .tga, .gif or .png"},
        {"convert nzpic_rgb.bmp nzpic_out.png --bpp 15", 5, "PNG files are written with 8, 24 or 32 bits"},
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
        // rfind with position 0 can match only at the start, so this checks the prefix of the
        // message.
        EXPECT_EQ(r.err.rfind("nzpic: ", 0), 0u) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        for (const char *f : {"nzpic_out.bmp", "nzpic_out.tga", "nzpic_out.gif", "nzpic_out.png", "nzpic_out.jpg"})
            EXPECT_FALSE(exists(f)) << f;
    }
}

TEST_F(Nzpic, FindsTheLibraryBesideItselfOrWhereTheEnvironmentSays)
{
    // From another working directory the library is still found beside the program.
#if defined(_WIN32)
    std::system("mkdir nzpic_cwd 2>nul");
    // The program and the two capture files are one level up, because run_command reads the
    // captures from the test's own directory.
    Outcome r = run_command("cd nzpic_cwd && ..\\nzpic.exe info ../nzpic_rgb.bmp >..\\nzpic_stdout.txt 2>..\\nzpic_stderr.txt");
#else
    ASSERT_EQ(std::system("mkdir -p nzpic_cwd"), 0);
    // As on Windows, the captures are written one level up, where run_command looks for them.
    Outcome r = run_command("cd nzpic_cwd && ../nzpic info ../nzpic_rgb.bmp >../nzpic_stdout.txt 2>../nzpic_stderr.txt");
#endif
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("format:         BMP"), std::string::npos) << r.out;

    // The environment variable overrides the search; --library overrides it.
#if defined(_WIN32)
    _putenv("NZANTH_LIBRARY=nzpic_env_library");
#else
    // Set in the test's own process and inherited by the programs it starts, so it has to be taken
    // back before the test ends.
    setenv("NZANTH_LIBRARY", "nzpic_env_library", 1);
#endif
    r = nzpic("info nzpic_rgb.bmp");
    // The library beside the program would load, so code 6 shows that the variable is used alone,
    // without falling back to the search.
    EXPECT_EQ(r.code, 6);
    EXPECT_NE(r.err.find("nzpic_env_library"), std::string::npos) << r.err;
#if defined(_WIN32)
    r = nzpic("--library nzanth.dll info nzpic_rgb.bmp");
    _putenv("NZANTH_LIBRARY=");
#else
    // Runs while the variable still names a library that cannot be loaded; success proves that the
    // option wins.
    r = nzpic("--library ./libnzanth.so info nzpic_rgb.bmp");
    unsetenv("NZANTH_LIBRARY");
#endif
    EXPECT_EQ(r.code, 0) << r.err;
}


// ---- what users of such tools expect ------------------------------------------

// Files by UTF-8 name (wide on Windows, where narrow names lose characters).
std::FILE *open_utf8(const std::string &name, const char *mode)
{
#if defined(_WIN32)
    return _wfopen(wide(name).c_str(), wide(mode).c_str());
#else
    return std::fopen(name.c_str(), mode);
#endif
}

// Returns the file's bytes, or an empty string if it cannot be opened. It reads in blocks of 4096
// bytes until fread returns 0.
std::string read_utf8(const std::string &name)
{
    std::string bytes;
    if (std::FILE *f = open_utf8(name, "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
        std::fclose(f);
    }
    return bytes;
}

// A failed ASSERT leaves this helper only: the test is marked as failed but goes on, and later
// checks may then fail as well.
void write_utf8(const std::string &name, const std::string &bytes)
{
    std::FILE *f = open_utf8(name, "wb");
    ASSERT_NE(f, nullptr) << name;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

void remove_utf8(const std::string &name)
{
#if defined(_WIN32)
    _wremove(wide(name).c_str());
#else
    std::remove(name.c_str());
#endif
}

// Decodes from memory. Together with read_utf8 it loads files whose names the narrow path given to
// load() cannot express on Windows.
Picture load_bytes(const std::string &bytes)
{
    std::vector<IRGB> pal(256, IRGB{0, 0, 0, 0});
    IBITMAP *bmp = ipic_load_mem(bytes.data(), static_cast<int>(bytes.size()), pal.data());
    return {BitmapPtr(bmp), pal};
}

// Mean squared error per channel of an 8-bit picture against a true-colour one.
double error_against(const Picture &got, const IBITMAP *truth)
{
    // `got` must be an 8-bit picture at least as large as `truth`. The squared differences of the
    // three channels are summed and divided by three times the number of pixels: a picture that is
    // 2 off in every channel scores 12 / 3 = 4.
    double sum = 0;
    for (int y = 0; y < truth->h; ++y)
        for (int x = 0; x < truth->w; ++x) {
            const unsigned c = iget_pixel24(truth, x, y);
            // The colour seen is the palette entry that the pixel's index selects, so the result
            // judges palette and matching together.
            const IRGB &e = got.palette[got.bmp->line[y][x]];
            const double d[3] = {double(c >> 16) - e.r, double((c >> 8) & 0xFF) - e.g, double(c & 0xFF) - e.b};
            sum += d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        }
    return sum / (3.0 * truth->w * truth->h);
}

TEST_F(Nzpic, EightBitOutputsGetAPaletteBuiltForThePicture)
{
    std::vector<IRGB> built(256, IRGB{0, 0, 0, 0});
    // The picture has 777 pixels, enough distinct colours to fill all 256 entries. The same call
    // must give the palette that the program stores in the file.
    ASSERT_EQ(ipalette_build(truecolour_->get(), nullptr, 0, built.data(), 256), 256);
    // Naming no options means a built palette and best fit; dithering to a built palette happens
    // when --dither asks for it.
    struct Case {
        const char *args;
        int kernel;
    } cases[] = {{"nzpic_rgb.bmp nzpic_out.gif", -1}, {"nzpic_rgb.bmp nzpic_out.gif --palette optimal --dither fs", IDITHER_FLOYD}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        Outcome r = nzpic(std::string("convert ") + c.args);
        ASSERT_EQ(r.code, 0) << r.err;
        Picture got = load("nzpic_out.gif");
        ASSERT_NE(got.bmp.get(), nullptr);
        EXPECT_TRUE(same_colours(got.palette, built));
        BitmapPtr want(indexed_like_nzpic(truecolour_->get(), built.data(), c.kernel, 0));
        EXPECT_EQ(nz_pixels(got.bmp.get()), nz_pixels(want.get()));
    }
    // Far closer to the picture than the fixed palette (white stays white).
    Outcome r = nzpic("convert nzpic_rgb.bmp nzpic_out.gif");
    ASSERT_EQ(r.code, 0) << r.err;
    const double optimal = error_against(load("nzpic_out.gif"), truecolour_->get());
    // --dither none, so that neither picture is dithered and the difference comes from the
    // palettes.
    r = nzpic("convert nzpic_rgb.bmp nzpic_out.gif --palette default --dither none");
    ASSERT_EQ(r.code, 0) << r.err;
    const double fixed = error_against(load("nzpic_out.gif"), truecolour_->get());
    // The built palette must have less than a quarter of the fixed one's mean squared error.
    EXPECT_LT(optimal * 4, fixed) << optimal << " vs " << fixed;
}

TEST_F(Nzpic, TransparencySurvivesEveryConversion)
{
    // GIF (index 5 transparent) to TGA: 32 bits, alpha 0 exactly there.
    Outcome r = nzpic("convert nzpic_words.gif nzpic_out.tga");
    ASSERT_EQ(r.code, 0) << r.err;
    Picture tga = load("nzpic_out.tga");
    ASSERT_NE(tga.bmp.get(), nullptr);
    ASSERT_EQ(tga.bmp->bpp, 32);
    // The bitmap in memory has the same pixels as nzpic_words.gif; index 5 marks those that must
    // be transparent.
    const IBITMAP *src = indexed_->get();
    for (int y = 0; y < src->h; ++y)
        for (int x = 0; x < src->w; ++x) {
            const unsigned idx = src->line[y][x], px = iget_pixel32(tga.bmp.get(), x, y);
            const IRGB &e = indexed_pal_[idx];
            EXPECT_EQ(px >> 24, idx == 5 ? 0u : 255u) << x << "," << y;
            // A transparent pixel keeps its colour under the zero alpha: index 5 must come back as
            // 0x0050C319.
            EXPECT_EQ(px & 0xFFFFFF, static_cast<unsigned>(e.r << 16 | e.g << 8 | e.b)) << x << "," << y;
        }

    // And back to a GIF89a: a transparent index where alpha was 0, the colours elsewhere.
    r = nzpic("convert nzpic_out.tga nzpic_out.gif");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(slurp("nzpic_out.gif").substr(0, 6), "GIF89a");
    Picture gif = load("nzpic_out.gif");
    ASSERT_NE(gif.bmp.get(), nullptr);
    // 0xFFFF in the low half would mean that the GIF has no transparent index, and the key taken
    // below would be meaningless.
    ASSERT_NE(gif.bmp->mask & 0xFFFF, 0xFFFFu);
    const unsigned key = gif.bmp->mask & 0xFF;
    for (int y = 0; y < src->h; ++y)
        for (int x = 0; x < src->w; ++x) {
            const unsigned idx = src->line[y][x], got = gif.bmp->line[y][x];
            // Checked in both directions: transparent pixels have the key and no opaque pixel may
            // share it.
            EXPECT_EQ(got == key, idx == 5) << x << "," << y;
            // The colour stored for a transparent pixel does not matter once it is keyed, so
            // colours are compared for the others.
            if (idx != 5) {
                EXPECT_EQ(gif.palette[got].r, indexed_pal_[idx].r);
                EXPECT_EQ(gif.palette[got].b, indexed_pal_[idx].b);
            }
        }

    // An opaque picture stays opaque: GIF87a, and alpha 255 in a 32-bit TGA.
    r = nzpic("convert nzpic_rgb.bmp nzpic_out.gif");
    ASSERT_EQ(r.code, 0) << r.err;
    // Transparency is an extension of GIF89a, so the older signature shows that none was written.
    EXPECT_EQ(slurp("nzpic_out.gif").substr(0, 6), "GIF87a");
    r = nzpic("convert nzpic_rgb.bmp nzpic_out.tga --bpp 32");
    ASSERT_EQ(r.code, 0) << r.err;
    Picture opaque = load("nzpic_out.tga");
    ASSERT_NE(opaque.bmp.get(), nullptr);
    EXPECT_EQ(iget_pixel32(opaque.bmp.get(), 3, 3) >> 24, 255u);

    // Only transparent pixels take the transparent index: neither black
    // (unused entries) nor magenta (entry 0 of the default palette) do.
    BitmapPtr alpha(ibitmap_create(40, 20, 32));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            // Columns 0 to 3 are black, 4 to 7 magenta, and the rest vary in red and blue. The
            // largest sums are 64 + 39 * 3 = 181 and 64 + 19 * 9 = 235, so no channel carries into
            // the next.
            const unsigned rgb = x < 4 ? 0x000000u : x < 8 ? 0xFF00FFu : 0x404040u + static_cast<unsigned>(x * 3 << 16 | y * 9);
            // The top row is transparent but has the same black and magenta as the rows below it,
            // so a converter that keyed by colour would get opaque pixels wrong.
            iput_pixel32(alpha.get(), x, y, (y == 0 ? 0u : 0xFFu << 24) | rgb);
        }
    ASSERT_EQ(isave_tga_file("nzpic_alpha.tga", alpha.get(), nullptr), 0);
    for (const char *args : {"", " --palette default"}) {
        SCOPED_TRACE(args);
        r = nzpic(std::string("convert nzpic_alpha.tga nzpic_out.gif") + args);
        ASSERT_EQ(r.code, 0) << r.err;
        Picture keyed = load("nzpic_out.gif");
        ASSERT_NE(keyed.bmp.get(), nullptr);
        const unsigned t = keyed.bmp->mask & 0xFF;
        ASSERT_NE(keyed.bmp->mask & 0xFFFF, 0xFFFFu);
        int wrong = 0;
        // A pixel is wrong if it has the key outside the top row, or lacks it inside.
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 40; ++x) wrong += (keyed.bmp->line[y][x] == t) != (y == 0);
        EXPECT_EQ(wrong, 0);
    }
    std::remove("nzpic_alpha.tga");

    // Where the format cannot keep it, the user is told.
    r = nzpic("convert nzpic_words.gif nzpic_out.bmp");
    ASSERT_EQ(r.code, 0) << r.err;
    // Losing the transparency is a warning, not a failure: the exit code above is still 0.
    EXPECT_NE(r.err.find("keep no transparency"), std::string::npos) << r.err;
}

#if !defined(_WIN32)
TEST_F(Nzpic, WriteErrorsAreErrorsAndNothingIsReplaced)
{
    // A device (through a link, never the device itself): written in place,
    // its error reported, the link left as it was.
    std::remove("nzpic_full.gif");
    // On Linux /dev/full fails each write as if the disk were full, which gives a write error
    // without filling one.
    ASSERT_EQ(symlink("/dev/full", "nzpic_full.gif"), 0);
    Outcome r = nzpic("convert nzpic_rgb.bmp nzpic_full.gif");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("cannot write \"nzpic_full.gif\": No space left on device"), std::string::npos) << r.err;
    char target[64] = {};
    // readlink returns the length, 9 for "/dev/full", and adds no terminating zero. The zeroed
    // buffer and the size of one less supply it for the string comparison.
    EXPECT_EQ(readlink("nzpic_full.gif", target, sizeof target - 1), 9);
    EXPECT_STREQ(target, "/dev/full");
    std::remove("nzpic_full.gif");

    // A pipe: written in place, still a pipe afterwards.
    std::remove("nzpic_fifo.tga");
    ASSERT_EQ(mkfifo("nzpic_fifo.tga", 0600), 0);
    // Opening a pipe for writing waits for a reader, so cat is started in the background first.
    // The exit code is saved before `wait`, which would replace it, and `wait` makes sure the copy
    // is complete before it is read.
    r = run_command("cat nzpic_fifo.tga >nzpic_fifo_copy.tga & ./nzpic convert nzpic_rgb.bmp nzpic_fifo.tga "
                    ">nzpic_stdout.txt 2>nzpic_stderr.txt; rc=$?; wait; exit $rc");
    EXPECT_EQ(r.code, 0) << r.err;
    struct stat st;
    // lstat looks at the name itself. Had the program replaced the pipe with a new file, this
    // would find a regular one.
    ASSERT_EQ(lstat("nzpic_fifo.tga", &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(nzpic("convert nzpic_rgb.bmp nzpic_out.tga").code, 0);
    // The bytes that went through the pipe must equal those of the same conversion to an ordinary
    // file.
    EXPECT_EQ(slurp("nzpic_fifo_copy.tga"), slurp("nzpic_out.tga"));
    std::remove("nzpic_fifo.tga");
    std::remove("nzpic_fifo_copy.tga");

    // A regular file: a failed conversion leaves it as it was; a good one
    // replaces it whole, through a link the file it names; no temporary
    // file stays behind.
    write_bytes("nzpic_out.bmp", {'o', 'l', 'd'});
    write_bytes("nzpic_junk.bmp", {'B', 'X', 1, 2, 3, 4});
    // The input is rejected after the output has been named, and the old contents must still be
    // there.
    EXPECT_EQ(nzpic("convert nzpic_junk.bmp nzpic_out.bmp").code, 4);
    EXPECT_EQ(slurp("nzpic_out.bmp"), "old");
    std::remove("nzpic_link.bmp");
    ASSERT_EQ(symlink("nzpic_out.bmp", "nzpic_link.bmp"), 0);
    EXPECT_EQ(nzpic("convert nzpic_pal.bmp nzpic_link.bmp").code, 0);
    ASSERT_EQ(lstat("nzpic_link.bmp", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // The picture went to the file behind the link. The comparison is byte for byte, because an
    // 8-bit BMP converted to BMP comes out the same as the fixture.
    EXPECT_EQ(slurp("nzpic_out.bmp"), slurp("nzpic_pal.bmp"));
    std::remove("nzpic_link.bmp");
    DIR *dir = opendir(".");
    ASSERT_NE(dir, nullptr);
    while (dirent *e = readdir(dir)) EXPECT_EQ(std::strstr(e->d_name, ".tmp"), nullptr) << e->d_name;
    closedir(dir);
}

TEST_F(Nzpic, AProgressBarOnATerminalOnly)
{
    const std::string cmd = "./nzpic convert nzpic_rgb.bmp nzpic_pal.bmp -o nzpic_dir --to tga";
    // script runs the program on a pseudo-terminal and, with -e, passes on its exit code. A
    // terminal has one output, so the bar is looked for in the captured standard output, whichever
    // stream the program used.
    Outcome r = run_command("script -qec \"" + cmd + "\" /dev/null >nzpic_stdout.txt 2>nzpic_stderr.txt");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("] 2/2"), std::string::npos) << r.out;
    r = nzpic("convert nzpic_rgb.bmp nzpic_pal.bmp -o nzpic_dir --to tga");
    ASSERT_EQ(r.code, 0) << r.err;
    // Without a terminal the same command must leave no trace of the bar, which would otherwise
    // end up in log files.
    EXPECT_TRUE(r.err.empty()) << r.err;
}
#endif

TEST_F(Nzpic, SeveralInputsGoIntoAFolderOnEveryCore)
{
    // The folder is given with a trailing slash here and without one below; both must work.
    Outcome r = nzpic("convert nzpic_rgb.bmp nzpic_pal.bmp -o nzpic_dir/ --to gif -j 2");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;   // quiet when not on a terminal
    for (const char *f : {"nzpic_dir/nzpic_rgb.gif", "nzpic_dir/nzpic_pal.gif"}) {
        Picture p = load(f);
        ASSERT_NE(p.bmp.get(), nullptr) << f;
        EXPECT_EQ(p.bmp->bpp, 8);
    }
    // Converting on two jobs must not mix up the pictures: this file has to hold the indexed one,
    // with its indices unchanged.
    EXPECT_EQ(nz_pixels(load("nzpic_dir/nzpic_pal.gif").bmp.get()), nz_pixels(indexed_->get()));
    // Without --to each keeps its format; --jobs=1 works alike.
    r = nzpic("convert --jobs=1 nzpic_rgb.bmp nzpic_words.gif -o nzpic_dir");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(load("nzpic_dir/nzpic_rgb.bmp").bmp.get(), nullptr);
    EXPECT_NE(load("nzpic_dir/nzpic_words.gif").bmp.get(), nullptr);

    // One failure is reported, the others are written, the exit code says it.
    r = nzpic("convert nzpic_missing.bmp nzpic_pal.bmp -o nzpic_dir --to tga");
    // The missing file comes first in the list, so the second output shows that the work went on
    // after the failure. The exit code is the one a single missing input would give.
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("nzpic_missing.bmp"), std::string::npos) << r.err;
    EXPECT_NE(load("nzpic_dir/nzpic_pal.tga").bmp.get(), nullptr);
    // Two inputs that would overwrite each other are refused before any work.
    r = nzpic("convert nzpic_pal.bmp nzpic_pal.bmp -o nzpic_dir");
    // Both inputs would become nzpic_dir/nzpic_pal.bmp. It counts as a usage error, not as a
    // failed write.
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("would both be written"), std::string::npos) << r.err;
}

TEST_F(Nzpic, CommandLineConventions)
{
    // - is standard input and output; the format then comes from --to.
#if defined(_WIN32)
    const std::string prog = "nzpic.exe";
#else
    const std::string prog = "./nzpic";
#endif
    // The picture itself goes to standard output, so it is redirected to the result file. r.out is
    // empty here, and errors still arrive in r.err.
    Outcome r = run_command(prog + " convert - - --to=tga <nzpic_rgb.bmp >nzpic_out.tga 2>nzpic_stderr.txt");
    ASSERT_EQ(r.code, 0) << r.err;
    Picture piped = load("nzpic_out.tga");
    ASSERT_NE(piped.bmp.get(), nullptr);
    EXPECT_EQ(nz_pixels(piped.bmp.get()), nz_pixels(truecolour_->get()));
    r = nzpic("convert nzpic_rgb.bmp -");
    // Standard output has no extension to tell the format by, so without --to the request is
    // refused with the code for output formats.
    EXPECT_EQ(r.code, 5);
    EXPECT_NE(r.err.find("give --to"), std::string::npos) << r.err;

    // --opt=value, and -- before a name that starts with a dash.
    write_utf8("-dash.bmp", slurp("nzpic_rgb.bmp"));
    // After -- a leading dash no longer marks an option, so -dash.bmp is taken as the input.
    r = nzpic("convert --bpp=15 -- -dash.bmp nzpic_out.tga");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(load("nzpic_out.tga").bmp->bpp, 15);
    remove_utf8("-dash.bmp");

    r = nzpic("--version");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.rfind("nzpic ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(NZANTH_VERSION), std::string::npos) << r.out;
}

TEST_F(Nzpic, InfoTellsWhatTheFileHolds)
{
    const std::string data = NZPIC_TEST_DATA "/codec/";
    // Depth is what the file stores, not what the library loads: bmp_4bit.bmp has to be shown with
    // 4 bits.
    struct Case {
        const char *file;
        std::vector<const char *> lines;
    } cases[] = {
        {"bmp_4bit.bmp", {"depth:          4 bits", "compression:    none"}},
        {"bmp_1bit.bmp", {"depth:          1 bit", "palette:        2 entries"}},
        {"bmp_rle8.bmp", {"depth:          8 bits", "compression:    run-length, 8-bit"}},
        {"bmp_bf565.bmp", {"depth:          16 bits", "compression:    bit fields"}},
        {"tga_type10.tga", {"compression:    run-length", "format:         TGA (true colour)"}},
        {"tga_type10_32.tga", {"depth:          32 bits", "transparency:   alpha channel"}},
        {"gif_interlaced.gif", {"interlaced:     yes", "frames:         1", "depth:          2 bits"}},
        {"gif_anim_d2.gif", {"format:         GIF (GIF89a)", "frames:         2", "delays:         0.05 s, 0.05 s",
                             "interlaced:     no", "compression:    LZW"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        Outcome r = nzpic("info \"" + data + c.file + "\"");
        ASSERT_EQ(r.code, 0) << r.err;
        for (const char *line : c.lines) EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
        // One bit is singular. The leading space keeps a depth such as 11 bits from matching.
        EXPECT_EQ(r.out.find(" 1 bits"), std::string::npos) << r.out;
    }
    // Why a file is no picture.
    write_bytes("nzpic_text.gif", {'G', 'o', ' ', 'h', 'o', 'm', 'e', '\n'});
    Outcome r = nzpic("info nzpic_text.gif");
    EXPECT_EQ(r.code, 4);
    EXPECT_NE(r.err.find("\"nzpic_text.gif\" is not a picture: it holds text"), std::string::npos) << r.err;
    std::remove("nzpic_text.gif");
    // The folder is left over from the earlier tests that convert with -o nzpic_dir, so it has to
    // exist before this check runs.
    r = nzpic("info nzpic_dir");
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("\"nzpic_dir\" is a directory"), std::string::npos) << r.err;
}

TEST_F(Nzpic, CutShortAndOversizedInputs)
{
    // Data that ends early: a warning that says where, and the picture.
    const std::string whole = slurp("nzpic_rgb.bmp");
    // The pixels alone take 21 rows of 112 bytes, 2352 in all, so a cut at byte 1000 falls inside
    // them and leaves the headers whole.
    write_utf8("nzpic_cut.bmp", whole.substr(0, 1000));
    Outcome r = nzpic("convert nzpic_cut.bmp nzpic_out.tga");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("warning: \"nzpic_cut.bmp\" is cut short: its data ends at byte 1000"), std::string::npos)
        << r.err;
    r = nzpic("convert nzpic_rgb.bmp nzpic_out.tga");
    // The uncut file must give no warning, which shows that the one above comes from the missing
    // data.
    EXPECT_TRUE(r.err.empty()) << r.err;
    std::remove("nzpic_cut.bmp");

    // Headers that claim 20000 x 20000 are refused before any memory is taken.
    write_bytes("nzpic_huge.gif", {'G', 'I', 'F', '8', '9', 'a', 0x20, 0x4E, 0x20, 0x4E, 0, 0, 0, 0x3B});
    // Sizes are stored low byte first: 0x20, 0x4E is 0x4E20, or 20000. Squared, that is 400000000
    // pixels, about three times the limit of 134217728.
    std::vector<unsigned char> bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0,
                                      0x20, 0x4E, 0, 0, 0x20, 0x4E, 0, 0, 1, 0, 24, 0};
    // Just a few bytes follow the 54 bytes of headers, so the refusal can rest on the claimed size
    // alone.
    bmp.resize(60, 0);
    write_bytes("nzpic_huge.bmp", bmp);
    for (const char *f : {"nzpic_huge.gif", "nzpic_huge.bmp"}) {
        SCOPED_TRACE(f);
        r = nzpic(std::string("info ") + f);
        EXPECT_EQ(r.code, 7);
        EXPECT_NE(r.err.find("is 20000 x 20000, more than 134217728 pixels (--max-pixels)"), std::string::npos) << r.err;
    }
    // The limit is the user's to set, before or after the command.
    r = nzpic("--max-pixels 500 info nzpic_rgb.bmp");   // 37 x 21 = 777 pixels
    EXPECT_EQ(r.code, 7);
    // 1K has to be read as at least 777 for this to pass; reading it as 1 would refuse the
    // picture.
    r = nzpic("info nzpic_rgb.bmp --max-pixels=1K");
    EXPECT_EQ(r.code, 0) << r.err;
    r = nzpic("convert nzpic_rgb.bmp nzpic_out.gif --max-pixels 100");
    EXPECT_EQ(r.code, 7);
    // The limit is checked before the output is created.
    EXPECT_FALSE(exists("nzpic_out.gif"));
    std::remove("nzpic_huge.gif");
    std::remove("nzpic_huge.bmp");
}

TEST_F(Nzpic, FramesOfAnAnimation)
{
    const std::string data = NZPIC_TEST_DATA "/codec/";
    Outcome r = nzpic("frames \"" + data + "gif_anim_d2.gif\" nzpic_frames");
    ASSERT_EQ(r.code, 0) << r.err;
    // Frames are named after the input with a three-digit number that starts at 000.
    Picture first = load("nzpic_frames/gif_anim_d2-000.gif"), last = load("nzpic_frames/gif_anim_d2-001.gif");
    Picture whole = load(data + "gif_anim_d2.gif");
    ASSERT_NE(first.bmp.get(), nullptr);
    ASSERT_NE(last.bmp.get(), nullptr);
    EXPECT_FALSE(exists("nzpic_frames/gif_anim_d2-002.gif"));
    // The last frame is what the whole file shows; the first is not.
    EXPECT_EQ(nz_pixels(last.bmp.get()), nz_pixels(whole.bmp.get()));
    // Keeps the comparison above honest: if both frames looked alike, it would pass even with the
    // frames in the wrong order.
    EXPECT_NE(nz_pixels(first.bmp.get()), nz_pixels(whole.bmp.get()));
    // A still picture is one frame, in the format asked for.
    r = nzpic("frames nzpic_rgb.bmp nzpic_frames --to tga");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(load("nzpic_frames/nzpic_rgb-000.tga").bmp.get(), nullptr);
}

TEST_F(Nzpic, TextIsUtf8WithTabsAndCellBackgrounds)
{
    // é is glyph 0x82, a character the font lacks is '?', a tab reaches column 8.
    Outcome r = nzpic("text nzpic_out.bmp \"\xC3\xA9\xE6\x97\xA5\tx\"");
    ASSERT_EQ(r.code, 0) << r.err;
    Picture got = load("nzpic_out.bmp");
    ASSERT_NE(got.bmp.get(), nullptr);
    // Two glyphs fill columns 0 and 1, six spaces stand for the tab, and x follows in column 8:
    // nine cells. The escape \x82 ends before the question mark, which is not a hexadecimal digit.
    const char glyphs[] = "\x82?      x";
    BitmapPtr want(ibitmap_create(9 * 8 + 4, 16 + 4, 24));
    ibitmap_fill(want.get(), 0, 0, want->w, want->h, 0, 0);
    // The length counts glyphs, not the bytes of the UTF-8 text, which is longer.
    ipixel_font_put(want.get(), 2, 2, 0xFFFFFF, IFONT_TRANSPARENT, glyphs, 9);
    EXPECT_EQ(nz_pixels(got.bmp.get()), nz_pixels(want.get()));

    // In the opaque style the cells take the background colour.
    r = nzpic("text nzpic_out.bmp Hi --style opaque --color FFFF00 --background 0000FF");
    ASSERT_EQ(r.code, 0) << r.err;
    Picture opaque = load("nzpic_out.bmp");
    BitmapPtr cells(ibitmap_create(2 * 8 + 4, 16 + 4, 24));
    // A canvas filled with the background and text drawn transparently on it equals opaque text,
    // so margin and cells must have the same colour.
    ibitmap_fill(cells.get(), 0, 0, cells->w, cells->h, 0x0000FF, 0);
    ipixel_font_put(cells.get(), 2, 2, 0xFFFF00, IFONT_TRANSPARENT, "Hi", 2);
    EXPECT_EQ(nz_pixels(opaque.bmp.get()), nz_pixels(cells.get()));
    // An 8-bit GIF of text keeps its exact colours.
    r = nzpic("text nzpic_out.gif Hi --color 123456 --background FEDCBA");
    ASSERT_EQ(r.code, 0) << r.err;
    Picture gif = load("nzpic_out.gif");
    // Collects the colours the pixels really use. The set must be exactly the two requested, so
    // neither may be rounded to a near palette entry and no third may appear.
    std::set<unsigned> colours;
    for (int y = 0; y < gif.bmp->h; ++y)
        for (int x = 0; x < gif.bmp->w; ++x) {
            const IRGB &e = gif.palette[gif.bmp->line[y][x]];
            colours.insert(static_cast<unsigned>(e.r << 16 | e.g << 8 | e.b));
        }
    EXPECT_EQ(colours, (std::set<unsigned>{0x123456, 0xFEDCBA}));
}

TEST_F(Nzpic, AnyNameTheSystemAllows)
{
    // Names outside the ANSI code page: Windows takes the wide command line.
    const std::string japan = "nzpic_\xE6\x97\xA5\xE6\x9C\xAC.gif", rose = "nzpic_r\xC3\xB6se.gif";
    // The contents do not matter for the names, so the GIF fixture is reused; its transparent
    // index also lets the conversion below be checked for alpha.
    write_utf8(japan, slurp("nzpic_words.gif"));
    write_utf8(rose, slurp("nzpic_words.gif"));
    Outcome r = nzpic("info " + japan);
    ASSERT_EQ(r.code, 0) << r.err;
    // The name has to be printed back as the same UTF-8 bytes it was given as.
    EXPECT_NE(r.out.find("file:           " + japan), std::string::npos) << r.out;
    r = nzpic("convert " + rose + " nzpic_\xE6\x97\xA5\xE6\x9C\xAC.tga");
    ASSERT_EQ(r.code, 0) << r.err;
    Picture got = load_bytes(read_utf8("nzpic_\xE6\x97\xA5\xE6\x9C\xAC.tga"));
    ASSERT_NE(got.bmp.get(), nullptr);
    EXPECT_EQ(got.bmp->bpp, 32);   // the transparent index kept as alpha
    r = nzpic("info nzpic_missing_\xC3\xB6.gif");
    // A name that cannot be opened must also survive unchanged in the error message.
    EXPECT_NE(r.err.find("\"nzpic_missing_\xC3\xB6.gif\""), std::string::npos) << r.err;
    // These names are not in TearDownTestSuite's list, and its narrow std::remove could not name
    // them reliably on Windows.
    for (const std::string &f : {japan, rose, std::string("nzpic_\xE6\x97\xA5\xE6\x9C\xAC.tga")}) remove_utf8(f);
}

}  // namespace

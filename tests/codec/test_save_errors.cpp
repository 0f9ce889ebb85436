// The writers' error contract: -1 for any failed write, refusals before the
// file is opened, incomplete regular files removed and nothing else removed;
// and the bytes the row-converting writers produce for every pixel value.
#include "codec/codec.h"
#include "codec/png.h"
#include "picture_test_util.h"

#include "core/core.h"
#include "convert/pixel_formats.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/mount.h>
#include <unistd.h>
#endif

namespace {

using Writer = int (*)(ISTREAM *, const IBITMAP *, const IRGB *);
using FileWriter = int(NZ_CDECL *)(const char *, const IBITMAP *, const IRGB *);

// A host stream that accepts `limit` bytes and refuses every byte after them.
struct FailingSink {
    // The constructor stores this object's own address in s.data, so a sink must stay where it was
    // built: a copy's callbacks would count into the original.
    ISTREAM s{};
    // taken counts accepted bytes only, which lets written_size use the same type to measure
    // output.
    size_t limit, taken = 0;
    explicit FailingSink(size_t n);
};

// Finds its sink through st->data. Masking the result to 0..255 keeps every accepted byte distinct
// from the -1 of a refusal, even for an argument such as 0xFFFFFFFF.
int NZ_CDECL failing_write(ISTREAM *st, int c)
{
    auto *f = static_cast<FailingSink *>(st->data);
    // Once the limit is reached taken no longer moves, so all later bytes are refused too and a
    // writer cannot recover by going on.
    if (f->taken >= f->limit) return -1;
    ++f->taken;
    return c & 0xFF;
}

int NZ_CDECL no_read(ISTREAM *) { return -1; }

FailingSink::FailingSink(size_t n) : limit(n)
{
    s.writebyte = failing_write;
    s.readbyte = no_read;
    // -1 marks the push-back slot as empty; the zero left by s{} would be a pending byte.
    s.unget = -1;
    s.data = this;
}

// Measures the output by saving into a sink with room for 1 MiB, so pictures passed here must
// encode to no more than that. The check is non-fatal because ASSERT macros need a void function.
size_t written_size(Writer w, const IBITMAP *bmp)
{
    FailingSink all(1u << 20);
    EXPECT_EQ(w(&all.s, bmp, nullptr), 0);
    return all.taken;
}

// The fixed seed gives the same pixels for the same size and depth, so the failure offsets repeat
// from run to run. The caller owns the bitmap.
IBITMAP *noise(int w, int h, int bpp)
{
    IBITMAP *b = ibitmap_create(w, h, bpp);
    std::mt19937 rng(3);
    nz_fill_random(b, rng);   // noise: no writer packs it much
    return b;
}

// Pairs the stream and path entry points of one format with a depth it accepts. The text in what
// also becomes a file name in the full-disk test, so it must be unique and contain no slash.
struct WriterCase {
    const char *what;
    Writer writer;
    FileWriter file_writer;
    int bpp;
};

const WriterCase kWriters[] = {
    {"bmp8", isave_bmp, isave_bmp_file, 8},   {"bmp16", isave_bmp, isave_bmp_file, 16},
    {"tga8", isave_tga, isave_tga_file, 8},   {"tga15", isave_tga, isave_tga_file, 15},
    {"tga32", isave_tga, isave_tga_file, 32}, {"gif", isave_gif, isave_gif_file, 8},
    {"png8", isave_png, isave_png_file, 8},   {"png16", isave_png, isave_png_file, 16},
    {"png32", isave_png, isave_png_file, 32},
};

TEST(SaveErrors, AStreamFailingAfterAnyByteGivesMinusOne)
{
    for (const WriterCase &c : kWriters) {
        // Six pixels keep the output short enough to try every failure position.
        BitmapPtr b(noise(3, 2, c.bpp));
        const size_t total = written_size(c.writer, b.get());
        ASSERT_GT(total, 0u) << c.what;
        // Starts with a sink that takes nothing and ends with one that refuses only the last byte,
        // which catches an unchecked write at either end.
        for (size_t n = 0; n < total; ++n) {
            FailingSink sink(n);
            EXPECT_EQ(c.writer(&sink.s, b.get(), nullptr), -1) << c.what << " failing after " << n << " bytes";
        }
        // A sink with no byte to spare must still succeed, which shows that the failures above
        // came from the missing bytes.
        FailingSink exact(total);
        EXPECT_EQ(c.writer(&exact.s, b.get(), nullptr), 0) << c.what;
    }
}

// A GIF's data goes out in several large writes: a failure in any of them, or
// in the last bytes, still gives -1.
TEST(SaveErrors, AGifFailingInAnyOfItsDataWritesGivesMinusOne)
{
    BitmapPtr b(noise(200, 120, 8));
    const size_t total = written_size(isave_gif, b.get());
    // Keeps the offsets below far apart: with more than 20240 bytes, 800, 4848 and total / 2 fall
    // in clearly different parts of the output.
    ASSERT_GT(total, 5u * 4048);
    for (size_t n : {size_t(800), size_t(4048 + 800), total / 2, total - 3, total - 2, total - 1}) {
        FailingSink sink(n);
        EXPECT_EQ(isave_gif(&sink.s, b.get(), nullptr), -1) << "failing after " << n << " bytes";
    }
}

TEST(SaveErrors, RefusalsLeaveAnExistingFileAlone)
{
    const char *path = "codec_refused.bin";
    // GIF and TGA store width and height in 16 bits, so 65536 is the first size that does not fit.
    // GIF pixels are palette indexes of at most 8 bits, which rules out the 24-bit picture, and 12
    // is a depth the TGA writer refuses.
    BitmapPtr wide(ibitmap_create(65536, 1, 8)), tall(ibitmap_create(1, 65536, 24)), deep(ibitmap_create(1, 1, 12)),
            rgb(ibitmap_create(1, 1, 24));
    // Without real bitmaps, a refusal below could be caused by a null pointer instead of the size
    // or depth.
    ASSERT_TRUE(wide.get() && tall.get() && deep.get() && rgb.get());
    struct Case {
        FileWriter writer;
        const IBITMAP *bmp;
    } cases[] = {
        {isave_gif_file, wide.get()}, {isave_gif_file, rgb.get()}, {isave_tga_file, wide.get()},
        {isave_tga_file, tall.get()}, {isave_tga_file, deep.get()},
    };
    for (const Case &c : cases) {
        // The file is written afresh for each case, so damage done by one writer cannot be blamed
        // on the next. Opening for writing would truncate it, so finding the four bytes intact
        // shows that the refusal came first.
        nz_write_file(path, {'k', 'e', 'e', 'p'});
        EXPECT_EQ(c.writer(path, c.bmp, nullptr), -1) << c.bmp->w << "x" << c.bmp->h << "x" << c.bmp->bpp;
        EXPECT_EQ(nz_read_file(path), (Bytes{'k', 'e', 'e', 'p'}));
    }
    std::remove(path);
}

TEST(SaveErrors, LoadAtAnOffsetTheSeekRefuses)
{
    IRGB pal[256];
    EXPECT_EQ(ipic_load_file(nz_fixture("bmp_8bit.bmp").c_str(), -1, pal), nullptr);
    // The same file loads from offset 0, so the null result above is due to the offset and not to
    // the file.
    BitmapPtr at0(ipic_load_file(nz_fixture("bmp_8bit.bmp").c_str(), 0, pal));
    EXPECT_NE(at0.get(), nullptr);
}

#ifdef _WIN32

// The test keeps its name on Windows and reports a skip, so it does not silently vanish from the
// results there.
TEST(SaveErrors, AFullFileSystemGivesMinusOneAndNoFile)
{
    GTEST_SKIP() << "no small file system can be mounted here (the Linux targets run this)";
}

TEST(SaveErrors, ALinkToADeviceIsNeverRemoved)
{
    GTEST_SKIP() << "no /dev/full here (the Linux targets run this)";
}

#else

// A private directory for the file-system cases.
std::string scratch_dir(const char *name)
{
    // The process id keeps test runs going on at the same time out of each other's directories.
    const std::string dir = std::string("/tmp/nzanth_") + name + "_" + std::to_string(getpid());
    mkdir(dir.c_str(), 0700);
    return dir;
}

TEST(SaveErrors, AFullFileSystemGivesMinusOneAndNoFile)
{
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root (CI runs as root)";
    const std::string dir = scratch_dir("full");
    // The links live outside the small file system, so creating one takes none of its space.
    const std::string links = scratch_dir("links");
    // 400 x 400 pixels come to 160000 bytes even at 8 bits, and noise hardly packs, so each large
    // save overruns the 64 KiB.
    ASSERT_EQ(mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
    for (const WriterCase &c : kWriters) {
        const std::string path = dir + "/" + c.what;
        BitmapPtr big(noise(400, 400, c.bpp));   // more than the file system holds
        EXPECT_EQ(c.file_writer(path.c_str(), big.get(), nullptr), -1) << c.what;
        struct stat st;
        // A non-zero stat means the path no longer resolves, which here is the wanted outcome.
        EXPECT_NE(stat(path.c_str(), &st), 0) << c.what << ": the incomplete file is removed";
        // Through a link the incomplete file is the target: it goes, the link stays.
        const std::string link = links + "/" + c.what;
        ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
        EXPECT_EQ(c.file_writer(link.c_str(), big.get(), nullptr), -1) << c.what;
        EXPECT_NE(stat(path.c_str(), &st), 0) << c.what << ": the incomplete target is removed";
        // lstat looks at the link itself. A plain stat would follow it to the removed target and
        // fail.
        EXPECT_EQ(lstat(link.c_str(), &st), 0) << c.what << ": the link stays";
        unlink(link.c_str());
        // The small save works only if the failed ones gave their space back, and if the writer
        // still works after an error.
        BitmapPtr small(noise(3, 2, c.bpp));
        EXPECT_EQ(c.file_writer(path.c_str(), small.get(), nullptr), 0) << c.what << ": a file that fits is written";
        // Empties the file system so that the next writer starts with the full 64 KiB.
        std::remove(path.c_str());
    }
    // Unmounting has to come before rmdir, which cannot remove a mount point. It fails as busy
    // while a file is open there, so it also catches a writer that leaks its handle.
    EXPECT_EQ(umount(dir.c_str()), 0);
    rmdir(dir.c_str());
    rmdir(links.c_str());
}

TEST(SaveErrors, ALinkToADeviceIsNeverRemoved)
{
    struct stat full;
    // /dev/full can be opened, but writes to it fail for lack of space. The character-device check
    // matters because an ordinary file of that name would accept the data.
    if (stat("/dev/full", &full) != 0 || !S_ISCHR(full.st_mode)) GTEST_SKIP() << "no /dev/full on this system";
    const std::string dir = scratch_dir("link");
    const std::string link = dir + "/picture";
    ASSERT_EQ(symlink("/dev/full", link.c_str()), 0);
    for (const WriterCase &c : kWriters) {
        BitmapPtr b(noise(3, 2, c.bpp));
        EXPECT_EQ(c.file_writer(link.c_str(), b.get(), nullptr), -1) << c.what;
        struct stat st;
        ASSERT_EQ(lstat(link.c_str(), &st), 0) << c.what << ": the link stays";
        // Shows that the writer has not replaced the link with a regular file of the same name.
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        ASSERT_EQ(stat("/dev/full", &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device stays";
    }
    unlink(link.c_str());
    rmdir(dir.c_str());
}

#endif

// The row-converting writers give, for every 15- and 16-bit value and both
// channel orders, the bytes of the per-pixel decoding rule.
TEST(SaveRows, EveryHighColourValueAsTheDecodingRuleSays)
{
    // Half a megabyte is too much to put on the stack with confidence, so the buffer is static.
    static unsigned char buf[1 << 19];
    for (int bpp : {15, 16}) {
        for (unsigned swap : {0u, 1u}) {
            BitmapPtr b(ibitmap_create(256, 256, bpp));
            // One pixel for each 16-bit value: the low byte is x and the high byte is y, so 0x1234
            // lands at x = 52, y = 18.
            for (int v = 0; v < 65536; ++v) iput_pixel16(b.get(), v & 255, v >> 8, static_cast<unsigned>(v));
            b->mode = swap;
            ISTREAM s{};
            is_init_mem(&s, buf, sizeof buf);
            ASSERT_EQ(isave_bmp(&s, b.get(), nullptr), 0);
            // Pixels follow the 14-byte file header and the 40-byte info header. A row of 256 * 3
            // = 768 bytes is a multiple of 4 and needs no padding.
            const unsigned char *bmp_px = buf + 54;
            // Both files share the buffer. The BMP ends at 54 + 196608 = 196662, below 300000, and
            // the TGA takes 18 + 131072 bytes, ending at 431090 of 524288.
            is_init_mem(&s, buf + 300000, sizeof buf - 300000);
            ASSERT_EQ(isave_tga(&s, b.get(), nullptr), 0);
            const unsigned char *tga_px = buf + 300000 + 18;
            int bad = 0;
            // Stops after five mismatches, since a broken conversion could otherwise report 65536
            // of them.
            for (int v = 0; v < 65536 && bad < 5; ++v) {
                const int x = v & 255, fy = 255 - (v >> 8);   // rows bottom-up in both files
                const unsigned c = ipixel_to_argb(static_cast<unsigned>(v), bpp, static_cast<int>(swap), nullptr);
                // The BMP holds 24-bit pixels in blue, green, red order. For 0x1234 fy is 255 - 18
                // = 237, so the offset is (237 * 256 + 52) * 3 = 182172.
                const unsigned char *p = bmp_px + (fy * 256 + x) * 3;
                const unsigned r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, bl = c & 0xFF;
                // Keeps the top five bits of each channel: r 255, g 128, b 8 gives 31 << 10 | 16
                // << 5 | 1 = 0x7E01. Bit 15 stays clear and is compared too.
                const unsigned word = (r >> 3) << 10 | (g >> 3) << 5 | (bl >> 3);
                const unsigned char *q = tga_px + (fy * 256 + x) * 2;
                if (p[0] != bl || p[1] != g || p[2] != r || (q[0] | q[1] << 8) != static_cast<int>(word))
                    ADD_FAILURE() << "bpp " << bpp << " swap " << swap << " value " << v << " (" << ++bad << ")";
            }
        }
    }
    // 32 bits with red and blue exchanged keeps each pixel's alpha.
    BitmapPtr a(ibitmap_create(2, 1, 32));
    iput_pixel32(a.get(), 0, 0, 0x80102030);
    iput_pixel32(a.get(), 1, 0, 0x01FFEEDD);
    a->mode = IMODE_SWAPRB;
    ISTREAM s{};
    is_init_mem(&s, buf, sizeof buf);
    ASSERT_EQ(isave_tga(&s, a.get(), nullptr), 0);
    // The file stores blue, green, red, alpha after its 18-byte header. Because of the exchange,
    // 0x80102030 comes out as 10 20 30 80; unswapped it would be 30 20 10 80.
    EXPECT_EQ(Bytes(buf + 18, buf + 26), (Bytes{0x10, 0x20, 0x30, 0x80, 0xFF, 0xEE, 0xDD, 0x01}));
}

} // namespace

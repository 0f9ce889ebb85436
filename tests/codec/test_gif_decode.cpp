// GIF reading: files made by gifbuild and ImageMagick checked against
// ImageMagick's composition, and byte-built cases for the decoder's rules.
#include "codec/gif.h"
#include "picture_test_util.h"

#include "common/cpu_features.h"
#include "core/core.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

// Pixels that ImageMagick shows transparent must hold `background`, the others its colour.
void expect_gif_matches(const std::string &name, unsigned char background, IRGB *pal, const IBITMAP *bmp)
{
    const Bytes ref = nz_read_file(nz_fixture(name + ".rgba"));
    ASSERT_EQ(ref.size(), static_cast<size_t>(bmp->w) * bmp->h * 4) << name;
    int bad = 0;
    for (int y = 0; y < bmp->h; ++y)
        for (int x = 0; x < bmp->w; ++x) {
            const unsigned char *e = &ref[(static_cast<size_t>(y) * bmp->w + x) * 4];
            const unsigned char i = bmp->line[y][x];
            const bool same = e[3] == 0 ? i == background : (pal[i].r == e[0] && pal[i].g == e[1] && pal[i].b == e[2]);
            if (!same && ++bad <= 5) ADD_FAILURE() << name << " (" << x << ", " << y << ") index " << int(i);
        }
    EXPECT_EQ(bad, 0) << name;
}

TEST(GifRead, FixturesMatchImageMagick)
{
    struct Case {
        const char *name;
        unsigned char background;
        unsigned transparent;
    } cases[] = {
        {"gif_87a", 1, 0xFFFF},        {"gif_89a_trans", 3, 2},      {"gif_local", 0, 0xFFFF},
        {"gif_interlaced", 0, 0xFFFF}, {"gif_interlaced_im", 0, 0xFFFF}, {"gif_anim_d1", 3, 3},
        {"gif_anim_d2", 1, 2},         {"gif_anim_d3", 3, 1},        {"gif_frames_noext", 0, 0xFFFF},
    };
    for (const Case &c : cases) {
        const Bytes file = nz_read_file(nz_fixture(std::string(c.name) + ".gif"));
        ASSERT_FALSE(file.empty()) << c.name;
        IRGB pal[256] = {};
        BitmapPtr bmp(nz_load(file, pal));
        ASSERT_NE(bmp.get(), nullptr) << c.name;
        EXPECT_EQ(bmp->bpp, 8);
        EXPECT_EQ(bmp->mask, c.transparent) << c.name;
        EXPECT_EQ(bmp->mode, 0u) << c.name;
        expect_gif_matches(c.name, c.background, pal, bmp.get());
    }
}

TEST(GifRead, LocalTablesOverlayTheGlobalOne)
{
    const Bytes file = nz_read_file(nz_fixture("gif_local.gif"));
    IRGB pal[256];
    std::memset(pal, 0x11, sizeof pal);
    BitmapPtr bmp(nz_load(file, pal));
    ASSERT_NE(bmp.get(), nullptr);
    EXPECT_EQ(pal[0].r, 10);
    EXPECT_EQ(pal[7].b, 240);
    EXPECT_EQ(pal[8].r, 0x11) << "past both tables";
    EXPECT_EQ(pal[0].reserved, 0x11);
}

TEST(GifRead, UserBlockTravelsInMaskAndMode)
{
    BitmapPtr bmp(nz_load(nz_read_file(nz_fixture("gif_user_block.gif")), nullptr));
    ASSERT_NE(bmp.get(), nullptr);
    EXPECT_EQ((bmp->mask >> 16) & 0xFF, 18u);
    EXPECT_EQ(bmp->mask & 0xFFFF, 0xFFFFu);
    EXPECT_EQ(static_cast<short>(bmp->mode >> 16), -2);
    EXPECT_EQ(static_cast<short>(bmp->mode & 0xFFFF), 300);
}

// ---- byte-built files -------------------------------------------------------

// LZW data that codes every pixel as a root, with the code sizes a decoder
// uses; `bits` receives the length in bits before padding.
Bytes root_codes(int mcs, const Bytes &pixels, int *bits = nullptr, bool end_code = true)
{
    Bytes out;
    unsigned acc = 0;
    int n = 0, total = 0;
    auto put = [&](int code, int size) {
        acc |= static_cast<unsigned>(code) << n;
        n += size;
        total += size;
        while (n >= 8) {
            out.push_back(static_cast<unsigned char>(acc));
            acc >>= 8;
            n -= 8;
        }
    };
    const int clear = 1 << mcs;
    int size = mcs + 1, next = clear + 2;
    put(clear, size);
    for (size_t i = 0; i < pixels.size(); ++i) {
        put(pixels[i], size);
        if (i > 0 && next < 4096 && ++next == 1 << size && size < 12) ++size;
    }
    if (end_code) put(clear + 1, size);
    if (bits) *bits = total;
    if (n) out.push_back(static_cast<unsigned char>(acc));
    return out;
}

Bytes sub_blocks(const Bytes &data, size_t block = 255)
{
    Bytes out;
    for (size_t i = 0; i < data.size(); i += block) {
        const size_t n = std::min(block, data.size() - i);
        out.push_back(static_cast<unsigned char>(n));
        out.insert(out.end(), data.begin() + static_cast<long>(i), data.begin() + static_cast<long>(i + n));
    }
    out.push_back(0);
    return out;
}

// Screen w x h, background 0, four global colours.
Bytes screen(int w, int h)
{
    Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
    nz_put16(b, w);
    nz_put16(b, h);
    b.insert(b.end(), {0x81, 0, 0});
    b.insert(b.end(), {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255});
    return b;
}

void image(Bytes &b, int left, int top, int w, int h, int mcs, const Bytes &data, int packed = 0)
{
    b.push_back(0x2C);
    nz_put16(b, left);
    nz_put16(b, top);
    nz_put16(b, w);
    nz_put16(b, h);
    b.push_back(static_cast<unsigned char>(packed));
    b.push_back(static_cast<unsigned char>(mcs));
    b.insert(b.end(), data.begin(), data.end());
}

void control(Bytes &b, int disposal, int transparent)
{
    b.insert(b.end(), {0x21, 0xF9, 4, static_cast<unsigned char>(disposal << 2 | (transparent >= 0)), 0, 0,
                       static_cast<unsigned char>(transparent < 0 ? 0 : transparent), 0});
}

struct Decoded {
    int error;
    Bytes pixels;
};

// Reads all images; the visible canvas and the error that ended reading.
Decoded decode(const Bytes &file)
{
    ISTREAM s{};
    is_init_mem(&s, const_cast<unsigned char *>(file.data()), static_cast<int>(file.size()));
    GifReader gif;
    EXPECT_EQ(igif_open_read(&gif, &s, nullptr, 0), 0);
    while (igif_next(&gif) >= 0) {
    }
    Decoded d{static_cast<int>(gif.error), {}};
    for (int y = 0; y < gif.height; ++y) d.pixels.insert(d.pixels.end(), gif.canvas->line[y], gif.canvas->line[y] + gif.width);
    igif_release(&gif);
    return d;
}

TEST(GifRead, EndCodeOnAByteBoundaryKeepsTheNextImage)
{
    int bits = 0;
    const Bytes first = root_codes(2, {1, 2, 1}, &bits);
    ASSERT_EQ(bits % 8, 0) << "the end code must close its last byte";
    for (bool padding : {false, true}) {
        Bytes f = screen(3, 1);
        Bytes data = sub_blocks(first);
        if (padding) data.insert(data.end() - 1, {1, 0x55});   // a sub-block an encoder left after the end code
        image(f, 0, 0, 3, 1, 2, data);
        image(f, 1, 0, 2, 1, 2, sub_blocks(root_codes(2, {3, 3})));
        f.push_back(0x3B);
        const Decoded d = decode(f);
        EXPECT_EQ(d.error, 0);
        EXPECT_EQ(d.pixels, (Bytes{1, 3, 3})) << padding;
    }
}

TEST(GifRead, AClearAfterAClearIsAnotherClear)
{
    // Minimum code size 2: clear 4, end 5; no entry is ever added, so every code has 3 bits.
    for (const Bytes &codes : {Bytes{4, 4, 1, 2, 5}, Bytes{4, 1, 4, 4, 2, 5}, Bytes{4, 4, 4, 1, 4, 4, 4, 2, 5}}) {
        Bytes data;
        unsigned acc = 0;
        int n = 0;
        for (unsigned char c : codes) {
            acc |= static_cast<unsigned>(c) << n;
            for (n += 3; n >= 8; n -= 8, acc >>= 8) data.push_back(static_cast<unsigned char>(acc));
        }
        if (n) data.push_back(static_cast<unsigned char>(acc));
        Bytes f = screen(2, 1);
        image(f, 0, 0, 2, 1, 2, sub_blocks(data));
        f.push_back(0x3B);
        const Decoded d = decode(f);
        EXPECT_EQ(d.error, 0) << codes.size();
        EXPECT_EQ(d.pixels, (Bytes{1, 2})) << codes.size();
    }
}

TEST(GifRead, BrokenDataEndsReadingWithTheFramesSoFar)
{
    Bytes prefix = screen(2, 1);
    image(prefix, 0, 0, 2, 1, 2, sub_blocks(root_codes(2, {1, 1})));
    const Bytes not_root = {static_cast<unsigned char>(4 | 6 << 3), 0};   // clear, then code 6
    Bytes above_next = {static_cast<unsigned char>(4 | 2 << 3 | 7 << 6), 1};   // clear, 2, then 7 > next_code 6
    struct Case {
        const char *what;
        int mcs;
        Bytes data;
        Bytes pixels;
    } cases[] = {
        {"min code size 1", 1, sub_blocks(root_codes(2, {2, 2})), {1, 1}},
        {"min code size 12", 12, sub_blocks(root_codes(2, {2, 2})), {1, 1}},
        {"first code not a root", 2, sub_blocks(not_root), {1, 1}},
        {"code above next_code", 2, sub_blocks(above_next), {2, 1}},
        {"more pixels than the rectangle", 2, sub_blocks(root_codes(2, {2, 2, 2})), {2, 2}},
        {"zero-size sub-block before the end code", 2, sub_blocks(root_codes(2, {2}, nullptr, false)), {2, 1}},
        {"stream ends inside the data", 2, {1}, {1, 1}},
    };
    for (const Case &c : cases) {
        Bytes f = prefix;
        image(f, 0, 0, 2, 1, c.mcs, c.data);
        if (c.data.size() > 1) image(f, 0, 0, 2, 1, 2, sub_blocks(root_codes(2, {3, 3})));   // never reached
        const Decoded d = decode(f);
        EXPECT_EQ(d.error, 2) << c.what;
        EXPECT_EQ(d.pixels, c.pixels) << c.what;
    }
}

TEST(GifRead, DisposalShowsOnlyUnderTheNextImage)
{
    // Frame 1 fills 4 x 2 with 1 and asks for the background; frame 2 covers (0, 0)-(0, 1)
    // with 2 and a transparent pixel: only its rectangle was cleared.
    Bytes f = screen(4, 2);
    control(f, 2, -1);
    image(f, 0, 0, 4, 2, 2, sub_blocks(root_codes(2, Bytes(8, 1))));
    control(f, 1, 3);
    image(f, 0, 0, 1, 2, 2, sub_blocks(root_codes(2, {2, 3})));
    f.push_back(0x3B);
    EXPECT_EQ(decode(f).pixels, (Bytes{2, 1, 1, 1, 0, 1, 1, 1}));
}

TEST(GifRead, ExtensionsTransparencyAndRectangles)
{
    // A comment between the control extension and the image cancels its transparency.
    Bytes f = screen(2, 1);
    control(f, 0, 2);
    f.insert(f.end(), {0x21, 0xFE, 2, 'h', 'i', 0});
    image(f, 0, 0, 2, 1, 2, sub_blocks(root_codes(2, {2, 3})));
    f.push_back(0x3B);
    BitmapPtr a(nz_load(f, nullptr));
    ASSERT_NE(a.get(), nullptr);
    EXPECT_EQ(nz_pixels(a.get()), (Bytes{2, 3}));
    EXPECT_EQ(a->mask, 0xFFFFu);

    // Transparent pixels keep the background; the index goes to the mask.
    Bytes t = screen(2, 1);
    control(t, 0, 2);
    image(t, 0, 0, 2, 1, 2, sub_blocks(root_codes(2, {2, 3})));
    BitmapPtr b(nz_load(t, nullptr));
    ASSERT_NE(b.get(), nullptr);
    EXPECT_EQ(nz_pixels(b.get()), (Bytes{0, 3}));
    EXPECT_EQ(b->mask, 2u);

    // An image partly outside the screen ends reading with the frames before it.
    Bytes o = screen(2, 1);
    image(o, 0, 0, 2, 1, 2, sub_blocks(root_codes(2, {1, 1})));
    image(o, 1, 0, 2, 1, 2, sub_blocks(root_codes(2, {3, 3})));
    EXPECT_EQ(decode(o).error, 1);
    EXPECT_EQ(decode(o).pixels, (Bytes{1, 1}));

    // Unknown blocks end reading with error 5; any version bytes are accepted; "GIX" is not a GIF.
    Bytes u = screen(2, 1);
    u[4] = 'x';
    image(u, 0, 0, 2, 1, 2, sub_blocks(root_codes(2, {1, 2})));
    u.push_back(0x99);
    EXPECT_EQ(decode(u).error, 5);
    EXPECT_EQ(decode(u).pixels, (Bytes{1, 2}));
    Bytes g = screen(2, 1);
    g[2] = 'X';
    EXPECT_EQ(nz_load(g, nullptr), nullptr);
    Bytes z = screen(0, 1);
    EXPECT_EQ(nz_load(z, nullptr), nullptr);
}

// The image block (descriptor through its data's terminator) of a file from isave_gif.
Bytes image_block_of(const Bytes &file)
{
    size_t i = 13;
    if (file[10] & 0x80) i += 3u << ((file[10] & 7) + 1);
    while (i < file.size() && file[i] == 0x21) {
        for (i += 2; i < file.size() && file[i] != 0; i += file[i] + 1u) {
        }
        ++i;
    }
    EXPECT_EQ(file.at(i), 0x2C);
    const size_t start = i;
    i += 10;
    if (file[start + 9] & 0x80) i += 3u << ((file[start + 9] & 7) + 1);
    for (++i; i < file.size() && file[i] != 0; i += file[i] + 1u) {
    }
    return Bytes(file.begin() + static_cast<long>(start), file.begin() + static_cast<long>(i + 1));
}

TEST(GifRead, TransparentFrameOfLongStringsKeepsThePixelsUnderItsKey)
{
    // Runs of four values compress into strings of every length, some crossing
    // rows and some ending right at a row's end (odd width), over a frame below.
    const int w = 61, h = 23;
    std::mt19937 rng(4);
    BitmapPtr top(ibitmap_create(w, h, 8));
    Bytes below, above;
    for (int i = 0; i < w * h;) {
        const unsigned char v = static_cast<unsigned char>(rng() % 4);
        for (int run = 1 + static_cast<int>(rng() % 12); run > 0 && i < w * h; --run, ++i) above.push_back(v);
    }
    for (int i = 0; i < w * h; ++i) below.push_back(static_cast<unsigned char>(rng() % 4));
    for (int y = 0; y < h; ++y) std::memcpy(top->line[y], &above[static_cast<size_t>(y) * w], w);
    Bytes encoded(1 << 16);
    ISTREAM out{};
    is_init_mem(&out, encoded.data(), static_cast<int>(encoded.size()));
    IRGB pal[256] = {};
    ASSERT_EQ(isave_gif(&out, top.get(), pal), 0);
    encoded.resize(static_cast<size_t>(out.pos));
    const Bytes block = image_block_of(encoded);

    for (int key = -1; key < 4; ++key) {
        Bytes f = screen(w, h);
        image(f, 0, 0, w, h, 2, sub_blocks(root_codes(2, below)));
        control(f, 0, key);
        f.insert(f.end(), block.begin(), block.end());
        f.push_back(0x3B);
        Bytes want(below.size());
        for (size_t i = 0; i < want.size(); ++i) want[i] = above[i] == key ? below[i] : above[i];
        const Decoded d = decode(f);
        EXPECT_EQ(d.error, 0) << key;
        EXPECT_EQ(d.pixels, want) << "key " << key;
    }
}

// Codes of the given widths, least significant bit first.
Bytes pack_codes(const std::vector<std::pair<int, int>> &codes)
{
    Bytes out;
    unsigned acc = 0;
    int n = 0;
    for (const auto &c : codes) {
        acc |= static_cast<unsigned>(c.first) << n;
        for (n += c.second; n >= 8; n -= 8, acc >>= 8) out.push_back(static_cast<unsigned char>(acc));
    }
    if (n) out.push_back(static_cast<unsigned char>(acc));
    return out;
}

TEST(GifRead, FullTableWithoutAClearAndStringsAcrossRows)
{
    // Minimum code size 2 (clear 4, end 5): roots until the table is full at
    // 4096 codes, more codes with no clear (entry k holds the roots k - 6 and
    // k - 5), then a clear and the strings of a new table, one of them the code
    // about to be entered. The strings cross row ends of rectangles decoded in
    // place (width 64) and placed from scratch (width 63, or a transparent index),
    // with the SSE2 copies and without them.
    std::mt19937 rng(9);
    std::vector<std::pair<int, int>> codes = {{4, 3}};
    Bytes want;
    int size = 3, next = 6;
    auto code = [&](int c, Bytes pixels) {
        codes.push_back({c, size});
        want.insert(want.end(), pixels.begin(), pixels.end());
        if (codes.size() > 2 && next < 4096 && ++next == 1 << size && size < 12) ++size;
    };
    while (next < 4096) code(static_cast<int>(rng() % 3), {});
    for (auto &c : codes) want.push_back(static_cast<unsigned char>(c.first));
    want.erase(want.begin());   // the clear code
    const Bytes roots = want;
    for (int k : {4095, 6, 2000, 1}) code(k, k < 4 ? Bytes{static_cast<unsigned char>(k)} : Bytes{roots[k - 6], roots[k - 5]});
    codes.push_back({4, 12});
    size = 3;
    next = 6;
    const size_t restart = codes.size();
    auto fresh = [&](int c, Bytes pixels) {
        codes.push_back({c, size});
        want.insert(want.end(), pixels.begin(), pixels.end());
        if (codes.size() > restart + 1 && ++next == 1 << size) ++size;
    };
    fresh(1, {1});
    fresh(2, {2});
    fresh(6, {1, 2});      // entry 6: 1 2
    fresh(8, {1, 2, 1});   // entry 8 is the one being entered: 6 followed by its own first byte
    codes.push_back({5, size});
    const Bytes data = pack_codes(codes);

    struct Case {
        int width, key;
    } cases[] = {{64, -1}, {63, -1}, {64, 3}};
    for (unsigned features : {kCpuAll, 0u})
    for (const Case &c : cases) {
        const unsigned saved = nz_cpu_mask(features);
        const int height = static_cast<int>(want.size() / c.width) + 1;
        Bytes f = screen(c.width, height);
        if (c.key >= 0) control(f, 0, c.key);
        image(f, 0, 0, c.width, height, 2, sub_blocks(data));
        f.push_back(0x3B);
        Bytes expect = want;
        expect.resize(static_cast<size_t>(c.width) * height, 0);   // the end code came early: background
        const Decoded d = decode(f);
        nz_cpu_mask(saved);
        EXPECT_EQ(d.error, 0) << c.width;
        EXPECT_EQ(d.pixels, expect) << c.width << " key " << c.key << " features " << features;
    }
}

TEST(GifRead, RootsPastTheByteRangeDrawTheirLowByte)
{
    // Minimum code size 9: clear 512, end 513, roots up to 511; the string of 6 is 300 then 2.
    const Bytes data = pack_codes({{512, 10}, {300, 10}, {2, 10}, {514, 10}, {513, 10}});
    Bytes f = screen(4, 1);
    image(f, 0, 0, 4, 1, 9, sub_blocks(data));
    f.push_back(0x3B);
    const Decoded d = decode(f);
    EXPECT_EQ(d.error, 0);
    EXPECT_EQ(d.pixels, (Bytes{44, 2, 44, 2}));
}

// Loads `f` from an own memory stream and from a host stream: the same picture,
// and both streams left at the same byte. Returns where reading stopped.
size_t expect_streams_agree(Bytes f, const std::string &what)
{
    ISTREAM own{};
    is_init_mem(&own, f.data(), static_cast<int>(f.size()));
    HostStream host(f);
    BitmapPtr a(iload_picture(&own, nullptr));
    BitmapPtr b(iload_picture(&host.s, nullptr));
    EXPECT_TRUE(a.get() && b.get()) << what;
    if (a.get() && b.get()) {
        EXPECT_EQ(nz_pixels(a.get()), nz_pixels(b.get())) << what;
    }
    EXPECT_EQ(own.count, host.s.count) << what;
    EXPECT_EQ(static_cast<size_t>(own.pos), host.next) << what;
    return host.next;
}

// Own streams gather sub-blocks ahead of the codes; data that breaks off
// after them gives back the bytes and sub-block sizes read past the last code used.
TEST(GifRead, OwnStreamGivesBackTheSubBlocksReadAhead)
{
    const Bytes data = root_codes(2, Bytes(90, 2));   // more pixels than any rectangle below
    for (size_t block : {1, 2, 3, 7}) {
        for (int h = 1; h <= 5; ++h) {
            Bytes f = screen(16, 5);
            image(f, 0, 0, 16, h, 2, sub_blocks(data, block));
            f.push_back(0x3B);
            expect_streams_agree(f, std::to_string(block) + " " + std::to_string(h));
        }
    }
}

TEST(GifRead, InterlacedRowsAndTruncation)
{
    // 8 rows interlaced, row r coded as index r & 3 in pass order 0, 4, 2, 6, 1, 3, 5, 7.
    Bytes f = screen(1, 8);
    image(f, 0, 0, 1, 8, 2, sub_blocks(root_codes(2, {0, 0, 2, 2, 1, 3, 1, 3})), 0x40);
    BitmapPtr b(nz_load(f, nullptr));
    ASSERT_NE(b.get(), nullptr);
    EXPECT_EQ(nz_pixels(b.get()), (Bytes{0, 1, 2, 3, 0, 1, 2, 3}));
    // 3 rows: order 0, 2, 1.
    Bytes g = screen(1, 3);
    image(g, 0, 0, 1, 3, 2, sub_blocks(root_codes(2, {1, 2, 3})), 0x40);
    BitmapPtr c(nz_load(g, nullptr));
    ASSERT_NE(c.get(), nullptr);
    EXPECT_EQ(nz_pixels(c.get()), (Bytes{1, 3, 2}));
    // A file cut inside its image data keeps what was decoded.
    Bytes h = screen(4, 1);
    Bytes data = sub_blocks(root_codes(2, {1, 2, 3, 1}));
    image(h, 0, 0, 4, 1, 2, data);
    h.resize(h.size() - data.size() + 2);
    BitmapPtr d(nz_load(h, nullptr));
    ASSERT_NE(d.get(), nullptr);
    EXPECT_EQ(d->line[0][0], 1);
}

// Own memory streams take sub-blocks whole; reading stops where byte-by-byte reading would.
TEST(GifRead, OwnStreamStopsWhereAHostStreamWould)
{
    // Broken data well inside a long sub-block: too many pixels (the rectangle
    // running out at every bit position), a code above next_code, and data that
    // ends without its end code.
    Bytes pixels(60, 1);
    Bytes above = root_codes(2, pixels, nullptr, false);
    above.insert(above.end(), 12, 0xFF);
    for (int w = 1; w <= 21; ++w) {
        Bytes f = screen(w < 14 ? w : 16, 5);
        if (w < 14) {
            image(f, 0, 0, w, 3, 2, sub_blocks(w < 13 ? root_codes(2, pixels) : above));
        } else {   // 9-bit codes and a spare byte, so whole bytes are held when the data ends
            Bytes data = root_codes(8, Bytes(static_cast<size_t>(40 + w), 1), nullptr, false);
            data.push_back(0);
            image(f, 0, 0, 16, 5, 8, sub_blocks(data));
        }
        f.push_back(0x3B);
        EXPECT_LT(expect_streams_agree(f, "width " + std::to_string(w)), f.size()) << "reading ended before the trailer";
    }

    const Bytes file = nz_read_file(nz_fixture("gif_anim_d3.gif"));
    for (size_t cut : {file.size(), file.size() - 1, file.size() / 2, size_t(40)}) {
        const Bytes part(file.begin(), file.begin() + static_cast<long>(cut));
        ISTREAM own{};
        is_init_mem(&own, const_cast<unsigned char *>(part.data()), static_cast<int>(part.size()));
        HostStream host(part);
        BitmapPtr a(iload_picture(&own, nullptr));
        BitmapPtr b(iload_picture(&host.s, nullptr));
        ASSERT_EQ(a.get() != nullptr, b.get() != nullptr);
        if (a.get()) {
            EXPECT_EQ(nz_pixels(a.get()), nz_pixels(b.get())) << cut;
        }
        EXPECT_EQ(own.count, host.s.count) << cut;
        EXPECT_EQ(static_cast<size_t>(own.pos), host.next) << cut;
    }
}

} // namespace

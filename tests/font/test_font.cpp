/*
 * Draws text with ipixel_font_put and compares single pixels, rows or whole buffers with what they
 * should be. The expected side is either a literal worked out by hand or a slow plotter: ref_put
 * converts the colour once, then sends every glyph copy through ref_glyph, which blends and stores
 * pixel by pixel. The plotter reads its shapes from ipixel_font_glyphs, so it cannot reveal a
 * wrong table; tests with fixed rows cover that. Bitmaps belong to the test or helper that creates
 * them. The global ibyteshift is changed in one test, which puts it back before checking.
 */
#include "font/font.h"
#include "convert/pixel_formats.h"
#include "core/core.h"
#include "nz_test_util.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Capital A as the font must draw it.
const unsigned char kA[16] = {0x00, 0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE,
                              0xC6, 0xC6, 0xC6, 0xC6, 0x00, 0x00, 0x00, 0x00};
// 0x2000C0 is the 3-3-2 code 0x23, '#': 8-bit pictures read as text.
constexpr unsigned int kHash = 0x2000C0;

// ---- an independent plotter: one pixel at a time, channel by channel ----------

// Little-endian pixel access, as on every x86 target.
uint32_t get_px(const IBITMAP *b, int x, int y)
{
    // Bytes are gathered lowest first, so 56 34 12 in memory reads as 0x123456. Rows are found
    // through line[], which keeps this right when a test reverses the row table. The caller must
    // keep x and y inside the bitmap.
    const int n = nz_pixelbytes(b->bpp);
    const unsigned char *p = b->line[y] + x * n;
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}

void set_px(IBITMAP *b, int x, int y, uint32_t v)
{
    // Bits of v above the pixel size are dropped, so a 24-bit colour may still carry a top byte
    // when it gets here.
    const int n = nz_pixelbytes(b->bpp);
    unsigned char *p = b->line[y] + x * n;
    for (int i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Place and width of one field within a pixel value.
struct Channel {
    int shift, bits;
};

// Fields run from the highest down. At 32 bits the top byte counts as a field too, so ref_blend
// mixes it just like the colours.
std::vector<Channel> channels(int bpp)
{
    switch (bpp) {
    case 8: return {{5, 3}, {2, 3}, {0, 2}};
    case 15: return {{10, 5}, {5, 5}, {0, 5}};
    case 16: return {{11, 5}, {5, 6}, {0, 5}};
    case 24: return {{16, 8}, {8, 8}, {0, 8}};
    default: return {{24, 8}, {16, 8}, {8, 8}, {0, 8}};
    }
}

// 8 bits: half the old plus a quarter of the new; else five eighths plus three eighths.
uint32_t ref_blend(int bpp, uint32_t old, uint32_t c)
{
    uint32_t out = 0;
    for (const Channel &ch : channels(bpp)) {
        // m is the largest value of the field: 7 for 3 bits, 31 for 5, 255 for 8.
        const uint32_t m = (1u << ch.bits) - 1;
        const uint32_t o = (old >> ch.shift) & m, n = (c >> ch.shift) & m;
        // Each shift rounds down on its own, so the terms must not be merged into one fraction:
        // old 0x5E under new 0xFF gives 47 + 11 + 63 + 31 = 152, or 0x98, while exact eighths
        // would give 154.
        const uint32_t v = bpp == 8 ? (o >> 1) + (n >> 2) : (o >> 1) + (o >> 3) + (n >> 2) + (n >> 3);
        // A larger sum would spill into the next field. Full inputs stay below the limit: 127 + 31
        // + 63 + 31 = 252 for 8 bits, and 3 + 1 = 4 for a 3-bit field at depth 8.
        EXPECT_LE(v, m);
        out |= v << ch.shift;
    }
    return out;
}

uint32_t ref_colour(int bpp, uint32_t c)
{
    // Channels are cut to size by dropping low bits, without rounding. At 16 bits 0x123456 becomes
    // 2 << 11 | 13 << 5 | 10, which is 0x11AA. The top byte survives only in the default case.
    const uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    switch (bpp) {
    case 8: return (r >> 5) << 5 | (g >> 5) << 2 | b >> 6;
    case 15: return (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
    case 16: return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
    default: return c;
    }
}

// Plots one glyph at x, y with fg already in pixel form. Rule 0 writes ink and clears the paper to
// 0, rule 1 writes ink only, and rule 2 blends ink into what is there.
void ref_glyph(IBITMAP *b, int x, int y, int ch, uint32_t fg, int rule)
{
    if (b->bpp != 8 && b->bpp != 15 && b->bpp != 16 && b->bpp != 24 && b->bpp != 32) return;
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 8; ++c) {
            // Widened before adding, so a position near the int limits cannot overflow. Clipping
            // is per pixel, which lets a copy hang over any edge.
            const long long px = static_cast<long long>(x) + c, py = static_cast<long long>(y) + r;
            if (px < 0 || py < 0 || px >= b->w || py >= b->h) continue;
            // A glyph is 16 bytes, one per row, and the top bit is the leftmost column.
            const bool ink = (ipixel_font_glyphs[16 * ch + r] >> (7 - c)) & 1;
            const int X = static_cast<int>(px), Y = static_cast<int>(py);
            if (rule == 0) set_px(b, X, Y, ink ? fg : 0);
            else if (ink && rule == 1) set_px(b, X, Y, fg);
            else if (ink) set_px(b, X, Y, ref_blend(b->bpp, get_px(b, X, Y), fg));
        }
}

void ref_put(IBITMAP *b, int x, int y, uint32_t colour, int mode, const std::string &text)
{
    const uint32_t c = ref_colour(b->bpp, colour);
    for (size_t k = 0; k < text.size(); ++k) {
        // Characters advance by 8 columns whatever they are. The product is formed in 64 bits.
        const long long left = x + 8 * static_cast<long long>(k);
        // The cell's own position decides, before the copies are offset. At -8 a bold copy would
        // still touch column 0, yet the whole character is skipped.
        if (left <= -8 || left >= b->w) continue;
        // Going through unsigned char keeps bytes from 0x80 up positive as table indexes.
        const int lx = static_cast<int>(left), ch = static_cast<unsigned char>(text[k]);
        switch (mode) {
        case 0: ref_glyph(b, lx, y, ch, c, 0); break;
        case 1: ref_glyph(b, lx, y, ch, c, 1); break;
        // All four copies blend the same colour, so a pixel's result depends on how many of them
        // cover it and not on their order.
        case 2:
            ref_glyph(b, lx + 1, y, ch, c, 2);
            ref_glyph(b, lx, y + 1, ch, c, 2);
            ref_glyph(b, lx + 1, y + 1, ch, c, 2);
            ref_glyph(b, lx, y, ch, c, 2);
            break;
        default:
            // Four diagonal copies darken the surroundings by blending with 0. The solid glyph
            // must come last, or the copies would darken it too.
            for (int dy : {-1, 1})
                for (int dx : {-1, 1}) ref_glyph(b, lx + dx, y + dy, ch, 0, 2);
            ref_glyph(b, lx, y, ch, c, 1);
        }
    }
}

std::vector<unsigned char> buffer(const IBITMAP *b)
{
    // Takes raw memory from pixel, not through line[], so bytes between the end of a row and the
    // pitch are compared as well.
    return std::vector<unsigned char>(b->pixel, b->pixel + b->pitch * b->h);
}

// An 8-bit bitmap of '.' and the rows as text after drawing.
std::vector<std::string> picture(int w, int h, int x, int y, int mode, const char *text, int length = -1)
{
    // A length of -1 makes the font read up to the terminating zero. Each 8-bit pixel is one
    // character, so a row converts straight to a string of w characters.
    BitmapPtr b(ibitmap_create(w, h, 8));
    std::memset(b->pixel, '.', b->pitch * h);
    ipixel_font_put(b.get(), x, y, kHash, mode, text, length);
    std::vector<std::string> rows;
    for (int r = 0; r < h; ++r) rows.emplace_back(reinterpret_cast<char *>(b->line[r]), w);
    return rows;
}

// The ink of one glyph cell, read back from an opaque drawing in 8 bits.
std::vector<unsigned char> drawn_rows(unsigned char ch)
{
    BitmapPtr b(ibitmap_create(8, 16, 8));
    // There is no terminating zero here, so the length of 1 has to be passed.
    const char text[1] = {static_cast<char>(ch)};
    ipixel_font_put(b.get(), 0, 0, 0xFFFFFF, IFONT_OPAQUE, text, 1);
    std::vector<unsigned char> rows(16);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 8; ++c)
            if (b->line[r][c] == 0xFF) rows[r] |= 0x80 >> c;
            else EXPECT_EQ(b->line[r][c], 0) << "glyph " << int(ch);
    // Any pixel that was neither full ink nor zero paper has already been reported by the loop.
    return rows;
}

// ---- the glyph table ----------------------------------------------------------

TEST(FontGlyphs, RowsThatFixTheShapes)
{
    // 0x18 sets columns 3 and 4, giving a vertical bar through all 16 rows; the dash fills row 7
    // alone. Both reach the cell edges, so neighbouring cells join up.
    const std::vector<unsigned char> blank(16, 0x00), full(16, 0xFF), bar(16, 0x18);
    std::vector<unsigned char> dash(16, 0x00);
    dash[7] = 0xFF;
    const struct {
        unsigned char ch;
        std::vector<unsigned char> rows;
    } cases[] = {
        {0x41, std::vector<unsigned char>(kA, kA + 16)},
        {0x00, blank}, {0x20, blank}, {0xFF, blank},
        {0xB3, bar}, {0xC4, dash}, {0xDB, full},
    };
    for (const auto &c : cases) EXPECT_EQ(drawn_rows(c.ch), c.rows) << "glyph " << int(c.ch);
}

TEST(FontGlyphs, EveryOtherGlyphHasInk)
{
    // 0x00, 0x20 and 0xFF are the blank cells of code page 437.
    for (int ch = 0; ch < 256; ++ch) {
        if (ch == 0x00 || ch == 0x20 || ch == 0xFF) continue;
        // The rows are ORed together, so one set bit anywhere is enough.
        unsigned ink = 0;
        for (int r = 0; r < 16; ++r) ink |= ipixel_font_glyphs[16 * ch + r];
        EXPECT_NE(ink, 0u) << "glyph " << ch;
    }
}

// ---- clipping and text --------------------------------------------------------

TEST(FontPut, LeftEdgeShowsTheRightColumns)
{
    // Starting at -3 hides columns 0 to 2, so column 3 lands at 0. Row 3 is 0x38, columns 2 to 4,
    // of which two remain: "##....".
    const std::vector<std::string> want = {
        "......", "......", "#.....", "##....", ".##...", "..##..", "..##..", "####..",
        "..##..", "..##..", "..##..", "..##..", "......", "......", "......", "......",
    };
    EXPECT_EQ(picture(6, 16, -3, 0, IFONT_TRANSPARENT, "A"), want);
}

TEST(FontPut, TopEdgeShowsTheLowerRows)
{
    // Starting at -10 puts glyph row 10 at the top. Rows 10 and 11 are 0xC6, and the remaining
    // rows are blank.
    const std::vector<std::string> want = {
        "##...##.", "##...##.", "........", "........", "........", "........", "........", "........",
    };
    EXPECT_EQ(picture(8, 8, 0, -10, IFONT_TRANSPARENT, "A"), want);
}

TEST(FontPut, CellsOutsideTheBitmapAreSkippedWithTheirCopies)
{
    // A full block's bold and shadow copies reach one column into the bitmap,
    // but a cell starting at -8 or at w is not drawn at all.
    for (int mode : {IFONT_BOLD, IFONT_SHADOW})
        for (int x : {-8, -9, 10, 12}) {
            // -8 and 10 are the first skipped positions on either side of a bitmap 10 wide; -9 and
            // 12 lie further out.
            const auto rows = picture(10, 16, x, 0, mode, "\xDB");
            for (const std::string &row : rows) EXPECT_EQ(row, "..........") << "mode " << mode << " x " << x;
        }
    // The next character, at 0, is drawn.
    const auto rows = picture(10, 16, -8, 0, IFONT_TRANSPARENT, "\xDB\xDB");
    for (const std::string &row : rows) EXPECT_EQ(row, "########..");
}

TEST(FontPut, TextIsCutAtTheRightAndBottomEdges)
{
    // 8-bit, 13 wide: the second A loses its last three columns, the third is skipped.
    const auto rows = picture(13, 14, 0, 0, IFONT_TRANSPARENT, "AAA");
    EXPECT_EQ(rows[7], "#######.#####");
    EXPECT_EQ(rows[13], ".............");
    for (int bpp : {8, 15, 16, 24, 32}) {
        BitmapPtr b(ibitmap_create(13, 14, bpp));
        BitmapPtr ref(ibitmap_create(13, 14, bpp));
        // Bold reads the old pixels, so a random background tests the blend as well as the cut.
        // Seeding with the depth makes a failure repeatable.
        std::mt19937 rng(bpp);
        nz_fill_random(b.get(), rng);
        std::memcpy(ref->pixel, b->pixel, b->pitch * b->h);
        ipixel_font_put(b.get(), 0, 0, 0xFFFFFF, IFONT_BOLD, "AAA", 3);
        ref_put(ref.get(), 0, 0, 0xFFFFFF, IFONT_BOLD, "AAA");
        EXPECT_EQ(buffer(b.get()), buffer(ref.get())) << bpp;   // padding included
    }
}

TEST(FontPut, Lengths)
{
    const std::vector<std::string> none(16, std::string(24, '.'));
    // Zero means no text, unlike -1, which measures the string.
    EXPECT_EQ(picture(24, 16, 0, 0, IFONT_TRANSPARENT, "AB", 0), none);
    EXPECT_EQ(picture(24, 16, 0, 0, IFONT_TRANSPARENT, "AB", -1),
              picture(24, 16, 0, 0, IFONT_TRANSPARENT, "AB", 2));
    EXPECT_EQ(picture(24, 16, 0, 0, IFONT_TRANSPARENT, "AA", -1)[7], "#######.#######.........");
    // A zero byte inside the length is glyph 0: opaque, it clears its cell.
    const auto rows = picture(24, 16, 0, 0, IFONT_OPAQUE, "A\0A", 3);
    // Transparent mode would leave the dots standing in this cell.
    for (const std::string &row : rows) EXPECT_EQ(row.substr(8, 8), std::string(8, '\0'));
    EXPECT_EQ(rows[7].substr(16), "#######" + std::string(1, '\0'));
}

TEST(FontPut, ControlAndHighBytesAreGlyphs)
{
    // A newline draws glyph 10 in place; nothing moves to the next line.
    const auto rows = picture(16, 32, 0, 0, IFONT_TRANSPARENT, "A\n");
    // Row 0 of A is blank, so the ink on the right comes from glyph 10 alone.
    EXPECT_EQ(rows[0], "........########");
    for (int r = 16; r < 32; ++r) EXPECT_EQ(rows[r], std::string(16, '.'));

    // These bytes are negative where char is signed, so they show whether the glyph index is taken
    // as unsigned.
    const unsigned char high[] = {0xB3, 0xC4, 0xDB, 0x80, 0xE0};
    for (unsigned char ch : high) {
        const char text[2] = {static_cast<char>(ch), 0};
        BitmapPtr b(ibitmap_create(8, 16, 8));
        ipixel_font_put(b.get(), 0, 0, 0xFFFFFF, IFONT_OPAQUE, text, -1);
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 8; ++c)
                EXPECT_EQ(b->line[r][c] != 0, ((ipixel_font_glyphs[16 * ch + r] >> (7 - c)) & 1) != 0)
                        << int(ch);
    }
}

// ---- colours, styles and depths ------------------------------------------------

TEST(FontPut, ColourBecomesThePixelValueOfTheDepth)
{
    // Covers truncation per depth and the fate of the top byte: dropped at 24 bits and below, kept
    // at 32.
    const struct {
        int bpp;
        unsigned int colour, pixel;
    } cases[] = {
        {8, 0xFFFFFF, 0xFF}, {15, 0xFFFFFF, 0x7FFF}, {16, 0xFFFFFF, 0xFFFF},
        {8, 0x123456, 0x05}, {15, 0x123456, 0x08CA}, {16, 0x123456, 0x11AA},
        {8, 0xFF000000, 0x00}, {16, 0xFF000000, 0x0000}, {15, 0x00FF00, 0x03E0}, {16, 0x00FF00, 0x07E0},
        {24, 0x123456, 0x123456}, {24, 0xAB123456, 0x123456}, {32, 0xAB123456, 0xAB123456},
    };
    for (const auto &c : cases) {
        BitmapPtr b(ibitmap_create(8, 16, c.bpp));
        ipixel_font_put(b.get(), 0, 0, c.colour, IFONT_OPAQUE, "\xDB", 1);
        // Any pixel of a full block would do, as opaque mode writes the converted colour
        // unblended.
        EXPECT_EQ(get_px(b.get(), 3, 5), c.pixel) << c.bpp << " " << std::hex << c.colour;
    }
    // 24 bits lie blue, green, red in memory.
    BitmapPtr b(ibitmap_create(8, 16, 24));
    ipixel_font_put(b.get(), 0, 0, 0x123456, IFONT_OPAQUE, "\xDB", 1);
    EXPECT_EQ(b->line[0][0], 0x56);
    EXPECT_EQ(b->line[0][1], 0x34);
    EXPECT_EQ(b->line[0][2], 0x12);
}

TEST(FontPut, TwentyFourBitsFollowTheByteShifts)
{
    // As on a big-endian host: the first byte of a pixel holds red.
    ibyteorder_init();
    // The shifts are global, so they are saved here and restored before the first check, leaving
    // later tests unaffected.
    const int saved[3] = {ibyteshift[0], ibyteshift[1], ibyteshift[2]};
    ibyteshift[0] = 16;
    ibyteshift[2] = 0;
    BitmapPtr b(ibitmap_create(10, 16, 24));
    std::memset(b->pixel, 0, b->pitch * 16);
    // Three bytes per pixel put pixel 9 at byte 27. The opaque block ends at column 7 and leaves
    // it alone.
    b->line[0][27] = 0x40;   // red of pixel 9, to be blended
    ipixel_font_put(b.get(), 0, 0, 0x123456, IFONT_OPAQUE, "\xDB", 1);
    // The block starts at column 2, so pixel 9 in row 0 is covered by the glyph and by its copy
    // one to the right; the two lower copies begin in row 1.
    ipixel_font_put(b.get(), 2, 0, 0x000080, IFONT_BOLD, "\xDB", 1);
    std::memcpy(ibyteshift, saved, sizeof saved);
    EXPECT_EQ(b->line[0][0], 0x12);
    EXPECT_EQ(b->line[0][1], 0x34);
    EXPECT_EQ(b->line[0][2], 0x56);
    // Two bold copies over red 0x40: red 0x40 -> 0x28 -> 0x19, blue 0 -> 0x30 -> 0x4E.
    EXPECT_EQ(b->line[0][27], 0x19);
    EXPECT_EQ(b->line[0][28], 0x00);
    EXPECT_EQ(b->line[0][29], 0x4E);
}

TEST(FontPut, OpaqueWritesExactlyTheCell)
{
    BitmapPtr b(ibitmap_create(20, 24, 32));
    std::mt19937 rng(7);
    nz_fill_random(b.get(), rng);
    const std::vector<unsigned char> before = buffer(b.get());
    ipixel_font_put(b.get(), 5, 3, 0xFF123456, IFONT_OPAQUE, "A", 1);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 20; ++x) {
            // The cell spans columns 5 to 12 and rows 3 to 18. Paper inside it becomes 0 in all
            // four bytes, and everything outside must keep its random value.
            const bool in = x >= 5 && x < 13 && y >= 3 && y < 19;
            uint32_t old;
            std::memcpy(&old, before.data() + y * b->pitch + 4 * x, 4);
            const uint32_t want = !in ? old : ((kA[y - 3] >> (7 - (x - 5))) & 1) ? 0xFF123456u : 0u;
            EXPECT_EQ(get_px(b.get(), x, y), want) << x << "," << y;
        }
}

TEST(FontPut, BoldOverBlackAddsUpPerCopy)
{
    BitmapPtr b(ibitmap_create(20, 20, 32));
    std::memset(b->pixel, 0, b->pitch * 20);
    ipixel_font_put(b.get(), 0, 0, 0x00FFFFFF, IFONT_BOLD, "\xDB", 1);
    // Copies at (1,0), (0,1), (1,1), (0,0): each blend adds 63 + 31 to 5/8 of the old.
    const struct {
        // One to four copies give 94, 152, 189 and 211; the last step is 94 + 23 + 94 = 211, or
        // 0xD3. Pixel (8,0) lies under one copy, (8,8) under two and (1,1) under all four.
        int x, y;
        uint32_t pixel;
    } cases[] = {
        {0, 0, 0x5E5E5E}, {8, 0, 0x5E5E5E}, {0, 16, 0x5E5E5E}, {8, 16, 0x5E5E5E},
        {1, 0, 0x989898}, {0, 1, 0x989898}, {8, 8, 0x989898}, {4, 16, 0x989898},
        {1, 1, 0xD3D3D3}, {7, 15, 0xD3D3D3}, {9, 0, 0}, {0, 17, 0},
    };
    for (const auto &c : cases) EXPECT_EQ(get_px(b.get(), c.x, c.y), c.pixel) << c.x << "," << c.y;
}

TEST(FontPut, ShadowInColourZeroStillDraws)
{
    BitmapPtr b(ibitmap_create(12, 20, 32));
    std::memset(b->pixel, 0xFF, b->pitch * 20);
    ipixel_font_put(b.get(), 2, 2, 0, IFONT_SHADOW, "\xDB", 1);
    EXPECT_EQ(get_px(b.get(), 2, 2), 0u);       // the glyph, black
    EXPECT_EQ(get_px(b.get(), 9, 17), 0u);
    // White under one copy becomes 127 + 31 = 158, or 0x9E, in every byte, the top one included.
    // Pixel (0,0) is beyond the copies' reach.
    EXPECT_EQ(get_px(b.get(), 1, 1), 0x9E9E9E9Eu);   // one shadow copy over white
    EXPECT_EQ(get_px(b.get(), 10, 1), 0x9E9E9E9Eu);
    EXPECT_EQ(get_px(b.get(), 0, 0), 0xFFFFFFFFu);
}

TEST(FontPut, ModesAboveThreeAreShadowed)
{
    // Negative modes count too, so the fallback is for any value outside 0 to 2.
    for (int mode : {4, 100, -1}) {
        EXPECT_EQ(picture(16, 20, 2, 2, mode, "A"), picture(16, 20, 2, 2, IFONT_SHADOW, "A")) << mode;
    }
}

TEST(FontPut, OtherDepthsAreLeftAlone)
{
    // The row padding and all pixels must survive every mode, hence the comparison of whole
    // buffers.
    for (int bpp : {12, 9, 31}) {
        BitmapPtr b(ibitmap_create(16, 16, bpp));
        std::mt19937 rng(bpp);
        nz_fill_random(b.get(), rng);
        const std::vector<unsigned char> before = buffer(b.get());
        for (int mode = 0; mode < 4; ++mode) ipixel_font_put(b.get(), 0, 0, 0xFFFFFF, mode, "AB", -1);
        EXPECT_EQ(buffer(b.get()), before) << bpp;
    }
}

TEST(FontPut, FarOffPositionsDrawNothing)
{
    BitmapPtr b(ibitmap_create(16, 16, 32));
    std::memset(b->pixel, 0x11, b->pitch * 16);
    const std::vector<unsigned char> before = buffer(b.get());
    // From -25 the three cells start at -25, -17 and -9, all at or left of the -8 limit; 16 is the
    // bitmap's width. The extremes would expose overflow when offsets are added.
    const int far[] = {INT32_MIN, INT32_MIN + 1, -25, 16, INT32_MAX - 1, INT32_MAX};
    for (int x : far)
        for (int y : far)
            for (int mode = 0; mode < 4; ++mode) ipixel_font_put(b.get(), x, y, 0xFFFFFF, mode, "\xDB\xDB\xDB", 3);
    // Inside the columns, above or below by any distance (the copies' offsets too).
    for (int y : {INT32_MIN, INT32_MIN + 1, -17, INT32_MAX - 1, INT32_MAX})
        for (int mode = 0; mode < 4; ++mode) ipixel_font_put(b.get(), 0, y, 0xFFFFFF, mode, "\xDB", 1);
    EXPECT_EQ(buffer(b.get()), before);
}

// Random sizes, positions, texts, colours and styles against the plotter above;
// every fourth bitmap has its row table reversed.
TEST(FontPut, MatchesTheReferencePlotter)
{
    // The fixed seed repeats the same sequence of cases on every run with the same library.
    std::mt19937 rng(20261222);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int modes[] = {0, 1, 2, 3, 7, -5};
    for (int bpp : {8, 15, 16, 24, 32})
        for (int i = 0; i < 400; ++i) {
            const int w = pick(1, 40), h = pick(1, 40);
            BitmapPtr b(ibitmap_create(w, h, bpp));
            BitmapPtr ref(ibitmap_create(w, h, bpp));
            nz_fill_random(b.get(), rng);
            std::memcpy(ref->pixel, b->pixel, b->pitch * h);
            // With rows upside down in memory, code that stepped by pitch instead of using line[]
            // would write to the wrong rows. Both bitmaps are reversed alike, so their raw buffers
            // remain comparable.
            if (i % 4 == 0)
                for (int y = 0; y < h; ++y) {
                    b->line[y] = b->pixel + (h - 1 - y) * b->pitch;
                    ref->line[y] = ref->pixel + (h - 1 - y) * ref->pitch;
                }
            // Text may be empty or hold zero bytes, so its length is passed explicitly below.
            std::string text(pick(0, 7), '\0');
            for (char &c : text) c = static_cast<char>(pick(0, 255));
            // The ranges reach past every edge, so whole, cut and skipped cells all can occur.
            const int x = pick(-30, w + 10), y = pick(-20, h + 4), mode = modes[pick(0, 5)];
            const unsigned int colour = static_cast<unsigned int>(rng());
            ipixel_font_put(b.get(), x, y, colour, mode, text.data(), static_cast<int>(text.size()));
            ref_put(ref.get(), x, y, colour, mode, text);
            ASSERT_EQ(buffer(b.get()), buffer(ref.get()))
                    << "bpp " << bpp << " " << w << "x" << h << " at " << x << "," << y << " mode " << mode
                    << " len " << text.size();
        }
}

} // namespace

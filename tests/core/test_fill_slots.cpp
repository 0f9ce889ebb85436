/*
 * Checks solid fills and the table of replaceable functions behind the bitmap calls. Fills are
 * judged by painting '#' over '.' and reading the row back as text, or by comparing the stored
 * bytes at each pixel size. The slot tests install host functions with ibitmap_funcset, look them
 * up with ibitmap_funcget and put the built-in back by passing null. Slots are process-wide, so
 * each test has to restore what it changed.
 */
#include "core/core.h"
#include "nz_test_util.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Which pixels of a 10 x 10 8-bit bitmap a fill reaches.
std::string filled_columns(int x, int w, int noclip = 0)
{
    // With a nonzero noclip the span must already lie within these ten columns.
    BitmapPtr b(ibitmap_create(10, 1, 8));
    std::memset(b->pixel, '.', b->pitch);
    ibitmap_fill(b.get(), x, 0, w, 1, '#', noclip);
    return std::string(reinterpret_cast<char *>(b->line[0]), 10);
}

TEST(Fill, ClipsAgainstTheBitmap)
{
    // Columns -2 to 2 are asked for, and 0 to 2 remain.
    EXPECT_EQ(filled_columns(-2, 5), "###.......");
    EXPECT_EQ(filled_columns(8, 5), "........##");
    EXPECT_EQ(filled_columns(3, -1), "..........");
    EXPECT_EQ(filled_columns(10, 1), "..........");
    // The span ends just before column 0, so nothing is drawn.
    EXPECT_EQ(filled_columns(-5, 5), "..........");
    EXPECT_EQ(filled_columns(2, 3, 1), "..###.....");

    BitmapPtr b(ibitmap_create(1, 10, 8));
    std::memset(b->pixel, '.', b->pitch * 10);
    ibitmap_fill(b.get(), 0, -2, 1, 5, '#', 0);
    ibitmap_fill(b.get(), 0, 8, 1, 5, '#', 0);
    for (int y = 0; y < 10; ++y) EXPECT_EQ(b->line[y][0], (y < 3 || y >= 8) ? '#' : '.') << y;
}

TEST(Fill, WritesThePixelValueOfEachWidth)
{
    BitmapPtr b8(ibitmap_create(5, 1, 8));
    ibitmap_fill(b8.get(), 0, 0, 5, 1, 0x12345678u, 0);
    for (int x = 0; x < 5; ++x) EXPECT_EQ(b8->line[0][x], 0x78);

    BitmapPtr b16(ibitmap_create(4, 1, 16));
    std::memset(b16->pixel, 0, b16->pitch);
    // Three pixels, an odd count, show that the fill does not run over into the fourth.
    ibitmap_fill(b16.get(), 0, 0, 3, 1, 0xABCD1234u, 0);
    unsigned short px[4];
    std::memcpy(px, b16->line[0], 8);
    EXPECT_EQ(px[0], 0x1234); EXPECT_EQ(px[1], 0x1234); EXPECT_EQ(px[2], 0x1234); EXPECT_EQ(px[3], 0);

    BitmapPtr b24(ibitmap_create(2, 1, 24));
    std::memset(b24->pixel, 0, b24->pitch);
    ibitmap_fill(b24.get(), 0, 0, 2, 1, 0xFF112233u, 0);
    // Two pixels take 6 of the 8 bytes in the row; the last two are padding and must stay zero.
    const unsigned char want24[] = {0x33, 0x22, 0x11, 0x33, 0x22, 0x11, 0, 0};
    EXPECT_EQ(std::memcmp(b24->line[0], want24, 8), 0);

    BitmapPtr b32(ibitmap_create(1, 1, 32));
    ibitmap_fill(b32.get(), 0, 0, 1, 1, 0xFF112233u, 0);
    unsigned v;
    std::memcpy(&v, b32->line[0], 4);
    EXPECT_EQ(v, 0xFF112233u);
}

int NZ_CDECL declining_fill(unsigned char *, int, int, int, int, unsigned) { return 1; }
// Returning 0 would claim the blit as done, but this function is only installed and looked up
// here, never called.
int NZ_CDECL host_blit(unsigned char *, int, const unsigned char *, int, int, int, int, int) { return 0; }

TEST(Slots, InstallQueryAndRestore)
{
    // A nonzero second argument asks for the built-in whatever is installed; 0 asks for the
    // function now in use.
    void *builtin = ibitmap_funcget(IBITMAP_SLOT_BLIT, 1);
    EXPECT_EQ(builtin, reinterpret_cast<void *>(iblit_generic));
    EXPECT_EQ(ibitmap_funcget(IBITMAP_SLOT_MASK, 1), reinterpret_cast<void *>(iblit_mask_generic));
    EXPECT_EQ(ibitmap_funcget(IBITMAP_SLOT_FLIP, 1), reinterpret_cast<void *>(iblit_flip_generic));
    EXPECT_EQ(ibitmap_funcget(IBITMAP_SLOT_FILL, 0), reinterpret_cast<void *>(ifill_generic));

    EXPECT_EQ(ibitmap_funcset(IBITMAP_SLOT_BLIT, reinterpret_cast<void *>(host_blit)), 0);
    EXPECT_EQ(ibitmap_funcget(IBITMAP_SLOT_BLIT, 0), reinterpret_cast<void *>(host_blit));
    EXPECT_EQ(ibitmap_funcget(IBITMAP_SLOT_BLIT, 1), builtin);
    ibitmap_funcset(IBITMAP_SLOT_BLIT, nullptr);
    EXPECT_EQ(ibitmap_funcget(IBITMAP_SLOT_BLIT, 0), builtin);

    EXPECT_EQ(ibitmap_funcget(4, 1), nullptr);
    EXPECT_EQ(ibitmap_funcget(5, 0), nullptr);
    EXPECT_EQ(ibitmap_funcget(-1, 1), nullptr);
}

TEST(Slots, DecliningFillStillFills)
{
    ibitmap_funcset(IBITMAP_SLOT_FILL, reinterpret_cast<void *>(declining_fill));
    BitmapPtr b(ibitmap_create(3, 3, 32));
    std::memset(b->pixel, 0, b->pitch * 3);
    ibitmap_fill(b.get(), 0, 0, 3, 3, 0x01020304u, 0);
    ibitmap_funcset(IBITMAP_SLOT_FILL, nullptr);
    unsigned v;
    // Byte 8 of row 2 is the third pixel, the corner a fill reaches last if it goes row by row.
    std::memcpy(&v, b->line[2] + 8, 4);
    EXPECT_EQ(v, 0x01020304u);
}

int host_allocs;
void *NZ_CDECL host_malloc(size_t n) { ++host_allocs; return std::malloc(n); }

TEST(Slots, AllocationSlotIsUsedAndRestored)
{
    host_allocs = 0;
    ibitmap_funcset(IBITMAP_SLOT_MALLOC, reinterpret_cast<void *>(host_malloc));
    ibitmap_release(ibitmap_create(2, 2, 8));
    // One request each for the record, the pixels and the row table.
    EXPECT_EQ(host_allocs, 3);
    ibitmap_funcset(IBITMAP_SLOT_MALLOC, nullptr);
    ibitmap_release(ibitmap_create(2, 2, 8));
    // The count stays at 3, so the second bitmap no longer went through host_malloc.
    EXPECT_EQ(host_allocs, 3);
}

} // namespace

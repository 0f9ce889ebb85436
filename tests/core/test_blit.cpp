/*
 * Checks clipping and blitting of bitmaps, mostly by running ibitmap_blit beside a slow
 * pixel-by-pixel model and comparing the results. Random bitmaps, rectangles and keys go to both,
 * and the model's target starts as a copy of the real one, so pixels that must stay untouched are
 * compared too. The model clips through ibitmap_clip itself, whose numbers a table test fixes
 * separately. Small hand-worked cases cover key width, mirroring after clipping, overlapping
 * copies and a host blit that declines.
 */
#include "core/core.h"
#include "nz_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

// The source rectangle runs from (sl, st) up to but not including (sr, sb).
struct ClipCase {
    int dstw, dsth, srcw, srch;
    int dx, dy, sl, st, sr, sb;
    int result;
    int odx, ody, osl, ost, osr, osb;   // expected values after the call
};

// A result of 0 means something is left to draw, -1 an empty or inverted rectangle, -2 one wholly
// outside the source, -3 one wholly outside the destination; the refused cases keep their input
// values. In the last case the source edge first cuts 60, 60 to 50, 50; then dy = -2 moves st to
// 42 and dy to 0, and dx = 95 leaves room for 5 columns, so sr becomes 45.
TEST(Clip, CodesAndClippedRectangles)
{
    const ClipCase cases[] = {
        {100, 100, 50, 50, 0, 0, 10, 0, 10, 10, -1, 0, 0, 10, 0, 10, 10},
        {100, 100, 50, 50, 0, 0, 0, 5, 10, 5, -1, 0, 0, 0, 5, 10, 5},
        {100, 100, 50, 50, 0, 0, 60, 0, 70, 10, -2, 0, 0, 60, 0, 70, 10},
        {100, 100, 50, 50, 0, 0, -10, 0, 0, 10, -2, 0, 0, -10, 0, 0, 10},
        {100, 100, 50, 50, 100, 0, 0, 0, 10, 10, -3, 100, 0, 0, 0, 10, 10},
        {100, 100, 50, 50, -10, 0, 0, 0, 10, 10, -3, -10, 0, 0, 0, 10, 10},
        {100, 100, 50, 50, -3, 95, 0, 0, 10, 10, 0, 0, 95, 3, 0, 10, 5},
        {100, 100, 50, 50, 10, 0, -5, 0, 5, 4, 0, 15, 0, 0, 0, 5, 4},
        {100, 100, 50, 50, 95, -2, 40, 40, 60, 60, 0, 95, 0, 40, 42, 45, 50},
    };
    for (const ClipCase &c : cases) {
        int dx = c.dx, dy = c.dy, sl = c.sl, st = c.st, sr = c.sr, sb = c.sb;
        EXPECT_EQ(ibitmap_clip(c.dstw, c.dsth, c.srcw, c.srch, &dx, &dy, &sl, &st, &sr, &sb), c.result);
        EXPECT_EQ(dx, c.odx); EXPECT_EQ(dy, c.ody);
        EXPECT_EQ(sl, c.osl); EXPECT_EQ(st, c.ost);
        EXPECT_EQ(sr, c.osr); EXPECT_EQ(sb, c.osb);
    }
}

// Reference model of the blit for pixels of `pb` bytes, written from the rules.
unsigned pixel_value(const unsigned char *p, int pb)
{
    unsigned v = 0;
    for (int i = 0; i < pb; ++i) v |= static_cast<unsigned>(p[i]) << (8 * i);   // little-endian host
    return v;
}

// Mirroring only changes which source pixel is read, within the rectangle left after clipping; the
// key is tested on that pixel. Without IBLIT_CLIP the caller must pass a rectangle that lies
// inside both bitmaps.
void reference_blit(IBITMAP *dst, int dx, int dy, const IBITMAP *src, int sx, int sy, int w, int h,
                    unsigned mask, int flags)
{
    if (flags & IBLIT_CLIP) {
        int sr = sx + w, sb = sy + h;
        if (ibitmap_clip(dst->w, dst->h, src->w, src->h, &dx, &dy, &sx, &sy, &sr, &sb)) return;
        w = sr - sx; h = sb - sy;
    }
    const int pb = (src->bpp + 7) / 8;
    // Four-byte pixels use the key whole, since shifting a 32-bit 1 by 32 is undefined; at 2 bytes
    // the key is cut to its low 16 bits.
    const unsigned key = pb == 4 ? mask : mask & ((1u << (8 * pb)) - 1);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int fx = (flags & IBLIT_HFLIP) ? w - 1 - x : x;
            const int fy = (flags & IBLIT_VFLIP) ? h - 1 - y : y;
            const unsigned char *s = src->line[sy + fy] + (sx + fx) * pb;
            if ((flags & IBLIT_MASK) && pixel_value(s, pb) == key) continue;
            std::memcpy(dst->line[dy + y] + (dx + x) * pb, s, pb);
        }
    }
}

TEST(Blit, MatchesReferenceForEveryFlagCombinationAndDepth)
{
    // A fixed seed makes a failing round repeatable.
    std::mt19937 rng(7);
    const int depths[] = {8, 15, 16, 24, 32, 12};
    for (int bpp : depths) {
        for (int flags = 0; flags < 16; ++flags) {
            for (int round = 0; round < 40; ++round) {
                BitmapPtr src(ibitmap_create(1 + rng() % 37, 1 + rng() % 23, bpp));
                BitmapPtr dst(ibitmap_create(1 + rng() % 41, 1 + rng() % 19, bpp));
                BitmapPtr want(ibitmap_create(dst->w, dst->h, bpp));
                nz_fill_random(src.get(), rng);
                // few distinct values, so keys hit often
                for (int i = 0; i < src->pitch * src->h; ++i) src->pixel[i] &= 0x03;
                nz_fill_random(dst.get(), rng);
                std::memcpy(want->pixel, dst->pixel, dst->pitch * dst->h);
                // Each key byte is 0 to 3 like the source bytes, so an 8-bit pixel matches about
                // one time in four. Half of the keys get a top byte of 0xFF: narrower pixels must
                // ignore it, while at 32 bits it rules out a match.
                const unsigned mask = (rng() & 0x03030303u) | (rng() & 1 ? 0xFF000000u : 0);
                int sx, sy, w, h, dx, dy;
                if (flags & IBLIT_CLIP) {
                    // The cast comes before the subtraction because rng() is unsigned; sx then
                    // runs from -10 to 49. Widths and heights may be 0, and the blit is still
                    // expected to return 0.
                    sx = static_cast<int>(rng() % 60) - 10; sy = static_cast<int>(rng() % 40) - 10;
                    w = static_cast<int>(rng() % 50); h = static_cast<int>(rng() % 30);
                    dx = static_cast<int>(rng() % 60) - 10; dy = static_cast<int>(rng() % 40) - 10;
                } else {
                    w = 1 + static_cast<int>(rng() % std::min(src->w, dst->w));
                    h = 1 + static_cast<int>(rng() % std::min(src->h, dst->h));
                    // The + 1 allows the last fitting position and keeps the divisor above zero:
                    // 10 wide with w = 4 gives sx from 0 to 6.
                    sx = static_cast<int>(rng() % (src->w - w + 1)); sy = static_cast<int>(rng() % (src->h - h + 1));
                    dx = static_cast<int>(rng() % (dst->w - w + 1)); dy = static_cast<int>(rng() % (dst->h - h + 1));
                }
                reference_blit(want.get(), dx, dy, src.get(), sx, sy, w, h, mask, flags);
                EXPECT_EQ(ibitmap_blit(dst.get(), dx, dy, src.get(), sx, sy, w, h, mask, flags), 0);
                ASSERT_EQ(nz_pixels(dst.get()), nz_pixels(want.get()))
                    << "bpp " << bpp << " flags " << flags << " round " << round;
            }
        }
    }
}

// Rows of a kilobyte and more are moved another way; every length modulo 4
// and a source and destination at different offsets in their rows.
TEST(Blit, LongRowsMatchReference)
{
    std::mt19937 rng(8);
    for (int bpp : {8, 24, 32}) {
        // At 8 bits the first three widths stay just under 1024 bytes and the last two exceed it.
        for (int w : {1021, 1022, 1023, 1500, 1701}) {
            BitmapPtr src(ibitmap_create(w + 3, 3, bpp)), dst(ibitmap_create(w + 5, 3, bpp));
            BitmapPtr want(ibitmap_create(dst->w, dst->h, bpp));
            nz_fill_random(src.get(), rng);
            nz_fill_random(dst.get(), rng);
            std::memcpy(want->pixel, dst->pixel, dst->pitch * dst->h);
            reference_blit(want.get(), 2, 0, src.get(), 1, 0, w, 3, 0, 0);
            ibitmap_blit(dst.get(), 2, 0, src.get(), 1, 0, w, 3, 0, 0);
            ASSERT_EQ(nz_pixels(dst.get()), nz_pixels(want.get())) << "bpp " << bpp << " w " << w;
        }
    }
}

TEST(Blit, KeyRulesPerDepth)
{
    // 8 bits: 0x1FF keys 0xFF; 16 bits: only the low half of the key counts.
    BitmapPtr s8(ibitmap_create(2, 1, 8)), d8(ibitmap_create(2, 1, 8));
    s8->line[0][0] = 0xFF; s8->line[0][1] = 0x01;
    d8->line[0][0] = 0x55; d8->line[0][1] = 0x55;
    ibitmap_blit(d8.get(), 0, 0, s8.get(), 0, 0, 2, 1, 0x1FF, IBLIT_MASK);
    EXPECT_EQ(d8->line[0][0], 0x55);
    EXPECT_EQ(d8->line[0][1], 0x01);

    BitmapPtr s24(ibitmap_create(1, 1, 24)), d24(ibitmap_create(1, 1, 24));
    // Lowest byte first, these three bytes are the pixel value 0x112233.
    s24->line[0][0] = 0x33; s24->line[0][1] = 0x22; s24->line[0][2] = 0x11;
    std::memset(d24->line[0], 0x77, 3);
    ibitmap_blit(d24.get(), 0, 0, s24.get(), 0, 0, 1, 1, 0xAB112233u, IBLIT_MASK);
    EXPECT_EQ(d24->line[0][0], 0x77);   // transparent whatever the key's top byte

    BitmapPtr s32(ibitmap_create(1, 1, 32)), d32(ibitmap_create(1, 1, 32));
    const unsigned v = 0x01112233u;
    std::memcpy(s32->line[0], &v, 4);
    std::memset(d32->line[0], 0, 4);
    ibitmap_blit(d32.get(), 0, 0, s32.get(), 0, 0, 1, 1, 0x00112233u, IBLIT_MASK);
    EXPECT_EQ(std::memcmp(d32->line[0], &v, 4), 0);   // alpha byte differs: copied
}

TEST(Blit, ClipHappensBeforeMirroring)
{
    BitmapPtr src(ibitmap_create(4, 1, 8)), dst(ibitmap_create(4, 1, 8));
    const unsigned char abcd[] = {'A', 'B', 'C', 'D'};
    std::memcpy(src->line[0], abcd, 4);
    std::memset(dst->line[0], '.', 4);
    // Clipping drops two columns on the left and leaves "CD", which is then mirrored to "DC".
    // Mirroring first would have left "BA".
    ibitmap_blit(dst.get(), -2, 0, src.get(), 0, 0, 4, 1, 0, IBLIT_CLIP | IBLIT_HFLIP);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(dst->line[0]), 4), "DC..");
}

TEST(Blit, OverlappingCopyKeepsForwardOrder)
{
    BitmapPtr b(ibitmap_create(16, 1, 8));
    for (int i = 0; i < 16; ++i) b->line[0][i] = static_cast<unsigned char>(i);
    // destination one byte right of the source: 4-byte units read before written
    ibitmap_blit(b.get(), 1, 0, b.get(), 0, 0, 10, 1, 0, 0);
    // The first unit moves 0 1 2 3 to offsets 1 to 4. The second then reads 3 5 6 7 at offset 4,
    // its first byte already overwritten, and writes offsets 5 to 8. The last two bytes go singly,
    // so the 7 at offset 8 spreads to 9 and 10.
    const unsigned char want[] = {0, 0, 1, 2, 3, 3, 5, 6, 7, 7, 7, 11, 12, 13, 14, 15};
    EXPECT_EQ(std::memcmp(b->line[0], want, 16), 0);
}

int slot_calls;
// A nonzero return tells ibitmap_blit that the host did not draw.
int NZ_CDECL declining_blit(unsigned char *, int, const unsigned char *, int, int, int, int, int)
{
    ++slot_calls;
    return 1;
}

TEST(Blit, DecliningSlotFallsBackToBuiltin)
{
    ibitmap_funcset(IBITMAP_SLOT_BLIT, reinterpret_cast<void *>(declining_blit));
    BitmapPtr src(ibitmap_create(3, 2, 32)), dst(ibitmap_create(3, 2, 32));
    std::mt19937 rng(1);
    nz_fill_random(src.get(), rng);
    slot_calls = 0;
    ibitmap_blit(dst.get(), 0, 0, src.get(), 0, 0, 3, 2, 0, 0);
    // Restored before the checks, as the slot is shared by the whole process.
    ibitmap_funcset(IBITMAP_SLOT_BLIT, nullptr);
    // One call for two rows: the slot is offered the whole rectangle.
    EXPECT_EQ(slot_calls, 1);
    EXPECT_EQ(nz_pixels(dst.get()), nz_pixels(src.get()));
}

} // namespace

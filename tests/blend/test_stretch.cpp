// ibitmap_stretch against the model: nearest and bilinear, keys, mirrors,
// clipping that keeps the mapping, whole factors and reductions, every tier.
#include "blend_fixture.h"

#include <climits>

namespace {

struct Sizes {
    int sw, sh, dw, dh;
};

TEST(Stretch, MatchesTheModelAtEveryTier)
{
    std::mt19937 rng(32);
    const int depths[] = {8, 12, 16, 24, 32};
    at_every_tier([&](int tier) {
        for (int trial = 0; trial < 300; ++trial) {
            const int bpp = depths[trial % 5];
            const bool smooth = (bpp == 24 || bpp == 32) && rng() % 2;
            int flags = static_cast<int>(rng() % 16) | (smooth ? IBLIT_SMOOTH : 0);
            if (smooth) flags &= ~IBLIT_MASK;
            const Bitmap src = make_random(1 + rng() % 40, 1 + rng() % 30, bpp, rng);
            const Bitmap base = make_random(1 + rng() % 90, 1 + rng() % 60, bpp, rng);
            // Whole factors, reductions and anything between.
            const int sw = 1 + static_cast<int>(rng() % src->w), sh = 1 + static_cast<int>(rng() % src->h);
            const int sx = static_cast<int>(rng() % (src->w - sw + 1)), sy = static_cast<int>(rng() % (src->h - sh + 1));
            const int k = static_cast<int>(rng() % 4);
            const int dw = k == 0 ? sw * (1 + rng() % 4) : k == 1 ? 1 + sw / 2 : 1 + static_cast<int>(rng() % 100);
            const int dh = k == 0 ? sh * (1 + rng() % 4) : 1 + static_cast<int>(rng() % 70);
            const int dx = static_cast<int>(rng() % 120) - 30, dy = static_cast<int>(rng() % 80) - 20;
            // A key that occurs: the first pixel of the rectangle.
            const unsigned mask = model::get(src.get(), sx, sy) | (rng() % 2 ? 0xFF000000u : 0u);
            Bitmap got = clone(base.get()), want = clone(base.get());
            const bool ok = model::stretch(want.get(), dx, dy, dw, dh, src.get(), sx, sy, sw, sh, mask, flags);
            const int rc = ibitmap_stretch(got.get(), dx, dy, dw, dh, src.get(), sx, sy, sw, sh, mask, flags);
            ASSERT_EQ(rc, ok ? 0 : -1) << "tier " << tier << " trial " << trial;
            ASSERT_TRUE(same_bytes(got.get(), want.get()))
                << "tier " << tier << " trial " << trial << " bpp " << bpp << " flags " << flags << " " << sw << "x" << sh
                << " to " << dw << "x" << dh << " at " << dx << "," << dy;
        }
    });
}

// Rows wider than a strip of columns, enlarged and reduced, both ways.
TEST(Stretch, WideRowsMatchTheModel)
{
    std::mt19937 rng(8);
    const Sizes sizes[] = {{1500, 3, 2600, 5}, {3000, 4, 1100, 3}, {3000, 4, 2000, 3}, {5000, 2, 700, 2}, {700, 2, 2100, 4}};
    for (const Sizes &s : sizes)
        for (const int flags : {0, IBLIT_SMOOTH, IBLIT_HFLIP, IBLIT_SMOOTH | IBLIT_HFLIP | IBLIT_VFLIP})
            at_every_tier([&](int tier) {
                const Bitmap src = make_random(s.sw, s.sh, 32, rng);
                const Bitmap base = make_random(s.dw, s.dh, 32, rng);
                Bitmap got = clone(base.get()), want = clone(base.get());
                ASSERT_TRUE(model::stretch(want.get(), 0, 0, s.dw, s.dh, src.get(), 0, 0, s.sw, s.sh, 0, flags));
                ASSERT_EQ(ibitmap_stretch(got.get(), 0, 0, s.dw, s.dh, src.get(), 0, 0, s.sw, s.sh, 0, flags), 0);
                ASSERT_TRUE(same_bytes(got.get(), want.get())) << s.sw << " to " << s.dw << " flags " << flags << " tier " << tier;
            });
}

// Reductions by up to half on both axes, every row length's tail, mirrored and
// clipped, nearest and smooth: each source row serves one or two destination
// rows, and windows of source pixels end near the row's end.
TEST(Stretch, ModestReductionsMatchTheModel)
{
    std::mt19937 rng(27);
    const Bitmap src = make_random(37, 21, 32, rng);
    const Bitmap base = make_random(40, 24, 32, rng);
    for (int dw = 19; dw <= 37; ++dw)
        for (const int dh : {11, 15, 21})
            for (const int flags : {0, IBLIT_HFLIP, IBLIT_VFLIP | IBLIT_HFLIP, IBLIT_CLIP, IBLIT_SMOOTH,
                                    IBLIT_SMOOTH | IBLIT_HFLIP, IBLIT_SMOOTH | IBLIT_VFLIP | IBLIT_HFLIP,
                                    IBLIT_SMOOTH | IBLIT_CLIP})
                at_every_tier([&](int tier) {
                    const int dx = flags & IBLIT_CLIP ? -3 : 1, dy = flags & IBLIT_CLIP ? 12 : 2;
                    Bitmap got = clone(base.get()), want = clone(base.get());
                    ASSERT_TRUE(model::stretch(want.get(), dx, dy, dw, dh, src.get(), 0, 0, 37, 21, 0, flags));
                    ASSERT_EQ(ibitmap_stretch(got.get(), dx, dy, dw, dh, src.get(), 0, 0, 37, 21, 0, flags), 0);
                    ASSERT_TRUE(same_bytes(got.get(), want.get())) << dw << "x" << dh << " flags " << flags << " tier " << tier;
                });
}

// The rule's own figures: 2 px to 4 px by nearest gives A A B B, and the
// bilinear weights of a 2x enlargement are 32 and 96 (position -32/128 at the edge, clamped).
TEST(Stretch, WorkedCases)
{
    Bitmap src(ibitmap_create(2, 1, 32)), dst(ibitmap_create(4, 1, 32));
    const std::uint32_t px[2] = {0x00000000u, 0x80808080u};
    std::memcpy(src->line[0], px, 8);
    ASSERT_EQ(ibitmap_stretch(dst.get(), 0, 0, 4, 1, src.get(), 0, 0, 2, 1, 0, 0), 0);
    std::uint32_t out[4];
    std::memcpy(out, dst->line[0], 16);
    EXPECT_EQ(out[0], px[0]); EXPECT_EQ(out[1], px[0]); EXPECT_EQ(out[2], px[1]); EXPECT_EQ(out[3], px[1]);
    ASSERT_EQ(ibitmap_stretch(dst.get(), 0, 0, 4, 1, src.get(), 0, 0, 2, 1, 0, IBLIT_SMOOTH), 0);
    std::memcpy(out, dst->line[0], 16);
    // Columns 1 and 2 sit at 32/128 and 96/128 of the way: 128 * 32 / 128 = 32 and 96.
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[1], 0x20202020u);
    EXPECT_EQ(out[2], 0x60606060u);
    EXPECT_EQ(out[3], px[1]);
}

TEST(Stretch, RefusesAndWritesNothing)
{
    std::mt19937 rng(4);
    const Bitmap s16 = make_random(8, 8, 16, rng), s32 = make_random(8, 8, 32, rng);
    const Bitmap d16 = make_random(16, 16, 16, rng), d32 = make_random(16, 16, 32, rng);
    Bitmap same = clone(s32.get());
    const struct {
        IBITMAP *dst;
        const IBITMAP *src;
        int dx, dw, sx, sw, flags;
    } cases[] = {
        {d16.get(), s32.get(), 0, 8, 0, 8, 0},                        // depths differ
        {d16.get(), s16.get(), 0, 8, 0, 8, IBLIT_SMOOTH},             // bilinear at 16 bits
        {d32.get(), s32.get(), 0, 8, 0, 8, IBLIT_SMOOTH | IBLIT_MASK},
        {d32.get(), s32.get(), 0, 8, 1, 8, IBLIT_CLIP},               // source rectangle leaves the source
        {d32.get(), s32.get(), 0, 8, -1, 4, IBLIT_CLIP},
        {d32.get(), s32.get(), 0, 0, 0, 8, IBLIT_CLIP},               // empty rectangles
        {d32.get(), s32.get(), 0, 8, 0, 0, IBLIT_CLIP},
        {d32.get(), s32.get(), 10, 8, 0, 8, 0},                       // unclipped, leaves the destination
        {d32.get(), s32.get(), INT_MAX, INT_MAX, 0, 8, 0},
        {same.get(), same.get(), 2, 4, 0, 4, IBLIT_CLIP},             // overlapping rectangles of one bitmap
    };
    for (const auto &c : cases) {
        const Bitmap before = clone(c.dst);
        EXPECT_EQ(ibitmap_stretch(c.dst, c.dx, 0, c.dw, 4, c.src, c.sx, 0, c.sw, 4, 0, c.flags), -1) << c.dx << " " << c.flags;
        EXPECT_TRUE(same_bytes(c.dst, before.get()));
    }
    // A depth word a host set beyond 32 bits (five bytes a pixel) is no pixel width to copy.
    Bitmap wide_src = clone(s32.get()), wide_dst = clone(d32.get());
    wide_src->bpp = wide_dst->bpp = 40;
    EXPECT_EQ(ibitmap_stretch(wide_dst.get(), 0, 0, 4, 4, wide_src.get(), 0, 0, 2, 2, 0, 0), -1);
    wide_src->bpp = wide_dst->bpp = 32;
    EXPECT_TRUE(same_bytes(wide_dst.get(), d32.get()));
}

// A destination rectangle of INT_MAX columns from far to the left: only its
// visible part is drawn, by the mapping of the whole rectangle.
TEST(Stretch, HugeClippedRectanglesKeepTheirMapping)
{
    std::mt19937 rng(12);
    const Bitmap src = make_random(2, 1, 32, rng);
    const Bitmap base = make_random(16, 4, 32, rng);
    Bitmap got = clone(base.get());
    // Column i of the rectangle takes source column (2i + 1) / INT_MAX: the eight
    // visible ones, i = INT_MAX - 8 .. INT_MAX - 1, all take column 1.
    ASSERT_EQ(ibitmap_stretch(got.get(), -(INT_MAX - 8), 0, INT_MAX, 4, src.get(), 0, 0, 2, 1, 0, IBLIT_CLIP), 0);
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 4; ++y) {
            const bool drawn = x < 8;
            const std::uint32_t want = drawn ? model::get(src.get(), 1, 0) : model::get(base.get(), x, y);
            EXPECT_EQ(model::get(got.get(), x, y), want) << x << "," << y;
        }
    Bitmap far = clone(base.get());
    EXPECT_EQ(ibitmap_stretch(far.get(), INT_MAX, INT_MIN, INT_MAX, INT_MAX, src.get(), 0, 0, 2, 1, 0, IBLIT_CLIP | IBLIT_SMOOTH), 0);
    EXPECT_TRUE(same_bytes(far.get(), base.get()));
}

} // namespace

// ibitmap_blend against the model over random pixels, weights, rectangles and
// flags at every tier; the refusals; what a = 0 and a = 255 must give.
#include "blend_fixture.h"

#include "convert/convert.h"

#include <climits>

namespace {

// Source alphas in runs of 1 to 12 pixels, each clear, opaque or anything,
// as sprites have them (the SIMD rows skip and copy whole groups).
Bitmap sprite(int w, int h, std::mt19937 &rng)
{
    Bitmap b = make_random(w, h, 32, rng);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w;) {
            const unsigned kind = rng() % 3;
            for (int run = 1 + static_cast<int>(rng() % 12); run > 0 && x < w; --run, ++x)
                if (kind < 2) b->line[y][4 * x + 3] = kind ? 255 : 0;
        }
    return b;
}

TEST(Blend, MatchesTheModelAtEveryTier)
{
    std::mt19937 rng(16);
    const int depths[] = {15, 16, 24, 32};
    at_every_tier([&](int tier) {
        for (int trial = 0; trial < 400; ++trial) {
            const int dbpp = depths[trial % 4];
            const Bitmap src = sprite(1 + rng() % 70, 1 + rng() % 20, rng);
            const Bitmap base = make_random(1 + rng() % 70, 1 + rng() % 20, dbpp, rng);
            const int flags = static_cast<int>(rng() % 16) & ~IBLIT_MASK;
            const int w = static_cast<int>(rng() % 80) - 4, h = static_cast<int>(rng() % 24) - 2;
            const int sx = static_cast<int>(rng() % 90) - 20, sy = static_cast<int>(rng() % 30) - 8;
            const int dx = static_cast<int>(rng() % 90) - 20, dy = static_cast<int>(rng() % 30) - 8;
            const int opacity = trial % 5 == 0 ? 255 : trial % 7 == 0 ? 0 : static_cast<int>(rng() % 256);
            Bitmap got = clone(base.get()), want = clone(base.get());
            const bool ok = model::blend(want.get(), dx, dy, src.get(), sx, sy, w, h, opacity, flags);
            const int rc = ibitmap_blend(got.get(), dx, dy, src.get(), sx, sy, w, h, opacity, flags);
            ASSERT_EQ(rc, ok ? 0 : -1) << "tier " << tier << " trial " << trial;
            ASSERT_TRUE(same_bytes(got.get(), want.get())) << "tier " << tier << " trial " << trial << " to " << dbpp
                                                           << " flags " << flags << " opacity " << opacity;
        }
    });
}

// Long rows from every start column: each SIMD step and every tail, both directions.
TEST(Blend, RowsOfEveryLengthMatchTheScalarRows)
{
    std::mt19937 rng(61);
    const Bitmap src = sprite(300, 4, rng);
    for (const int dbpp : {15, 16, 32}) {
        const Bitmap base = make_random(300, 4, dbpp, rng);
        for (int w = 1; w <= 260; w += 1 + w / 16)
            for (const int flags : {0, IBLIT_HFLIP, IBLIT_HFLIP | IBLIT_VFLIP}) {
                const int sx = static_cast<int>(rng() % 33), dx = static_cast<int>(rng() % 33);
                const int opacity = static_cast<int>(rng() % 257);   // 256 is refused everywhere
                nz_cpu_mask(0);
                Bitmap want = clone(base.get());
                const int want_rc = ibitmap_blend(want.get(), dx, 0, src.get(), sx, 0, w, 4, opacity, flags);
                at_every_tier([&](int tier) {
                    Bitmap got = clone(base.get());
                    ASSERT_EQ(ibitmap_blend(got.get(), dx, 0, src.get(), sx, 0, w, 4, opacity, flags), want_rc);
                    ASSERT_TRUE(same_bytes(got.get(), want.get())) << dbpp << " w " << w << " tier " << tier;
                });
            }
    }
}

TEST(Blend, RefusesAndWritesNothing)
{
    std::mt19937 rng(3);
    const Bitmap src = sprite(16, 16, rng), src24 = make_random(16, 16, 24, rng);
    const Bitmap d32 = make_random(16, 16, 32, rng), d8 = make_random(16, 16, 8, rng);
    Bitmap same = clone(src.get());
    const struct {
        IBITMAP *dst;
        const IBITMAP *src;
        int dx, sx, w, opacity, flags;
    } cases[] = {
        {d32.get(), src24.get(), 0, 0, 4, 255, IBLIT_CLIP},   // source not 32 bits
        {d8.get(), src.get(), 0, 0, 4, 255, IBLIT_CLIP},      // 8-bit destination
        {d32.get(), src.get(), 0, 0, 4, -1, IBLIT_CLIP},
        {d32.get(), src.get(), 0, 0, 4, 256, IBLIT_CLIP},
        {d32.get(), src.get(), 14, 0, 4, 255, 0},             // unclipped, leaves the destination
        {d32.get(), src.get(), 0, -1, 4, 255, 0},             // unclipped, leaves the source
        {d32.get(), src.get(), INT_MAX, 0, INT_MAX, 255, 0},
        {same.get(), same.get(), 2, 0, 4, 128, IBLIT_CLIP},   // overlapping rectangles of one bitmap
    };
    for (const auto &c : cases) {
        const Bitmap before = clone(c.dst);
        EXPECT_EQ(ibitmap_blend(c.dst, c.dx, 0, c.src, c.sx, 0, c.w, 4, c.opacity, c.flags), -1) << c.dx << " " << c.opacity;
        EXPECT_TRUE(same_bytes(c.dst, before.get()));
    }
    // Separate rectangles of one bitmap are fine.
    EXPECT_EQ(ibitmap_blend(same.get(), 8, 0, same.get(), 0, 0, 4, 4, 128, 0), 0);
}

// Clipped away or empty: 0 and nothing drawn, whatever the coordinates.
TEST(Blend, ExtremeCoordinatesClipWithoutWrapping)
{
    std::mt19937 rng(5);
    const Bitmap src = sprite(8, 8, rng);
    const Bitmap base = make_random(8, 8, 32, rng);
    const int cases[][6] = {   // dx, dy, sx, sy, w, h
        {INT_MAX, 0, 0, 0, 8, 8},  {INT_MIN, 0, 0, 0, 8, 8},       {0, 0, INT_MAX, 0, INT_MAX, 8},
        {0, 0, INT_MIN, 0, 8, 8},  {INT_MIN, INT_MIN, 0, 0, INT_MAX, INT_MAX}, {0, 0, 0, 0, INT_MIN, 8},
        {INT_MAX - 2, 0, 0, 0, INT_MAX, 8},
    };
    for (const auto &c : cases) {
        Bitmap got = clone(base.get()), want = clone(base.get());
        model::blend(want.get(), c[0], c[1], src.get(), c[2], c[3], c[4], c[5], 200, IBLIT_CLIP);
        EXPECT_EQ(ibitmap_blend(got.get(), c[0], c[1], src.get(), c[2], c[3], c[4], c[5], 200, IBLIT_CLIP), 0);
        EXPECT_TRUE(same_bytes(got.get(), want.get())) << c[0] << " " << c[2] << " " << c[4];
    }
    // A rectangle far larger than both bitmaps, from a far-off corner, still lands where it overlaps.
    Bitmap got = clone(base.get()), want = clone(base.get());
    model::blend(want.get(), -1000000000, -5, src.get(), -1000000002, -7, INT_MAX, 20, 99, IBLIT_CLIP | IBLIT_HFLIP);
    EXPECT_EQ(ibitmap_blend(got.get(), -1000000000, -5, src.get(), -1000000002, -7, INT_MAX, 20, 99, IBLIT_CLIP | IBLIT_HFLIP), 0);
    EXPECT_TRUE(same_bytes(got.get(), want.get()));
    EXPECT_FALSE(same_bytes(got.get(), base.get()));
}

// a = 0 keeps a 15/16-bit pixel exactly; a = 255 gives what the exact conversion gives.
TEST(Blend, ExtremeWeightsAgreeWithTheConversions)
{
    std::mt19937 rng(9);
    for (const int dbpp : {15, 16, 24, 32}) {
        Bitmap src = make_random(64, 8, 32, rng);
        const Bitmap base = make_random(64, 8, dbpp, rng);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 64; ++x) src->line[y][4 * x + 3] = 255;
        Bitmap got = clone(base.get()), want = clone(base.get());
        ASSERT_EQ(ibitmap_blend(got.get(), 0, 0, src.get(), 0, 0, 64, 8, 255, 0), 0);
        iconvert_slow(want.get(), 0, 0, src.get(), 0, 0, 64, 8, nullptr, 0);
        if (dbpp == 32)   // the conversion writes alpha 0, the blend a + d_a * 0 = 255
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 64; ++x) want->line[y][4 * x + 3] = 255;
        EXPECT_TRUE(same_bytes(got.get(), want.get())) << dbpp;

        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 64; ++x) src->line[y][4 * x + 3] = 0;
        Bitmap kept = clone(base.get());
        ASSERT_EQ(ibitmap_blend(kept.get(), 0, 0, src.get(), 0, 0, 64, 8, 255, 0), 0);
        EXPECT_TRUE(same_bytes(kept.get(), base.get())) << dbpp;
    }
}

// The rounding of both divisions, worked by hand.
TEST(Blend, RoundsBothDivisions)
{
    Bitmap src(ibitmap_create(1, 1, 32)), dst(ibitmap_create(1, 1, 32));
    const std::uint32_t s = 0x80FF0000u, d = 0x400000FFu;   // half-transparent red over blue, alpha 0x40
    std::memcpy(src->line[0], &s, 4);
    std::memcpy(dst->line[0], &d, 4);
    ASSERT_EQ(ibitmap_blend(dst.get(), 0, 0, src.get(), 0, 0, 1, 1, 200, 0), 0);
    std::uint32_t out;
    std::memcpy(&out, dst->line[0], 4);
    // a = (128 * 200 + 127) / 255 = 100; red (255 * 100 + 127) / 255 = 100; blue (255 * 155 + 127) / 255 = 155;
    // alpha 100 + (64 * 155 + 127) / 255 = 100 + 39.
    EXPECT_EQ(out, 0x8B64009Bu);
}

} // namespace

// Every accelerated row against the scalar loop it stands for, at every tier
// the processor offers, over row lengths and start columns that leave every
// possible tail.
#include "convert_fixture.h"
#include "convert/convert.h"
#include "convert/convert_simd.h"

namespace {

using nz::RowTier;

struct TierGuard {
    ~TierGuard() { nz::limit_row_tier(RowTier::avx2); }
};

struct Pair {
    int sbpp, dbpp, flags;
};

// The pairs that have rows, by the path that uses them (ICONV_NOTABLE: the
// per-format converters).
const Pair kPairs[] = {
    {16, 32, 0}, {15, 32, 0}, {16, 24, 0}, {15, 24, 0},
    {32, 16, ICONV_NOTABLE}, {32, 15, ICONV_NOTABLE}, {32, 24, 0}, {24, 32, 0},
};

TEST(AcceleratedRows, MatchTheScalarLoopsByteForByte)
{
    TierGuard guard;
    std::mt19937 rng(17);
    const RowTier top = nz::available_row_tier();
    for (const Pair &p : kPairs) {
        // A source holding every 16-bit value at least once.
        Bitmap src = p.sbpp <= 16 ? all_hicolor_values(p.sbpp) : make_random(256, 256, p.sbpp, rng);
        const Bitmap base = make_random(256, 256, p.dbpp, rng);
        Bitmap want = clone(base.get());
        nz::limit_row_tier(RowTier::none);
        ASSERT_EQ(nz::accelerated_row(nz::RowPath::shift, p.sbpp, p.dbpp), nullptr);
        iconvert_blit(want.get(), 0, 0, src.get(), 0, 0, 256, 256, nullptr, p.flags);
        for (int t = static_cast<int>(RowTier::sse2); t <= static_cast<int>(top); ++t) {
            nz::limit_row_tier(static_cast<RowTier>(t));
            Bitmap got = clone(base.get());
            iconvert_blit(got.get(), 0, 0, src.get(), 0, 0, 256, 256, nullptr, p.flags);
            ASSERT_TRUE(same_pixels(got.get(), want.get())) << p.sbpp << " to " << p.dbpp << " tier " << t;

            // Short rows from odd columns: the tails, and nothing written outside the rectangle.
            for (int w = 1; w <= 40; ++w) {
                const int sx = static_cast<int>(rng() % 8), dx = static_cast<int>(rng() % 8);
                Bitmap a = clone(base.get()), b = clone(base.get());
                iconvert_blit(a.get(), dx, 3, src.get(), sx, 5, w, 2, nullptr, p.flags);
                nz::limit_row_tier(RowTier::none);
                iconvert_blit(b.get(), dx, 3, src.get(), sx, 5, w, 2, nullptr, p.flags);
                nz::limit_row_tier(static_cast<RowTier>(t));
                ASSERT_TRUE(same_pixels(a.get(), b.get())) << p.sbpp << " to " << p.dbpp << " tier " << t << " w " << w;
            }
        }
    }
}

} // namespace

namespace {

TEST(AcceleratedBestFit, MatchesTheScalarSearch)
{
    TierGuard guard;
    std::mt19937 rng(23);
    for (int trial = 0; trial < 60; ++trial) {
        std::vector<IRGB> pal(256);
        // Coarse values repeat colours and distances, so ties are frequent.
        const unsigned step = trial % 2 ? 85 : 1;
        for (IRGB &e : pal) e = {static_cast<unsigned char>(rng() % (256 / step) * step),
                                 static_cast<unsigned char>(rng() % (256 / step) * step),
                                 static_cast<unsigned char>(rng() % (256 / step) * step), static_cast<unsigned char>(rng())};
        for (int k = 0; k < 300; ++k) {
            const int r = static_cast<int>(rng() % 1024) - 256, g = static_cast<int>(rng() % 256), b = static_cast<int>(rng() % 256);
            const int count = k % 3 ? 256 : static_cast<int>(rng() % 259) - 2;   // -2 .. 256
            nz::limit_row_tier(RowTier::none);
            const int want = ibestfit_color(pal.data(), r, g, b, count);
            nz::limit_row_tier(nz::available_row_tier());
            ASSERT_EQ(ibestfit_color(pal.data(), r, g, b, count), want) << r << "," << g << "," << b << " count " << count;
        }
    }
}

} // namespace

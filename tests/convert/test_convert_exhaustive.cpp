// Every 15- and 16-bit source value into every destination depth, under
// every combination of the flags each routine reads.
#include "convert_fixture.h"
#include "convert/convert.h"
#include "reference_model.h"

#include <vector>

namespace {

const int kDepths[] = {8, 15, 16, 24, 32};

// All subsets of the given flag bits.
std::vector<int> flag_combinations(const std::vector<int> &bits)
{
    std::vector<int> out;
    for (unsigned m = 0; m < (1u << bits.size()); ++m) {
        int f = 0;
        for (size_t k = 0; k < bits.size(); ++k)
            if (m & (1u << k)) f |= bits[k];
        out.push_back(f);
    }
    return out;
}

struct Exhaustive : ::testing::TestWithParam<int> {
    std::mt19937 rng{static_cast<unsigned>(GetParam())};
    std::vector<IRGB> pal = random_palette(rng);
    Bitmap src = all_hicolor_values(GetParam());

    // A key that occurs in the picture, now and then with bit 15 set.
    void pick_key() { src->mask = rng() & 0xFFFF; }
};

TEST_P(Exhaustive, ConvertBlit)
{
    for (int dbpp : kDepths) {
        const Bitmap base = make_random(256, 256, dbpp, rng);
        for (int flags : flag_combinations({IBLIT_CLIP, IBLIT_MASK, IBLIT_HFLIP, IBLIT_VFLIP, ICONV_SWAPRB, ICONV_NOTABLE})) {
            pick_key();
            Bitmap got = clone(base.get()), want = clone(base.get());
            const int rc = iconvert_blit(got.get(), 0, 0, src.get(), 0, 0, 256, 256, pal.data(), flags);
            EXPECT_EQ(rc, ref::convert_blit(want.get(), 0, 0, src.get(), 0, 0, 256, 256, pal.data(), flags));
            ASSERT_TRUE(same_pixels(got.get(), want.get())) << "to " << dbpp << " flags " << flags;
        }
    }
}

TEST_P(Exhaustive, Slow)
{
    for (int dbpp : kDepths) {
        const Bitmap base = make_random(256, 256, dbpp, rng);
        for (int flags : flag_combinations({IBLIT_CLIP, IBLIT_MASK, IBLIT_HFLIP, IBLIT_VFLIP, ICONV_SWAPRB})) {
            pick_key();
            Bitmap got = clone(base.get()), want = clone(base.get());
            const int rc = iconvert_slow(got.get(), 0, 0, src.get(), 0, 0, 256, 256, pal.data(), flags);
            EXPECT_EQ(rc, ref::slow(want.get(), 0, 0, src.get(), 0, 0, 256, 256, pal.data(), flags));
            ASSERT_TRUE(same_pixels(got.get(), want.get())) << "to " << dbpp << " flags " << flags;
        }
    }
}

TEST_P(Exhaustive, Dither)
{
    std::vector<unsigned char> work(48 * (256 + 6));
    for (int dbpp : kDepths) {
        const Bitmap base = make_random(256, 256, dbpp, rng);
        for (int kernel : {0, 1, 2}) {
            // Every flag combination with the first kernel; the others differ only in
            // their weights. A palette search per pixel makes 8-bit targets slow:
            // there the flags that only move pixels are taken together.
            std::vector<int> bits = {IBLIT_CLIP, IBLIT_MASK, IBLIT_HFLIP, IBLIT_VFLIP, ICONV_SWAPRB};
            if (dbpp == 8) bits = {IBLIT_MASK, ICONV_SWAPRB, IBLIT_HFLIP | IBLIT_VFLIP | IBLIT_CLIP};
            if (kernel != 0) bits = {IBLIT_MASK | ICONV_SWAPRB | IBLIT_HFLIP | IBLIT_VFLIP};
            for (int flags : flag_combinations(bits)) {
                pick_key();
                Bitmap got = clone(base.get()), want = clone(base.get());
                const int rc = iconvert_dither(got.get(), 0, 0, src.get(), 0, 0, 256, 256, pal.data(), flags, kernel,
                                                work.data(), static_cast<int>(work.size()));
                EXPECT_EQ(rc, ref::dither(want.get(), 0, 0, src.get(), 0, 0, 256, 256, pal.data(), flags, kernel,
                                          static_cast<int>(work.size())));
                ASSERT_TRUE(same_pixels(got.get(), want.get())) << "to " << dbpp << " kernel " << kernel << " flags " << flags;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, Exhaustive, ::testing::Values(15, 16));

} // namespace

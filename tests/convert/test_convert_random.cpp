// Random depths, sizes, rectangles, clip positions, keys and flags: the
// library against the model.
#include "convert_fixture.h"
#include "convert/convert.h"
#include "reference_model.h"

#include <algorithm>
#include <vector>

namespace {

// 12 bits stands for a depth that the bitmap core accepts but no conversion knows.
const int kDepths[] = {8, 15, 16, 24, 32, 12};

// Gives the same randomly drawn call to the library and to the model in ref, and requires equal
// return values and equal destination pixels. make_trial draws the bitmaps, rectangle, flags and
// key; the fixture owns the generator and a palette, and replaces the shared palette while a test
// runs. Each test clones the destination before the library writes to it and hands the clone to
// the model. The seed is fixed and the fixture is rebuilt for each test, so a failing trial comes
// back when the same build runs again.
struct Trial {
    Bitmap src, dst;
    int dx, dy, sx, sy, w, h, flags;
    const IRGB *pal;   // may be null: the shared palette
};

// Both ends are included, and hi must not be below lo. For -2 to 45 the modulus is 48, so 0 to 47
// is added to -2.
int pick(std::mt19937 &rng, int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); }

// `inside`: a rectangle that lies in both bitmaps (for calls without clipping).
Trial make_trial(std::mt19937 &rng, const IRGB *pal, bool inside)
{
    Trial t;
    t.src = make_random(pick(rng, 1, 37), pick(rng, 1, 37), kDepths[rng() % 6], rng);
    t.dst = make_random(pick(rng, 1, 37), pick(rng, 1, 37), kDepths[rng() % 6], rng);
    t.flags = 0;
    // IBLIT_CLIP is drawn like the others, so rectangles that lie inside are tried with and
    // without it.
    for (int bit : {IBLIT_CLIP, IBLIT_MASK, IBLIT_HFLIP, IBLIT_VFLIP, ICONV_SWAPRB, ICONV_NOTABLE, 0x10, 0x80})
        if (rng() % 2) t.flags |= bit;
    if (inside) {
        // The size comes first so that the offsets keep a valid range: a source 20 wide and a
        // width of 15 leave sx 0 to 5.
        t.w = pick(rng, 1, std::min(t.src->w, t.dst->w));
        // One trial in 16 has no rows; sy may then equal the source's height.
        t.h = rng() % 16 ? pick(rng, 1, std::min(t.src->h, t.dst->h)) : 0;
        t.sx = pick(rng, 0, t.src->w - t.w);
        t.dx = pick(rng, 0, t.dst->w - t.w);
        t.sy = pick(rng, 0, t.src->h - t.h);
        t.dy = pick(rng, 0, t.dst->h - t.h);
    } else {
        // These rectangles may reach outside both bitmaps, so clipping is mandatory.
        t.flags |= IBLIT_CLIP;
        // The range covers negative, empty and, with bitmaps at most 37 wide, oversized
        // rectangles.
        t.w = pick(rng, -2, 45);
        t.h = pick(rng, -2, 45);
        t.sx = pick(rng, -10, t.src->w + 3);
        t.sy = pick(rng, -10, t.src->h + 3);
        t.dx = pick(rng, -12, t.dst->w + 3);
        t.dy = pick(rng, -12, t.dst->h + 3);
    }
    // Half the time a key that occurs in the source.
    t.src->mask = rng();
    // The model reads pixels of known formats, so a 12-bit source keeps its random key.
    if (rng() % 2 && ref::is_format(t.src->bpp))
        t.src->mask = ref::get(t.src.get(), pick(rng, 0, t.src->w - 1), pick(rng, 0, t.src->h - 1));
    t.pal = rng() % 4 ? pal : nullptr;
    return t;
}

struct RandomConversions : ::testing::Test {
    std::mt19937 rng{2026};
    // Has to stay below rng: members are initialised in order of declaration, and this one draws
    // from it.
    std::vector<IRGB> pal = random_palette(rng);
    IRGB saved_shared[256];

    void SetUp() override
    {
        std::copy(ishared_palette, ishared_palette + 256, saved_shared);
        // Random entries that differ from pal, so a routine using the wrong palette gives itself
        // away.
        const std::vector<IRGB> shared = random_palette(rng);
        std::copy(shared.begin(), shared.end(), ishared_palette);
    }
    // GoogleTest calls this even after a failed ASSERT, so the other tests get the usual shared
    // palette back.
    void TearDown() override { std::copy(saved_shared, saved_shared + 256, ishared_palette); }

    // The library takes null as the shared palette; the model is given that palette explicitly.
    const IRGB *model_pal(const Trial &t) const { return t.pal ? t.pal : ishared_palette; }
};

#define TRIAL_INFO(t) "src " << t.src->w << "x" << t.src->h << "@" << t.src->bpp << " dst " << t.dst->w << "x" \
    << t.dst->h << "@" << t.dst->bpp << " rect " << t.sx << "," << t.sy << " " << t.w << "x" << t.h << " to " \
    << t.dx << "," << t.dy << " flags " << t.flags << " mask " << t.src->mask

TEST_F(RandomConversions, ConvertBlit)
{
    for (int n = 0; n < 4000; ++n) {
        Trial t = make_trial(rng, pal.data(), rng() % 2 == 0);
        Bitmap want = clone(t.dst.get());
        const int rc = iconvert_blit(t.dst.get(), t.dx, t.dy, t.src.get(), t.sx, t.sy, t.w, t.h, t.pal, t.flags);
        ASSERT_EQ(rc, ref::convert_blit(want.get(), t.dx, t.dy, t.src.get(), t.sx, t.sy, t.w, t.h, model_pal(t), t.flags))
            << TRIAL_INFO(t);
        ASSERT_TRUE(same_pixels(t.dst.get(), want.get())) << TRIAL_INFO(t);
    }
}

TEST_F(RandomConversions, Slow)
{
    for (int n = 0; n < 3000; ++n) {
        Trial t = make_trial(rng, pal.data(), rng() % 2 == 0);
        Bitmap want = clone(t.dst.get());
        const int rc = iconvert_slow(t.dst.get(), t.dx, t.dy, t.src.get(), t.sx, t.sy, t.w, t.h, t.pal, t.flags);
        ASSERT_EQ(rc, ref::slow(want.get(), t.dx, t.dy, t.src.get(), t.sx, t.sy, t.w, t.h, model_pal(t), t.flags))
            << TRIAL_INFO(t);
        ASSERT_TRUE(same_pixels(t.dst.get(), want.get())) << TRIAL_INFO(t);
    }
}

TEST_F(RandomConversions, Dither)
{
    const int kernels[] = {-1, 0, 1, 2, 7};
    for (int n = 0; n < 3000; ++n) {
        Trial t = make_trial(rng, pal.data(), rng() % 2 == 0);
        const int kernel = kernels[rng() % 5];
        // Counted by the source's width, not the rectangle's.
        const int need = 48 * (t.src->w + 6);
        // Now and then too small by a byte, or a work area left dirty by an earlier call.
        const int worksize = rng() % 8 ? need + static_cast<int>(rng() % 64) : need - 1;
        // At least as large as any worksize drawn, whose maximum is need + 63.
        std::vector<unsigned char> work(static_cast<size_t>(need) + 64);
        for (unsigned char &b : work) b = static_cast<unsigned char>(rng());
        Bitmap want = clone(t.dst.get());
        const int rc = iconvert_dither(t.dst.get(), t.dx, t.dy, t.src.get(), t.sx, t.sy, t.w, t.h, t.pal, t.flags,
                                        kernel, work.data(), worksize);
        // The model gets the size but no buffer, as its return value depends on whether the size
        // suffices.
        ASSERT_EQ(rc, ref::dither(want.get(), t.dx, t.dy, t.src.get(), t.sx, t.sy, t.w, t.h, model_pal(t), t.flags,
                                  kernel, worksize))
            << TRIAL_INFO(t) << " kernel " << kernel;
        ASSERT_TRUE(same_pixels(t.dst.get(), want.get())) << TRIAL_INFO(t) << " kernel " << kernel;
    }
}

} // namespace

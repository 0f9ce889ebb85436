// Requests whose right or bottom edge passes INT_MAX (or INT_MIN): each
// routine that clips must act as on the same rectangle given with small
// numbers, and sum nothing in 32 bits (UBSan watches the asan build).
#include "convert_fixture.h"
#include "convert/convert.h"
#include "reference_model.h"

#include <climits>
#include <vector>

namespace {

// Destination corner, source corner and size, in the order the routines take them.
struct Rect {
    int dx, dy, sx, sy, w, h;
};

// An extreme request and one with small numbers that clips to the same.
struct Case {
    // Both must clip to the same pixels and give the same return value; the test compares nothing
    // else.
    Rect extreme, same;
};

// The small forms are worked out for the 5 x 3 source and 6 x 4 destination made in the test, so
// changing those sizes means redoing this table. In the first entry, starting at column 1 of 5
// leaves a width of 4.
const Case kCases[] = {
    {{0, 0, 1, 0, INT_MAX, 1}, {0, 0, 1, 0, 4, 1}},
    {{0, 0, 0, 1, 2, INT_MAX}, {0, 0, 0, 1, 2, 2}},
    {{2, 1, 1, 1, INT_MAX, INT_MAX}, {2, 1, 1, 1, 4, 2}},
    {{0, 0, -1, 0, INT_MAX, 2}, {0, 0, -1, 0, 6, 2}},
    {{-1, -1, 2, 1, INT_MAX, INT_MAX}, {-1, -1, 2, 1, 3, 2}},
    {{0, 0, INT_MAX, 0, INT_MAX, 1}, {0, 0, 5, 0, 1, 1}},      // past the source: nothing
    {{0, 0, INT_MAX, 0, 1, 1}, {0, 0, 5, 0, 1, 1}},
    {{0, 0, INT_MIN, 0, INT_MAX, 1}, {0, 0, -2, 0, 1, 1}},     // ends left of the source
    {{0, 0, INT_MIN, 0, -1, 1}, {0, 0, 0, 0, -1, 1}},          // empty
    {{0, 0, 0, INT_MIN, 1, -1}, {0, 0, 0, 0, 1, -1}},
    {{INT_MAX, 0, 0, 0, INT_MAX, 1}, {6, 0, 0, 0, 1, 1}},      // right of the destination
};

using Call = int (*)(IBITMAP *dst, const IBITMAP *src, const Rect &r);

// The adapters from here to dither give each routine the same signature, so that one loop can run
// them all.
int blit(IBITMAP *d, const IBITMAP *s, const Rect &r)
{
    return ibitmap_blit(d, r.dx, r.dy, s, r.sx, r.sy, r.w, r.h, 0, IBLIT_CLIP);
}
// Mirroring depends on the clipped size, so a wrongly clipped edge shows up as shifted pixels, not
// just as missing ones.
int blit_keyed_mirrored(IBITMAP *d, const IBITMAP *s, const Rect &r)
{
    return ibitmap_blit(d, r.dx, r.dy, s, r.sx, r.sy, r.w, r.h, s->mask, IBLIT_CLIP | IBLIT_MASK | IBLIT_HFLIP | IBLIT_VFLIP);
}
int slow(IBITMAP *d, const IBITMAP *s, const Rect &r)
{
    return iconvert_slow(d, r.dx, r.dy, s, r.sx, r.sy, r.w, r.h, nullptr, IBLIT_CLIP | IBLIT_HFLIP);
}
// No IBLIT_CLIP is passed: this routine has to clip without being asked, as ref::convert_blit
// does.
int convert(IBITMAP *d, const IBITMAP *s, const Rect &r)
{
    return iconvert_blit(d, r.dx, r.dy, s, r.sx, r.sy, r.w, r.h, nullptr, 0);
}
// The routine takes a writable source, hence the cast. ref::argb shows why: the format code is
// stored in the source's mode.
int argb(IBITMAP *d, const IBITMAP *s, const Rect &r)
{
    return iconvert_argb(d, r.dx, r.dy, const_cast<IBITMAP *>(s), r.sx, r.sy, r.w, r.h, nullptr, 0);
}
int dither(IBITMAP *d, const IBITMAP *s, const Rect &r)
{
    // Follows the size rule in ref::dither, 528 bytes for a source 5 pixels wide; a smaller buffer
    // would return the needed size instead of drawing.
    std::vector<unsigned char> work(static_cast<size_t>(48 * (s->w + 6)));
    return iconvert_dither(d, r.dx, r.dy, s, r.sx, r.sy, r.w, r.h, nullptr, IBLIT_CLIP, 0, work.data(),
                           static_cast<int>(work.size()));
}

TEST(ClipExtremes, EdgesPastIntMaxClipLikeSmallRequests)
{
    struct Routine {
        const char *name;
        Call call;
        int sbpp, dbpp;
        unsigned smode, dmode;
    };
    // Apart from the two plain blits, the depths differ so that each call reaches its conversion
    // loop rather than the same-depth copy.
    const Routine routines[] = {
        {"ibitmap_blit", blit, 32, 32, 0, 0},
        {"ibitmap_blit keyed mirrored", blit_keyed_mirrored, 24, 24, 0, 0},
        {"iconvert_slow", slow, 24, 16, 0, 0},
        {"iconvert_blit", convert, 16, 32, 0, 0},
        {"iconvert_argb", argb, 32, 16, IMODE_ALPHA, IMODE_ALPHA},
        {"iconvert_dither", dither, 24, 8, 0, 0},
    };
    std::mt19937 rng(13);
    for (const Routine &r : routines) {
        Bitmap src = make_random(5, 3, r.sbpp, rng), dst = make_random(6, 4, r.dbpp, rng);
        src->mode = r.smode;
        dst->mode = r.dmode;
        // The key is taken from a real source pixel, so the keyed blit has at least one pixel to
        // skip.
        src->mask = ref::get(src.get(), 2, 1);
        int drawn = 0;
        for (const Case &c : kCases) {
            // Both calls start from the same destination contents, so any difference comes from
            // the request alone and nothing carries over between cases.
            Bitmap a = clone(dst.get()), b = clone(dst.get());
            const int got = r.call(a.get(), src.get(), c.extreme);
            const int want = r.call(b.get(), src.get(), c.same);
            EXPECT_EQ(got, want) << r.name << " request " << (&c - kCases);
            EXPECT_EQ(nz_pixels(a.get()), nz_pixels(b.get())) << r.name << " request " << (&c - kCases);
            drawn += nz_pixels(b.get()) != nz_pixels(dst.get());
        }
        // The first five requests reach pixels and the rest clip to nothing. Without this count, a
        // routine that refused every request would still pass the comparisons above.
        EXPECT_GE(drawn, 5) << r.name << ": the clipped requests draw";
    }
}

} // namespace

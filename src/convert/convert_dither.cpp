// Error-diffusion conversion over three error rows in the caller's memory.
#include "convert.h"
#include "nearest_colour.h"

#include "common/assert_report.h"
#include "core/core.h"
#include "pixel_traits.h"

#include <climits>
#include <cstring>
#include <iterator>
#include <utility>

namespace {

using namespace nz;

// One share of a kernel: columns to the right, rows down, weight.
struct Share {
    int dx, dy, weight;
};

// The kernels as types, so that every share is a constant of its loop: the
// divisions become multiplications and the shares are spread unrolled.
struct Floyd {
    static constexpr int divisor = 16;
    static constexpr Share shares[] = {{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}};
};
struct Burkes {
    static constexpr int divisor = 32;
    static constexpr Share shares[] = {{1, 0, 8}, {2, 0, 4}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2}};
};
struct Stucki {
    static constexpr int divisor = 42;
    static constexpr Share shares[] = {{1, 0, 8}, {2, 0, 4}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2},
                                       {-2, 2, 1}, {-1, 2, 2}, {0, 2, 4}, {1, 2, 2}, {2, 2, 1}};
};

// The work memory holds kRows error rows of one entry per column of the
// source bitmap plus six: red, green and blue errors and an unused word, 16
// bits each (an accumulated error never exceeds 255 in size: the weights of
// a kernel add up to its divisor). Column 0 is entry 2. Row y of the picture
// uses row y mod kRows; a row is cleared when its picture row is done. Two
// rows on their way and the two below them that they spread to fit in six.
constexpr int kEntryBytes = 8;
constexpr int kLeftSpare = 2;
constexpr int kRows = 6;

struct ErrorRow {
    unsigned char *col0;
    std::int32_t get(int x, int ch) const
    {
        std::int16_t v;
        std::memcpy(&v, col0 + static_cast<std::ptrdiff_t>(x) * kEntryBytes + ch * 2, 2);
        return v;
    }
    void add(int x, int ch, std::int32_t v) const
    {
        unsigned char *p = col0 + static_cast<std::ptrdiff_t>(x) * kEntryBytes + ch * 2;
        std::int16_t t;
        std::memcpy(&t, p, 2);
        t = static_cast<std::int16_t>(t + v);
        std::memcpy(p, &t, 2);
    }
};

// 8-bit destinations: best fit through the cell search, built once per call.
struct DstNearest8 {
    static constexpr int bytes = 1;
    NearestColour *search;
    __attribute__((always_inline)) std::uint32_t quantise(Rgb &c) const
    {
        const std::uint32_t e =
            search->find_entry(static_cast<int>(c.r), static_cast<int>(c.g), static_cast<int>(c.b));
        c = {e & 255, e >> 8 & 255, e >> 16 & 255};
        return e >> 24;
    }
};

inline std::int32_t clamp255(std::int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

struct Params {
    bool keyed, swap;
    std::uint32_t key;
};

// What every row of one conversion shares.
template <class S, class D>
struct Walkers {
    const S &s;
    const D &d;
    const Params &p;
    int sstep;
    Store<S::bytes> in;
    Store<D::bytes> out;
};

// Each share of one channel's error: the error times the weight over the
// divisor, truncated; those to the same row go to `to1` and `to2` (one and two
// columns on), the others to the rows below.
template <class K, std::size_t... I>
__attribute__((always_inline)) inline void spread(const ErrorRow *rows, int x, int ch, std::int32_t err,
                                                  std::int32_t &to1, std::int32_t &to2, std::index_sequence<I...>)
{
    auto one = [&](auto i) __attribute__((always_inline)) {
        constexpr Share sh = K::shares[decltype(i)::value];
        const std::int32_t v = err * sh.weight / K::divisor;
        if constexpr (sh.dy == 0) (sh.dx == 1 ? to1 : to2) = v;
        else rows[sh.dy].add(x + sh.dx, ch, v);
    };
    (one(std::integral_constant<std::size_t, I>{}), ...);
}

// One picture row on its way: its source and destination, its error row and
// the rows below, and the shares of the pixels just done to the next columns
// of the same row, held here rather than in memory.
template <class K, class S, class D>
struct RowWalk {
    const unsigned char *sp;
    unsigned char *dp;
    ErrorRow rows[3];
    std::int32_t next1[3] = {0, 0, 0}, next2[3] = {0, 0, 0};

    void start(const unsigned char *s, unsigned char *d, const ErrorRow (&r)[3])
    {
        sp = s, dp = d;
        for (int j = 0; j < 3; ++j) rows[j] = r[j];
    }

    __attribute__((always_inline)) void step(int x, const Walkers<S, D> &w)
    {
        const Params &p = w.p;
        const std::uint32_t raw = load_raw<S>(w.in, sp);
        const Rgb c = w.s.decode(raw);
        const std::int32_t want[3] = {
            clamp255(static_cast<std::int32_t>(c.r) + rows[0].get(x, 0) + next1[0]),
            clamp255(static_cast<std::int32_t>(c.g) + rows[0].get(x, 1) + next1[1]),
            clamp255(static_cast<std::int32_t>(c.b) + rows[0].get(x, 2) + next1[2]),
        };
        std::int32_t got[3] = {0, 0, 0};
        if (!(p.keyed && raw == p.key)) {
            Rgb q{static_cast<std::uint32_t>(want[0]), static_cast<std::uint32_t>(want[1]),
                  static_cast<std::uint32_t>(want[2])};
            if (p.swap) q = ordered<true>(q);
            put_raw<D>(w.out, dp, w.d.quantise(q));
            if (p.swap) q = ordered<true>(q);
            got[0] = static_cast<std::int32_t>(q.r);
            got[1] = static_cast<std::int32_t>(q.g);
            got[2] = static_cast<std::int32_t>(q.b);
        }
#pragma GCC unroll 3
        for (int ch = 0; ch < 3; ++ch) {
            const std::int32_t err = want[ch] - got[ch];
            std::int32_t to1 = 0, to2 = 0;
            spread<K>(rows, x, ch, err, to1, to2, std::make_index_sequence<std::size(K::shares)>{});
            next1[ch] = next2[ch] + to1;
            next2[ch] = to2;
        }
        sp += w.sstep;
        dp += D::bytes;
    }
};

// Rows are taken two at a time, the second a fixed number of columns behind
// the first, which by then has spread all its shares to those columns. The
// lag is far more than the shares reach, so that the two rows' chains of
// errors, each waiting on its palette search, run side by side rather than
// the second waiting on the step just before it.
constexpr int kLag = 32;
static_assert(kLag >= 2, "the second row would read errors the first has not yet spread");

template <class K, class S, class D>
void dither_rows(const Span &span, const S &s, const D &d, unsigned char *work, int rowbytes, const Params &p)
{
    const Walkers<S, D> wk{s, d, p, span.hflip ? -S::bytes : S::bytes, {}, {}};
    const int first_col = span.hflip ? span.sx + span.w - 1 : span.sx;
    auto start = [&](RowWalk<K, S, D> &walk, int y) {
        const int row = span.vflip ? span.sy + span.h - 1 - y : span.sy + y;
        ErrorRow rows[3];
        for (int j = 0; j < 3; ++j) rows[j] = {work + ((y + j) % kRows) * rowbytes + kLeftSpare * kEntryBytes};
        walk.start(span.src->line[row] + static_cast<std::ptrdiff_t>(first_col) * S::bytes,
                   span.dst->line[span.dy + y] + static_cast<std::ptrdiff_t>(span.dx) * D::bytes, rows);
    };
    const int w = span.w;
    for (int y = 0; y < span.h; y += 2) {
        RowWalk<K, S, D> a, b;
        start(a, y);
        if (y + 1 == span.h) {
            for (int x = 0; x < w; ++x) a.step(x, wk);
        } else {
            start(b, y + 1);
            int x = 0;
            for (; x < kLag && x < w; ++x) a.step(x, wk);
            for (; x < w; ++x) {
                a.step(x, wk);
                b.step(x - kLag, wk);
            }
            for (x = w > kLag ? w - kLag : 0; x < w; ++x) b.step(x, wk);
        }
        for (int k = y; k < y + 2 && k < span.h; ++k)
            std::memset(work + (k % kRows) * rowbytes, 0, static_cast<size_t>(rowbytes));
    }
}

template <class S, class D>
void dither_with(const Span &span, const S &s, const D &d, int dither, unsigned char *work, int rowbytes,
                 const Params &p)
{
    if (dither == 0) dither_rows<Floyd>(span, s, d, work, rowbytes, p);
    else if (dither == 1) dither_rows<Burkes>(span, s, d, work, rowbytes, p);
    else dither_rows<Stucki>(span, s, d, work, rowbytes, p);
}

} // namespace

NZ_API int NZ_CDECL iconvert_dither(IBITMAP *dst, int dx, int dy, const IBITMAP *src,
        int sx, int sy, int w, int h, const IRGB *pal, int flags,
        int dither, void *work, int worksize)
{
    NZ_REQUIRE(dst && src, "dst && src", NZ_AREA_IBMCOLS, 0);
    if ((flags & IBLIT_CLIP) && nz_clip_blit(dst, src, dx, dy, sx, sy, w, h)) return 0;
    if (src->bpp == dst->bpp && !(flags & ICONV_SWAPRB)) {
        // Unclipped, an empty rectangle would reach the copy routines, which need a pixel.
        if (w > 0 && h > 0) ibitmap_blit(dst, dx, dy, src, sx, sy, w, h, src->mask, flags & kCopyFlags);
        return 0;
    }
    const long long rowbytes = (static_cast<long long>(src->w) + 6) * kEntryBytes;
    const long long need = kRows * rowbytes;   // 48 bytes a column
    if (need > worksize) return need > INT_MAX ? INT_MAX : static_cast<int>(need);
    unsigned char *mem = static_cast<unsigned char *>(work);
    std::memset(mem, 0, static_cast<size_t>(need));
    if (w <= 0 || h <= 0) return 0;

    pal = nz_palette_or_shared(pal);
    const Span span{dst, dx, dy, src, sx, sy, w, h, (flags & IBLIT_HFLIP) != 0, (flags & IBLIT_VFLIP) != 0};
    const Params p{(flags & IBLIT_MASK) != 0, (flags & ICONV_SWAPRB) != 0, src->mask};
    with_exact_source(src->bpp, pal, [&](auto s) {
        if (dst->bpp == 8) {
            NearestColour search(pal, 256);
            dither_with(span, s, DstNearest8{&search}, dither, mem, static_cast<int>(rowbytes), p);
            return;
        }
        with_exact_destination(dst->bpp, pal, [&](auto d) {
            dither_with(span, s, d, dither, mem, static_cast<int>(rowbytes), p);
        });
    });
    return 0;
}

// Error-diffusion conversion over error rows in the caller's memory, on one
// thread or, for large pictures, on several in a wavefront.
#include "convert.h"
#include "nearest_colour.h"

#include "common/assert_report.h"
#include "common/threads.h"
#include "core/core.h"
#include "pixel_traits.h"

#include <atomic>
#include <climits>
#include <cstdint>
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
// uses row y mod kRows; each entry is cleared as its picture row reads it, so
// the rows that spread into the same memory kRows rows later only ever find
// it cleared: every row runs behind the one above it (see kLag), so any number
// of rows may be on their way (the entries left and right of the columns are
// written but never read, nor cleared).
constexpr int kEntryBytes = 8;
constexpr int kLeftSpare = 2;
constexpr int kRows = 6;

struct ErrorRow {
    unsigned char *col0;
    // Column x's errors; the entry is left cleared.
    void take(int x, std::int32_t (&err)[3]) const
    {
        unsigned char *p = col0 + static_cast<std::ptrdiff_t>(x) * kEntryBytes;
        std::int16_t v[4];
        std::memcpy(v, p, kEntryBytes);
        std::memset(p, 0, kEntryBytes);
        for (int ch = 0; ch < 3; ++ch) err[ch] = v[ch];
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
    const unsigned char *sp = nullptr;
    unsigned char *dp = nullptr;
    ErrorRow rows[3] = {};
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
        std::int32_t above[3];
        rows[0].take(x, above);
        const std::int32_t want[3] = {
            clamp255(static_cast<std::int32_t>(c.r) + above[0] + next1[0]),
            clamp255(static_cast<std::int32_t>(c.g) + above[1] + next1[1]),
            clamp255(static_cast<std::int32_t>(c.b) + above[2] + next1[2]),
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

// Rows are taken two at a time (a unit), the second a fixed number of columns
// behind the first, which by then has spread all its shares to those columns.
// The lag is far more than the shares reach, so that the two rows' chains of
// errors, each waiting on its palette search, run side by side rather than
// the second waiting on the step just before it. On several threads the first
// row of a unit keeps at least that lag behind the last row of the unit before:
// then every row is at least kLag columns behind the one above, which has
// spread all its shares there, and two rows adding into the same row below
// (Stucki's shares reach two rows down) never touch the same entries at once.
// The work is the same whatever the number of threads.
constexpr int kLag = 32;
static_assert(kLag >= 5, "a row would read errors not yet spread, or add where the row above adds");
// A unit goes kChunk columns at a time and then publishes its progress. The
// first row of a unit keeps kAhead columns behind the unit above, more than
// kLag: following closer, a thread would pull in the lines of errors the one
// above is still writing into (measured: slower).
constexpr int kChunk = 32;
constexpr int kAhead = 128;
static_assert(kAhead >= kLag, "rows on threads keep at least the lag of rows on one");

// The units on their way. Each is taken in order from `next_`; as it goes it
// publishes (release) how many columns of its last row are done, and the unit
// after it reads that (acquire) before going on. The word of unit u is in slot
// u mod kSlots, as u * (w + 1) + columns done, modulo 2^32, so that a word left
// there by an earlier unit reads as not begun. Units finish in order and a
// thread takes one only when its last is done, so no more units than threads
// are on their way: with kSlots above that, a slot is not taken over while the
// unit after its own still reads it.
class Units {
public:
    static constexpr int kSlots = 16;
    static constexpr int kWidestRow = 1 << 24;   // kSlots * (w + 1) stays below 2^31
    static_assert(kSlots > static_cast<int>(kMaxThreads), "a slot would be taken over while it is read");

    Units(int count, int w) : count_(count), stride_(static_cast<std::uint32_t>(w) + 1)
    {
        for (int i = 0; i < kSlots; ++i) slots_[i].word.store(word(i, 0), std::memory_order_relaxed);
    }
    // The next unit, or -1 when all are taken.
    int take()
    {
        const int u = next_.fetch_add(1, std::memory_order_relaxed);
        return u < count_ ? u : -1;
    }
    void publish(int u, int done) { slots_[u % kSlots].word.store(word(u, done), std::memory_order_release); }
    // Waits until unit u has done `cols` columns; returns how many it has done.
    int wait(int u, int cols) const
    {
        std::int32_t done = 0;
        wait_until([&] {
            done = static_cast<std::int32_t>(slots_[u % kSlots].word.load(std::memory_order_acquire) - word(u, 0));
            return done >= cols;
        });
        return done;
    }

private:
    struct alignas(64) Slot {
        std::atomic<std::uint32_t> word;
    };
    std::uint32_t word(int u, int done) const { return static_cast<std::uint32_t>(u) * stride_ + static_cast<std::uint32_t>(done); }

    Slot slots_[kSlots];
    alignas(64) std::atomic<int> next_{0};
    int count_;
    std::uint32_t stride_;
};

// Steps of a unit of two rows from time t0 to t1: the first row does column t
// while t < w, the second column t - kLag from t = kLag on.
template <class K, class S, class D>
__attribute__((always_inline)) inline void advance(RowWalk<K, S, D> &a, RowWalk<K, S, D> &b, int t0, int t1, int w,
                                                   const Walkers<S, D> &wk)
{
    const int a_end = t1 < w ? t1 : w, b_begin = t0 > kLag ? t0 : kLag;
    int t = t0;
    for (; t < a_end && t < b_begin; ++t) a.step(t, wk);
    for (; t < a_end; ++t) {
        a.step(t, wk);
        b.step(t - kLag, wk);
    }
    for (t = t > b_begin ? t : b_begin; t < t1; ++t) b.step(t - kLag, wk);
}

// Converts units until none is left; `d` is this thread's own.
template <class K, class S, class D>
void dither_units(const Span &span, const S &s, const D &d, unsigned char *work, int rowbytes, const Params &p,
                  Units &units)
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
    for (int u; (u = units.take()) >= 0;) {
        const int y = 2 * u;
        const bool pair = y + 1 < span.h;
        RowWalk<K, S, D> a, b;
        start(a, y);
        if (pair) start(b, y + 1);
        const int end = pair ? w + kLag : w;
        int above = u == 0 ? w : 0;   // columns of the row above known to be done
        for (int t0 = 0; t0 < end; t0 += kChunk) {
            const int t1 = t0 + kChunk < end ? t0 + kChunk : end;
            const int need = t1 + kAhead < w ? t1 + kAhead : w;
            if (above < need) above = units.wait(u - 1, need);
            if (pair) advance(a, b, t0, t1, w, wk);
            else for (int x = t0; x < t1; ++x) a.step(x, wk);
            const int done = pair ? t1 - kLag : t1;
            units.publish(u, done < 0 ? 0 : done > w ? w : done);
        }
    }
}

// Whether the rectangle's source and destination rows lie apart in memory, so
// that rows done side by side never write what another row reads.
bool rows_apart(const Span &span)
{
    auto hull = [&](const IBITMAP *b, int x, int y, std::uintptr_t &lo, std::uintptr_t &hi) {
        const std::uintptr_t bytes = static_cast<std::uintptr_t>(nz_pixelbytes(b->bpp));
        lo = UINTPTR_MAX, hi = 0;
        for (int r = y; r < y + span.h; ++r) {
            const std::uintptr_t p = reinterpret_cast<std::uintptr_t>(b->line[r]);
            lo = p + x * bytes < lo ? p + x * bytes : lo;
            hi = p + (x + span.w) * bytes > hi ? p + (x + span.w) * bytes : hi;
        }
    };
    std::uintptr_t slo, shi, dlo, dhi;
    hull(span.src, span.sx, span.sy, slo, shi);
    hull(span.dst, span.dx, span.dy, dlo, dhi);
    return shi <= dlo || dhi <= slo;
}

// Threads pay for themselves from about this many pixels (measured on random
// pixels against the default palette), up to kDitherThreads.
constexpr long long kThreadPixels = 1 << 18;
constexpr unsigned kDitherThreads = 4;

// Threads for a conversion, at most `cap` when it is not 0. A unit starts
// about kAhead + kLag + kChunk columns behind the one before, so a row keeps
// about w / 192 threads busy at most.
unsigned dither_threads(const Span &span, unsigned cap)
{
    if (static_cast<long long>(span.w) * span.h < kThreadPixels || span.w > Units::kWidestRow || !rows_apart(span))
        return 1;
    return thread_count(static_cast<std::size_t>(span.w / (kAhead + kLag + kChunk)),
                        cap != 0 && cap < kDitherThreads ? cap : kDitherThreads);
}

// Runs the units of kernel K on `threads` threads; `with_d(f)` calls f with a
// destination of the calling thread's own.
template <class K, class S, class WithD>
void dither_rows(const Span &span, const S &s, const WithD &with_d, unsigned char *work, int rowbytes,
                 const Params &p, unsigned threads)
{
    Units units((span.h + 1) / 2, span.w);
    run_shared(threads, [&](unsigned) {
        with_d([&](const auto &d) { dither_units<K>(span, s, d, work, rowbytes, p, units); });
    });
}

template <class S, class WithD>
void dither_with(const Span &span, const S &s, const WithD &with_d, int dither, unsigned char *work, int rowbytes,
                 const Params &p, unsigned threads)
{
    if (dither == 0) dither_rows<Floyd>(span, s, with_d, work, rowbytes, p, threads);
    else if (dither == 1) dither_rows<Burkes>(span, s, with_d, work, rowbytes, p, threads);
    else dither_rows<Stucki>(span, s, with_d, work, rowbytes, p, threads);
}

} // namespace

NZ_API int NZ_CDECL iconvert_dither(IBITMAP *dst, int dx, int dy, const IBITMAP *src,
        int sx, int sy, int w, int h, const IRGB *pal, int flags,
        int dither, void *work, int worksize)
{
    return iconvert_dither_threads(dst, dx, dy, src, sx, sy, w, h, pal, flags, dither, work, worksize, 0);
}

int iconvert_dither_threads(IBITMAP *dst, int dx, int dy, const IBITMAP *src, int sx, int sy, int w, int h,
        const IRGB *pal, int flags, int dither, void *work, int worksize, unsigned threads_cap)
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
    const unsigned threads = dither_threads(span, threads_cap);
    with_exact_source(src->bpp, pal, [&](auto s) {
        if (dst->bpp == 8) {
            // Alone, the search lists the cells it meets as it meets them; on
            // threads every stop to list one would hold up the rows below, so
            // the threads list them all first, together, and share the lists.
            NearestColour search(pal, 256);
            NearestColour::Sharing sharing;
            if (threads > 1) search.share_begin();
            auto with_search = [&](const auto &f) {
                if (threads > 1) search.list_shared(sharing);
                f(DstNearest8{&search});
            };
            dither_with(span, s, with_search, dither, mem, static_cast<int>(rowbytes), p, threads);
            return;
        }
        with_exact_destination(dst->bpp, pal, [&](auto d) {
            dither_with(span, s, [&d](const auto &f) { f(d); }, dither, mem, static_cast<int>(rowbytes), p, threads);
        });
    });
    return 0;
}

// Error diffusion over error rows in the caller's memory, on one thread or,
// for large pictures, on several in a wavefront. Included by the conversion's
// own file and by one built for SSE2 (on i386 the rest of the library runs
// without it), whose rows for 8-bit destinations keep the three channels of
// a pixel in the lanes of one register.
#pragma once

#include "convert.h"
#include "nearest_colour.h"

#include "common/threads.h"
#include "pixel_traits.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nz {

struct DitherParams {
    bool keyed, swap;
    std::uint32_t key;
};

// dither_to_8<true> below, from the file built for SSE2.
void dither_to_8_sse2(const Span &span, const IRGB *pal, const DitherParams &p, int dither, unsigned char *work,
                      int rowbytes, unsigned threads);

} // namespace nz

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

// What every row of one conversion shares.
template <class S, class D>
struct Walkers {
    const S &s;
    const D &d;
    const DitherParams &p;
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

// Where a picture row on its way is: its source and destination, its error
// row and the rows below.
struct RowPlace {
    const unsigned char *sp = nullptr;
    unsigned char *dp = nullptr;
    ErrorRow rows[3] = {};

    void start(const unsigned char *s, unsigned char *d, const ErrorRow (&r)[3])
    {
        sp = s, dp = d;
        for (int j = 0; j < 3; ++j) rows[j] = r[j];
    }
};

// One picture row on its way, with the shares of the pixels just done to the
// next columns of the same row, held here rather than in memory.
template <class K, class S, class D>
struct RowWalk : RowPlace {
    std::int32_t next1[3] = {0, 0, 0}, next2[3] = {0, 0, 0};

    __attribute__((always_inline)) void step(int x, const Walkers<S, D> &w)
    {
        const DitherParams &p = w.p;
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

#if defined(__SSE2__)
// The same step for 8-bit destinations, the three channels side by side in
// 16-bit lanes (red, green, blue, 0), the clamp by saturation. A share is the
// error's size times the weight over the divisor, its sign put back: C's
// division of the product. By a multiply high: exact for divisors of 65536,
// and for 42 with 65536 / 42 rounded up for every product up to 255 * 8
// (checked for each).
template <int Weight, int Divisor>
__attribute__((always_inline)) inline __m128i share_of(__m128i size)
{
    if constexpr (65536 % Divisor == 0)
        return _mm_mulhi_epu16(size, _mm_set1_epi16(static_cast<short>(Weight * (65536 / Divisor))));
    else
        return _mm_mulhi_epu16(_mm_mullo_epi16(size, _mm_set1_epi16(Weight)),
                               _mm_set1_epi16(static_cast<short>((65536 + Divisor - 1) / Divisor)));
}

template <class K, std::size_t... I>
__attribute__((always_inline)) inline void spread_lanes(const ErrorRow *rows, int x, __m128i size, __m128i sign,
                                                        __m128i &to1, __m128i &to2, std::index_sequence<I...>)
{
    auto one = [&](auto i) __attribute__((always_inline)) {
        constexpr Share sh = K::shares[decltype(i)::value];
        const __m128i v = _mm_sub_epi16(_mm_xor_si128(share_of<sh.weight, K::divisor>(size), sign), sign);
        if constexpr (sh.dy == 0) (sh.dx == 1 ? to1 : to2) = v;
        else {
            unsigned char *e = rows[sh.dy].col0 + static_cast<std::ptrdiff_t>(x + sh.dx) * kEntryBytes;
            _mm_storel_epi64(reinterpret_cast<__m128i *>(e),
                             _mm_add_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(e)), v));
        }
    };
    (one(std::integral_constant<std::size_t, I>{}), ...);
}

template <class K, class S>
struct RowWalkLanes : RowPlace {
    __m128i next1 = _mm_setzero_si128(), next2 = _mm_setzero_si128();

    __attribute__((always_inline)) void step(int x, const Walkers<S, DstNearest8> &w)
    {
        const DitherParams &p = w.p;
        const __m128i zero = _mm_setzero_si128();
        const std::uint32_t raw = load_raw<S>(w.in, sp);
        const Rgb c = w.s.decode(raw);
        const __m128i colour =
            _mm_insert_epi16(_mm_cvtsi32_si128(static_cast<int>(c.r | c.g << 16)), static_cast<int>(c.b), 2);
        unsigned char *at = rows[0].col0 + static_cast<std::ptrdiff_t>(x) * kEntryBytes;
        const __m128i above = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(at));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(at), zero);
        const __m128i sum = _mm_add_epi16(_mm_add_epi16(colour, above), next1);
        const __m128i bytes = _mm_packus_epi16(sum, sum);   // clamped to 0..255
        const __m128i want = _mm_unpacklo_epi8(bytes, zero);
        __m128i got = zero;
        if (!(p.keyed && raw == p.key)) {
            const __m128i q = p.swap ? _mm_shufflelo_epi16(want, _MM_SHUFFLE(3, 0, 1, 2)) : want;
            const std::uint32_t e = w.d.search->find_entry_lanes(q);
            put_raw<DstNearest8>(w.out, dp, e >> 24);
            got = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(e & 0xFFFFFF)), zero);
            if (p.swap) got = _mm_shufflelo_epi16(got, _MM_SHUFFLE(3, 0, 1, 2));
        }
        const __m128i err = _mm_sub_epi16(want, got);
        const __m128i sign = _mm_srai_epi16(err, 15);
        const __m128i size = _mm_sub_epi16(_mm_xor_si128(err, sign), sign);
        __m128i to1 = zero, to2 = zero;
        spread_lanes<K>(rows, x, size, sign, to1, to2, std::make_index_sequence<std::size(K::shares)>{});
        next1 = _mm_add_epi16(next2, to1);
        next2 = to2;
        sp += w.sstep;
        dp += DstNearest8::bytes;
    }
};

#endif

// The walk of rows for kernel K: by lanes for 8-bit destinations when asked for.
template <bool Lanes, class K, class S, class D>
struct WalkChoice {
    using type = RowWalk<K, S, D>;
};
#if defined(__SSE2__)
template <class K, class S>
struct WalkChoice<true, K, S, DstNearest8> {
    using type = RowWalkLanes<K, S>;
};
#endif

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
template <class Walk, class WK>
__attribute__((always_inline)) inline void advance(Walk &a, Walk &b, int t0, int t1, int w, const WK &wk)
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
template <bool Lanes, class K, class S, class D>
void dither_units(const Span &span, const S &s, const D &d, unsigned char *work, int rowbytes, const DitherParams &p,
                  Units &units)
{
    const Walkers<S, D> wk{s, d, p, span.hflip ? -S::bytes : S::bytes, {}, {}};
    const int first_col = span.hflip ? span.sx + span.w - 1 : span.sx;
    using Walk = typename WalkChoice<Lanes, K, S, D>::type;
    auto start = [&](Walk &walk, int y) {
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
        Walk a, b;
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

// Runs the units of kernel K on `threads` threads; `with_d(f)` calls f with a
// destination of the calling thread's own.
template <bool Lanes, class K, class S, class WithD>
void dither_rows(const Span &span, const S &s, const WithD &with_d, unsigned char *work, int rowbytes,
                 const DitherParams &p, unsigned threads)
{
    Units units((span.h + 1) / 2, span.w);
    run_shared(threads, [&](unsigned) {
        with_d([&](const auto &d) { dither_units<Lanes, K>(span, s, d, work, rowbytes, p, units); });
    });
}

template <bool Lanes, class S, class WithD>
void dither_with(const Span &span, const S &s, const WithD &with_d, int dither, unsigned char *work, int rowbytes,
                 const DitherParams &p, unsigned threads)
{
    if (dither == 0) dither_rows<Lanes, Floyd>(span, s, with_d, work, rowbytes, p, threads);
    else if (dither == 1) dither_rows<Lanes, Burkes>(span, s, with_d, work, rowbytes, p, threads);
    else dither_rows<Lanes, Stucki>(span, s, with_d, work, rowbytes, p, threads);
}

// Dithering to 8 bits through the nearest-colour search. Alone, the search
// lists the cells it meets as it meets them; on threads every stop to list one
// would hold up the rows below, so the threads list them all first, together,
// and share the lists.
template <bool Lanes>
void dither_to_8(const Span &span, const IRGB *pal, const DitherParams &p, int dither, unsigned char *work,
                 int rowbytes, unsigned threads)
{
    with_exact_source(span.src->bpp, pal, [&](auto s) {
        NearestColour search(pal, 256);
        NearestColour::Sharing sharing;
        if (threads > 1) search.share_begin();
        auto with_search = [&](const auto &f) {
            if (threads > 1) search.list_shared(sharing);
            f(DstNearest8{&search});
        };
        dither_with<Lanes>(span, s, with_search, dither, work, rowbytes, p, threads);
    });
}

} // namespace

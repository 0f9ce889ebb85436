// ibitmap_stretch: nearest neighbour by pixel centres at every depth, bilinear
// filtering of every byte at 24 and 32 bits. The destination is drawn in
// strips of columns whose source positions are worked out once per strip.
#include "blend.h"

#include "blit_overlap.h"
#include "pixel_traits.h"
#include "stretch.h"
#include "core/core.h"
#include "common/assert_report.h"
#include "common/cpu_features.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

namespace nz {
namespace {

struct Job {
    IBITMAP *dst;
    const IBITMAP *src;
    std::int64_t dx, dy, dw, dh;   // the whole destination rectangle
    std::int64_t sx, sy, sw, sh;
    std::int64_t i0, i1, j0, j1;   // the columns and rows of it that are drawn
    bool hflip, vflip;

    // Source column and row of the (mirrored) source rectangle's index u, v.
    std::int64_t column(std::int64_t u) const { return sx + (hflip ? sw - 1 - u : u); }
    const unsigned char *row(std::int64_t v) const { return src->line[sy + (vflip ? sh - 1 - v : v)]; }
};

// Columns are drawn in strips of about equal width, none wider than `most`:
// a strip walks every row, so the fewer strips, the fewer partial rows.
int strip_width(std::int64_t columns, int most)
{
    const std::int64_t strips = (columns + most - 1) / most;
    return static_cast<int>((columns + strips - 1) / strips);
}

// The widest nearest rows of 32-bit pixels the processor has, and their group.
NearestWindows nearest_windows()
{
    NearestWindows w{nullptr, 0};
    if (nz_cpu_has(kCpuAvx512Vbmi)) w = nearest_windows_avx512();
    if (!w.row && nz_cpu_has(kCpuAvx2)) w = nearest_windows_avx2();
    return w;
}

// Each pixel's place in its group's window of 2 * group pixels (32-bit pixels
// at byte offsets off[] on a row of `row` bytes): a group uses the window when
// its pixels lie ascending in it and the window stays on the row.
void list_places(const std::ptrdiff_t *off, int n, int group, std::ptrdiff_t row, unsigned char *places)
{
    const std::ptrdiff_t span = 4 * (2 * group - 1);
    for (int g = 0; g + group <= n; g += group) {
        const std::ptrdiff_t base = off[g];
        bool fits = base + span + 4 <= row;
        for (int e = 0; e < group && fits; ++e) {
            const std::ptrdiff_t at = off[g + e] - base;
            fits = at >= 0 && at <= span;
            places[g + e] = static_cast<unsigned char>(at / 4);
        }
        if (!fits) std::memset(places + g, 0xFF, static_cast<size_t>(group));
    }
}

template <int N, bool Keyed>
void nearest(const Job &j, std::uint32_t key)
{
    constexpr int kStrip = 2048;
    const Store<N> st;
    std::ptrdiff_t off[kStrip];
    unsigned char places[kStrip];
    const NearestRow wide = N == 4 && !Keyed && nz_cpu_has(kCpuSse2) ? nearest_row_sse2() : nullptr;
    const NearestWindows windows = N == 4 && !Keyed ? nearest_windows() : NearestWindows{nullptr, 0};
    const NearestWindowRow windowed = windows.row;
    const int width = strip_width(j.i1 - j.i0, kStrip);
    for (std::int64_t i = j.i0; i < j.i1; i += width) {
        const int n = static_cast<int>(j.i1 - i < width ? j.i1 - i : width);
        Steps cols = nearest_steps(i, j.sw, j.dw);
        for (int k = 0; k < n; ++k, cols.next()) off[k] = static_cast<std::ptrdiff_t>(j.column(cols.q) * N);
        if (windowed) list_places(off, n, windows.group, static_cast<std::ptrdiff_t>(j.src->w) * 4, places);
        std::int64_t prev = -1;
        const unsigned char *prev_out = nullptr;
        Steps rows = nearest_steps(j.j0, j.sh, j.dh);
        for (std::int64_t r = j.j0; r < j.j1; ++r, rows.next()) {
            const std::int64_t v = rows.q;
            unsigned char *d = j.dst->line[j.dy + r] + (j.dx + i) * N;
            // Enlarged rows repeat: copy the row just drawn (a key leaves what was there).
            if (!Keyed && v == prev) {
                std::memcpy(d, prev_out, static_cast<size_t>(n) * N);
                continue;
            }
            const unsigned char *s = j.row(v);
            prev = v;
            prev_out = d;
            if (windowed) {
                Steps ahead = rows;
                ahead.next();
                // Two rows at once keep twice the reads in flight.
                if (r + 1 < j.j1 && ahead.q != v) {
                    unsigned char *d1 = j.dst->line[j.dy + r + 1] + (j.dx + i) * N;
                    windowed(s, j.row(ahead.q), off, places, d, d1, n);
                    prev = ahead.q;
                    prev_out = d1;
                    ++r;   // the loop's step moves past both rows
                    rows = ahead;
                    continue;
                }
                windowed(s, s, off, places, d, d, n);
                continue;
            }
            if (wide) {
                wide(s, off, d, n);
                continue;
            }
            for (int k = 0; k < n; ++k) {
                const unsigned char *p = s + off[k];
                if (!Keyed || st.load(p) != key) std::memcpy(d + k * N, p, N);
            }
        }
    }
}

// Enlarging by a whole factor: each source pixel written `factor` times.
template <int N>
void replicate(const Job &j, int factor)
{
    std::int64_t prev = -1;
    const unsigned char *prev_out = nullptr;
    const int n = static_cast<int>(j.i1 - j.i0);
    const std::ptrdiff_t step = j.hflip ? -N : N;
    const ReplicateRow wide = N == 4 && nz_cpu_has(kCpuSse2) ? replicate_row_sse2(factor, j.hflip) : nullptr;
    Steps rows = nearest_steps(j.j0, j.sh, j.dh);
    for (std::int64_t r = j.j0; r < j.j1; ++r, rows.next()) {
        const std::int64_t v = rows.q;
        unsigned char *d = j.dst->line[j.dy + r] + (j.dx + j.i0) * N;
        if (v == prev) {
            std::memcpy(d, prev_out, static_cast<size_t>(n) * N);
            continue;
        }
        const unsigned char *p = j.row(v) + j.column(j.i0 / factor) * N;
        int phase = static_cast<int>(j.i0 % factor), k = 0;
        for (; k < n && phase; ++k, phase = (phase + 1) % factor) std::memcpy(d + k * N, p, N);
        if (k) p += step;
        const int groups = (n - k) / factor;
        if (wide) wide(p, d + k * N, groups);
        else replicate_scalar<N>(p, step, d + k * N, groups, factor);
        k += groups * factor;
        p += groups * step;
        for (; k < n; ++k) std::memcpy(d + k * N, p, N);
        prev = v;
        prev_out = d;
    }
}

// A tap as the left of two neighbouring pixels and the weights of both, in
// four 16-bit lanes each; the row has at least two pixels.
void neighbours(const Job &j, std::int32_t first, std::int32_t second, unsigned w, std::int32_t &low, std::uint16_t *lanes)
{
    unsigned wl = 128 - w, wr = w;
    if (second == first - 4) {   // mirrored
        low = second;
        wl = w;
        wr = 128 - w;
    } else if (second == first) {   // clamped: the whole weight on one of the pair
        const bool last = first / 4 == j.sx + j.sw - 1;
        low = last ? first - 4 : first;
        wl = last ? 0 : 128;
        wr = 128 - wl;
    } else {
        low = first;
    }
    for (int e = 0; e < 4; ++e) {
        lanes[e] = static_cast<std::uint16_t>(wl);
        lanes[4 + e] = static_cast<std::uint16_t>(wr);
    }
}

// The column tables of a bilinear strip, carved out of one block: enough
// for a 1080p row in one strip (fewer strips, fewer partial rows read), on the
// heap; a narrow drawing, or a failed allocation, takes strips on the stack.
struct Columns {
    std::int32_t *first, *second, *low, *at;
    std::uint32_t *pairs;
    std::uint16_t *weight, *lanes, *across[4], *span;
    unsigned char *order;
    signed char *weights;
    int count, span_size;   // span: a reduction by up to 2 filters down every byte a strip reads

    // The sizes of the arrays below, in their order.
    static constexpr std::size_t bytes(int count)
    {
        const std::size_t n = static_cast<std::size_t>(count);
        return 4 * (3 * n + n / 2 + 4 + 4 * n) + 2 * (n + 8 * n + 4 * 4 * n + (2 * n + 2) * 4) + 2 * (8 * n + 16);
    }

    Columns(unsigned char *block, int n) : count(n), span_size((2 * n + 2) * 4)
    {
        const auto take = [&block](auto *&p, std::size_t elements) {
            p = reinterpret_cast<std::remove_reference_t<decltype(p)>>(block);
            block += elements * sizeof(*p);
        };
        take(first, n); take(second, n); take(low, n); take(at, n / 2 + 4);
        take(pairs, 4 * static_cast<std::size_t>(n));
        take(weight, n); take(lanes, 8 * static_cast<std::size_t>(n));
        for (auto *&a : across) take(a, 4 * static_cast<std::size_t>(n));
        take(span, static_cast<std::size_t>(span_size));
        take(order, 8 * static_cast<std::size_t>(n) + 16);
        take(weights, 8 * static_cast<std::size_t>(n) + 16);
    }
};

// The 16-byte windows of the paired across pass for the n columns of t;
// false when a pair of pixels does not fit in one (reductions beyond 2) or
// the source row is narrower than a window.
bool pair_windows(const Job &j, const Columns &t, int n)
{
    const std::int64_t row_bytes = static_cast<std::int64_t>(j.src->w) * 4;
    for (int g = 0; 2 * g < n; ++g) {
        const int a = 2 * g, b = 2 * g + 1 < n ? 2 * g + 1 : 2 * g;
        const std::int32_t ends[4] = {t.first[a], t.second[a], t.first[b], t.second[b]};
        std::int32_t lo = ends[0], hi = ends[0];
        for (const std::int32_t e : ends) {
            lo = e < lo ? e : lo;
            hi = e > hi ? e : hi;
        }
        // At the row's end the window starts early enough to stay on it.
        if (lo + 16 > row_bytes) lo = static_cast<std::int32_t>(row_bytes - 16);
        if (lo < 0 || hi + 4 - lo > 16) return false;
        t.at[g] = lo;
        for (int h = 0; h < 2; ++h) {
            const int k = h ? b : a;
            int p = t.first[k] - lo, q = t.second[k] - lo;
            int wl = 128 - t.weight[k], wr = t.weight[k];
            if (wl == 128) {   // no signed byte holds 128
                q = p;
                wl = wr = 64;
            }
            unsigned char *o = t.order + 16 * g + 8 * h;
            signed char *w = t.weights + 16 * g + 8 * h;
            for (int c = 0; c < 4; ++c) {
                o[2 * c] = static_cast<unsigned char>(p + c);
                o[2 * c + 1] = static_cast<unsigned char>(q + c);
                w[2 * c] = static_cast<signed char>(wl);
                w[2 * c + 1] = static_cast<signed char>(wr);
            }
        }
    }
    return true;
}

// Bilinear: each source row a destination row needs is filtered across once
// (two such rows kept), then the two rows of every destination row are
// filtered down.
template <int N>
void bilinear_strips(const Job &j, const Columns &t)
{
    BilinearAcross across_row = bilinear_across_scalar<N>;
    BilinearDown down_row = bilinear_down_scalar;
    BilinearRow fused = nullptr;
    if (nz_cpu_has(kCpuSse2)) {
        if (N == 4 && j.sw >= 2) across_row = bilinear_across_sse2();
        down_row = bilinear_down_sse2();
        // Rows filtered across are worth keeping only when destination rows share them.
        if (N == 4 && j.sw >= 2 && j.dh <= j.sh) fused = bilinear_row_sse2();
    }
    const BilinearReduce reduce = fused && nz_cpu_has(kCpuAvx2) ? bilinear_reduce_avx2() : nullptr;
    const BilinearPaired paired = N == 4 && nz_cpu_has(kCpuAvx2) ? bilinear_paired_avx2() : nullptr;
    const BilinearPairedRow paired_row = fused && paired ? bilinear_paired_row_avx2() : nullptr;
    if (nz_cpu_has(kCpuAvx2)) down_row = bilinear_down_avx2();
    const int width = strip_width(j.i1 - j.i0, t.count);
    for (std::int64_t i = j.i0; i < j.i1; i += width) {
        const int n = static_cast<int>(j.i1 - i < width ? j.i1 - i : width);
        Steps cols = bilinear_steps(i, j.sw, j.dw);
        for (int k = 0; k < n; ++k, cols.next()) {
            const Tap tap = bilinear_tap_at(cols.q, j.sw);
            t.first[k] = static_cast<std::int32_t>(j.column(tap.first) * N);
            t.second[k] = static_cast<std::int32_t>(j.column(tap.second) * N);
            t.weight[k] = static_cast<std::uint16_t>(tap.weight);
            if (N == 4 && j.sw >= 2) {
                neighbours(j, t.first[k], t.second[k], tap.weight, t.low[k], t.lanes + 8 * k);
                for (int e = 0; e < 4; ++e)
                    t.pairs[4 * k + e] = t.lanes[8 * k] | static_cast<std::uint32_t>(t.lanes[8 * k + 4]) << 16;
            }
        }
        const BilinearColumns cols_of{t.first, t.second, t.weight, t.low, t.lanes, t.pairs};
        // Paired windows filter across cheaply enough to beat filtering down first.
        const bool windows = paired && pair_windows(j, t, n);
        const PairedColumns windows_of{t.at, t.order, t.weights};
        std::int32_t span_low = 0, span_high = 0;
        if (reduce) {
            span_low = span_high = t.low[0];
            for (int k = 1; k < n; ++k) {
                span_low = t.low[k] < span_low ? t.low[k] : span_low;
                span_high = t.low[k] > span_high ? t.low[k] : span_high;
            }
            span_high += 8;
        }
        const bool spanned = reduce && span_high - span_low <= t.span_size;
        // Rows filtered across, in two groups of two: paired windows filter
        // rows v and v + 1 together (twice the reads in flight), and the next
        // destination row, or this one, wants v + 1 too.
        std::int64_t held[4] = {-1, -1, -1, -1};
        // The buffer holding source row v filtered across, never the group holding `keep`.
        const auto row_across = [&](std::int64_t v, std::int64_t keep) -> const std::uint16_t * {
            for (int k = 0; k < 4; ++k)
                if (held[k] == v) return t.across[k];
            const int g = held[0] == keep || held[1] == keep ? 2 : 0;
            const std::int64_t next = windows && v + 1 < j.sh ? v + 1 : -1;
            if (next >= 0) paired(j.row(v), j.row(next), windows_of, t.across[g], t.across[g + 1], n);
            else if (windows) paired(j.row(v), nullptr, windows_of, t.across[g], nullptr, n);
            else across_row(j.row(v), cols_of, t.across[g], n);
            held[g] = v;
            held[g + 1] = next;
            return t.across[g];
        };
        Steps rows = bilinear_steps(j.j0, j.sh, j.dh);
        for (std::int64_t r = j.j0; r < j.j1; ++r, rows.next()) {
            const Tap tap = bilinear_tap_at(rows.q, j.sh);
            unsigned char *d = j.dst->line[j.dy + r] + (j.dx + i) * N;
            if (paired_row && windows) {
                paired_row(j.row(tap.first), j.row(tap.second), windows_of, d, n, tap.weight);
                continue;
            }
            if (spanned && !windows) {
                reduce(j.row(tap.first), j.row(tap.second), cols_of, span_low, span_high - span_low, t.span, d, n,
                       tap.weight);
                continue;
            }
            if (fused && !windows) {
                fused(j.row(tap.first), j.row(tap.second), cols_of, d, n, tap.weight);
                continue;
            }
            const std::uint16_t *top = row_across(tap.first, tap.second);
            const std::uint16_t *bottom = row_across(tap.second, tap.first);
            down_row(top, bottom, d, n * N, tap.weight);
        }
    }
}

template <int N>
void bilinear(const Job &j)
{
    constexpr int kLocal = 256, kHeap = 2048;
    alignas(16) unsigned char local[Columns::bytes(kLocal)];
    const std::int64_t columns = j.i1 - j.i0;
    if (columns > kLocal) {
        const int n = strip_width(columns, kHeap);
        if (void *block = nz_slot_malloc(Columns::bytes(n))) {
            bilinear_strips<N>(j, Columns(static_cast<unsigned char *>(block), n));
            nz_slot_free(block);
            return;
        }
    }
    bilinear_strips<N>(j, Columns(local, kLocal));
}

template <int N>
void run(const Job &j, bool keyed, std::uint32_t key, bool smooth)
{
    if constexpr (N >= 3) {
        if (smooth) return bilinear<N>(j);
    }
    if (keyed) return nearest<N, true>(j, key);
    if (j.dw % j.sw == 0 && j.dw / j.sw <= 8) return replicate<N>(j, static_cast<int>(j.dw / j.sw));
    nearest<N, false>(j, key);
}

// The drawn part of the destination rectangle: 1, 0 when clipping leaves
// nothing, -1 when an unclipped rectangle leaves the bitmap.
int window(const IBITMAP *dst, bool clip, Job &j)
{
    j.i0 = 0; j.i1 = j.dw; j.j0 = 0; j.j1 = j.dh;
    const bool inside = j.dx >= 0 && j.dy >= 0 && j.dx + j.dw <= dst->w && j.dy + j.dh <= dst->h;
    if (inside) return 1;
    if (!clip) return -1;
    if (j.dx < 0) j.i0 = -j.dx;
    if (j.dy < 0) j.j0 = -j.dy;
    if (j.dx + j.dw > dst->w) j.i1 = dst->w - j.dx;
    if (j.dy + j.dh > dst->h) j.j1 = dst->h - j.dy;
    return j.i0 < j.i1 && j.j0 < j.j1 ? 1 : 0;
}

} // namespace
} // namespace nz

NZ_API int NZ_CDECL ibitmap_stretch(IBITMAP *dst, int dx, int dy, int dw, int dh,
        const IBITMAP *src, int sx, int sy, int sw, int sh, unsigned int mask, int flags)
{
    using namespace nz;
    NZ_REQUIRE(dst && src, "dst && src", NZ_AREA_IBMCOLS, -1);
    if (src->bpp != dst->bpp || src->bpp < 8 || src->bpp > 32) return -1;
    const bool smooth = (flags & IBLIT_SMOOTH) != 0, keyed = (flags & IBLIT_MASK) != 0;
    if (smooth && ((src->bpp != 24 && src->bpp != 32) || keyed)) return -1;
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return -1;
    if (sx < 0 || sy < 0 || static_cast<std::int64_t>(sx) + sw > src->w || static_cast<std::int64_t>(sy) + sh > src->h)
        return -1;

    Job j{dst, src, dx, dy, dw, dh, sx, sy, sw, sh, 0, 0, 0, 0,
          (flags & IBLIT_HFLIP) != 0, (flags & IBLIT_VFLIP) != 0};
    const int placed = window(dst, (flags & IBLIT_CLIP) != 0, j);
    if (placed <= 0) return placed;
    const int pb = nz_pixelbytes(src->bpp);
    if (may_overlap({dst, j.dx + j.i0, j.dy + j.j0, j.i1 - j.i0, j.j1 - j.j0, pb}, {src, j.sx, j.sy, j.sw, j.sh, pb}))
        return -1;

    // The key compares as the keyed blit's does, for the pixel width.
    switch (pb) {
    case 1: run<1>(j, keyed, pixel_key<1>(mask), smooth); break;
    case 2: run<2>(j, keyed, pixel_key<2>(mask), smooth); break;
    case 3: run<3>(j, keyed, pixel_key<3>(mask), smooth); break;
    default: run<4>(j, keyed, pixel_key<4>(mask), smooth); break;
    }
    return 0;
}

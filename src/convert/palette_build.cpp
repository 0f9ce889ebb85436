// The palette builder: Wu's variance-minimising box cuts over a colour
// histogram, refined by k-means passes. Every step is integer counting or
// double arithmetic in a fixed order, so a picture always gets the same palette.
#include "palette_build.h"

#include "common/assert_report.h"
#include "core/core.h"
#include "pixel_traits.h"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace {

using namespace nz;

// The fine histogram: 6 bits per channel, with exact sums, so each cell's
// mean is the mean of its pixels.
constexpr int kFineCells = 1 << 18;
struct FineCell {
    std::uint32_t n;
    std::uint64_t r, g, b;
};

// The picture's distinct colours while they fit the palette: an open-address
// set that gives up once it holds more than `limit`.
struct Distinct {
    static constexpr int kSlots = 1024;   // a power of two above twice 256
    std::uint32_t slot[kSlots];           // colour + 1, 0 empty
    int n = 0, limit = 0;
    bool over = false;
    void add(std::uint32_t colour)
    {
        std::uint32_t i = (colour * 2654435761u) >> 22;
        for (;; i = (i + 1) & (kSlots - 1)) {
            if (slot[i] == colour + 1) return;
            if (!slot[i]) break;
        }
        if (n == limit) {
            over = true;
            return;
        }
        slot[i] = colour + 1;
        ++n;
    }
};

inline int fine_index(int r, int g, int b) { return (r >> 2) << 12 | (g >> 2) << 6 | b >> 2; }

template <class S>
void count_pixels(const IBITMAP *src, S s, bool keyed, FineCell *cells, Distinct &distinct)
{
    const Store<S::bytes> st;
    for (int y = 0; y < src->h; ++y) {
        const unsigned char *p = src->line[y];
        for (int x = 0; x < src->w; ++x, p += S::bytes) {
            const std::uint32_t raw = load_raw<S>(st, p);
            if (keyed && raw == src->mask) continue;
            const Rgb c = s.decode(raw);
            FineCell &cell = cells[fine_index(c.r, c.g, c.b)];
            if (!distinct.over) distinct.add(c.r << 16 | c.g << 8 | c.b);
            ++cell.n;
            cell.r += c.r;
            cell.g += c.g;
            cell.b += c.b;
        }
    }
}

// ---- Wu's cuts -------------------------------------------------------------
// Moments over a 33 x 33 x 33 grid (5 bits per channel, a zero border at
// index 0), summed cumulatively so any box's moments take eight look-ups.

constexpr int kSide = 33;
struct Moments {
    double w, r, g, b, m2;
    Moments &operator+=(const Moments &o) { w += o.w; r += o.r; g += o.g; b += o.b; m2 += o.m2; return *this; }
    Moments &operator-=(const Moments &o) { w -= o.w; r -= o.r; g -= o.g; b -= o.b; m2 -= o.m2; return *this; }
};
inline Moments operator-(Moments a, const Moments &b) { return a -= b; }
inline Moments operator+(Moments a, const Moments &b) { return a += b; }

inline int grid(int r, int g, int b) { return (r * kSide + g) * kSide + b; }

// A box of the grid: (lo, hi] on each channel.
struct Box {
    int lo[3], hi[3];
};

Moments volume(const Moments *m, const Box &x)
{
    const int r0 = x.lo[0], r1 = x.hi[0], g0 = x.lo[1], g1 = x.hi[1], b0 = x.lo[2], b1 = x.hi[2];
    return m[grid(r1, g1, b1)] - m[grid(r1, g1, b0)] - m[grid(r1, g0, b1)] + m[grid(r1, g0, b0)] -
           m[grid(r0, g1, b1)] + m[grid(r0, g1, b0)] + m[grid(r0, g0, b1)] - m[grid(r0, g0, b0)];
}

inline double spread(const Moments &v) { return (v.r * v.r + v.g * v.g + v.b * v.b) / v.w; }

double variance(const Moments *m, const Box &x)
{
    const Moments v = volume(m, x);
    return v.w > 0 ? v.m2 - spread(v) : 0.0;
}

// Splits `a` into `a` and `b` along the channel and position that leave the
// least summed variance; false when no cut leaves pixels on both sides.
bool cut(const Moments *m, Box &a, Box &b)
{
    const Moments whole = volume(m, a);
    double best = -1.0;
    int best_axis = -1, best_at = 0;
    for (int axis = 0; axis < 3; ++axis)
        for (int at = a.lo[axis] + 1; at < a.hi[axis]; ++at) {
            Box lower = a;
            lower.hi[axis] = at;
            const Moments low = volume(m, lower);
            const Moments high = whole - low;
            if (low.w <= 0 || high.w <= 0) continue;
            const double score = spread(low) + spread(high);
            if (score > best) {
                best = score;
                best_axis = axis;
                best_at = at;
            }
        }
    if (best_axis < 0) return false;
    b = a;
    a.hi[best_axis] = best_at;
    b.lo[best_axis] = best_at;
    return true;
}

// Wu's boxes over the fine histogram; returns how many (1 to count, 0 for
// no pixels) with their means in `centre` (3 per box).
int wu_boxes(const FineCell *cells, Moments *m, int count, double *centre)
{
    std::memset(m, 0, sizeof(Moments) * kSide * kSide * kSide);
    for (int i = 0; i < kFineCells; ++i) {
        const FineCell &c = cells[i];
        if (!c.n) continue;
        Moments &t = m[grid((i >> 13) + 1, ((i >> 7) & 31) + 1, ((i >> 1) & 31) + 1)];
        const double r = static_cast<double>(c.r), g = static_cast<double>(c.g), b = static_cast<double>(c.b);
        t += Moments{static_cast<double>(c.n), r, g, b, (r * r + g * g + b * b) / c.n};
    }
    for (int stride : {kSide * kSide, kSide, 1})   // cumulative along red, green, blue
        for (int i = 0; i < kSide * kSide * kSide; ++i)
            if ((i / stride) % kSide) m[i] += m[i - stride];

    Box boxes[256];
    double var[256];
    boxes[0] = Box{{0, 0, 0}, {kSide - 1, kSide - 1, kSide - 1}};
    if (volume(m, boxes[0]).w <= 0) return 0;
    int n = 1, next = 0;
    var[0] = variance(m, boxes[0]);
    while (n < count) {
        if (cut(m, boxes[next], boxes[n])) {
            var[next] = variance(m, boxes[next]);
            var[n] = variance(m, boxes[n]);
            ++n;
        } else {
            var[next] = 0.0;
        }
        next = 0;
        for (int k = 1; k < n; ++k)
            if (var[k] > var[next]) next = k;
        if (var[next] <= 0.0) break;
    }
    for (int k = 0; k < n; ++k) {
        const Moments v = volume(m, boxes[k]);
        centre[3 * k] = v.r / v.w;
        centre[3 * k + 1] = v.g / v.w;
        centre[3 * k + 2] = v.b / v.w;
    }
    return n;
}

// ---- k-means refinement -------------------------------------------------------
// Over the occupied fine cells, each weighted by its pixels.

constexpr int kPasses = 10;

struct Occupied {
    double n, r, g, b;      // pixels and sums
    double mr, mg, mb;      // mean colour
    double dist;            // squared distance to its centre
    int centre;
    double mean(int axis) const { return axis == 0 ? mr : axis == 1 ? mg : mb; }
};

inline double distance(const double *c, const Occupied &o)
{
    const double dr = c[0] - o.mr, dg = c[1] - o.mg, db = c[2] - o.mb;
    return dr * dr + dg * dg + db * db;
}

// Every cell to its nearest centre (the lowest index on ties); true when a
// cell moved. The centres are searched in the order of one channel, outwards
// from the cell's value, and the search stops where that channel's distance
// alone exceeds the best: the same answer as trying every centre.
bool assign(Occupied *cells, int ncells, const double *centre, int k)
{
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    for (int c = 0; c < k; ++c)
        for (int ch = 0; ch < 3; ++ch) {
            lo[ch] = std::min(lo[ch], centre[3 * c + ch]);
            hi[ch] = std::max(hi[ch], centre[3 * c + ch]);
        }
    int axis = 0;
    for (int ch = 1; ch < 3; ++ch)
        if (hi[ch] - lo[ch] > hi[axis] - lo[axis]) axis = ch;
    int order[256];
    double key[256];
    for (int c = 0; c < k; ++c) order[c] = c;
    std::sort(order, order + k, [&](int a, int b) {
        return centre[3 * a + axis] < centre[3 * b + axis] || (centre[3 * a + axis] == centre[3 * b + axis] && a < b);
    });
    for (int c = 0; c < k; ++c) key[c] = centre[3 * order[c] + axis];

    bool moved = false;
    for (int i = 0; i < ncells; ++i) {
        Occupied &o = cells[i];
        const double v = o.mean(axis);
        int found = -1;
        double best = 1e300;
        const auto consider = [&](int c) {
            const double d = distance(centre + 3 * c, o);
            if (d < best || (d == best && c < found)) {
                best = d;
                found = c;
            }
        };
        const int start = static_cast<int>(std::lower_bound(key, key + k, v) - key);
        for (int j = start; j < k && (key[j] - v) * (key[j] - v) <= best; ++j) consider(order[j]);
        for (int j = start - 1; j >= 0 && (v - key[j]) * (v - key[j]) <= best; --j) consider(order[j]);
        moved |= found != o.centre;
        o.centre = found;
        o.dist = best;
    }
    return moved;
}

// Wu's boxes live on a 32-step grid, so colours along a line fill few of
// them: further centres go, one by one, to the cell that adds the most error,
// until `count` or no error is left.
int add_centres(Occupied *cells, int ncells, double *centre, int k, int count)
{
    for (; k < count; ++k) {
        int worst = -1;
        double most = 0.0;
        for (int i = 0; i < ncells; ++i)
            if (cells[i].n * cells[i].dist > most) {
                most = cells[i].n * cells[i].dist;
                worst = i;
            }
        if (worst < 0) break;
        double *c = centre + 3 * k;
        c[0] = cells[worst].mr;
        c[1] = cells[worst].mg;
        c[2] = cells[worst].mb;
        for (int i = 0; i < ncells; ++i) {
            const double d = distance(c, cells[i]);
            if (d < cells[i].dist) {
                cells[i].dist = d;
                cells[i].centre = k;
            }
        }
    }
    return k;
}

// Lloyd's passes: every centre moves to the mean of its cells, every cell to
// its nearest centre, until nothing moves. A centre without cells stays put.
void refine(Occupied *cells, int ncells, double *centre, int k)
{
    for (int pass = 0; pass < kPasses; ++pass) {
        double sum[256][4] = {};
        for (int i = 0; i < ncells; ++i) {
            double *s = sum[cells[i].centre];
            s[0] += cells[i].n;
            s[1] += cells[i].r;
            s[2] += cells[i].g;
            s[3] += cells[i].b;
        }
        for (int i = 0; i < k; ++i)
            if (sum[i][0] > 0)
                for (int ch = 0; ch < 3; ++ch) centre[3 * i + ch] = sum[i][ch + 1] / sum[i][0];
        if (!assign(cells, ncells, centre, k)) break;
    }
}

unsigned char channel(double v)
{
    const int i = static_cast<int>(v + 0.5);
    return static_cast<unsigned char>(i < 0 ? 0 : i > 255 ? 255 : i);
}

// The memory of one build, from the allocation slot.
struct Work {
    FineCell *cells = nullptr;
    Moments *moments = nullptr;
    Occupied *occupied = nullptr;
    ~Work()
    {
        for (void *block : {static_cast<void *>(cells), static_cast<void *>(moments), static_cast<void *>(occupied)})
            if (block) nz_slot_free(block);
    }
};

// The i386 build does its doubles on the x87 unit, whose default 64-bit
// mantissa rounds differently from SSE2; 53 bits while the palette is built
// give every build the same palette. The caller's control word comes back.
class DoublePrecision {
public:
#if defined(__i386__) && !defined(__SSE2_MATH__)
    DoublePrecision()
    {
        __asm__ volatile("fnstcw %0" : "=m"(saved_));
        const unsigned short mode = static_cast<unsigned short>((saved_ & ~0x0300u) | 0x0200u);
        __asm__ volatile("fldcw %0" : : "m"(mode));
    }
    ~DoublePrecision() { __asm__ volatile("fldcw %0" : : "m"(saved_)); }

private:
    unsigned short saved_ = 0;
#endif
};

} // namespace

NZ_API int NZ_CDECL ipalette_build(const IBITMAP *src, const IRGB *srcpal, int flags, IRGB *palette, int count)
{
    NZ_REQUIRE(src && palette, "src && palette", NZ_AREA_IBMCOLS, -1);
    if (count < 1 || count > 256) return -1;
    const int bpp = src->bpp;
    if (bpp != 8 && bpp != 15 && bpp != 16 && bpp != 24 && bpp != 32) return -1;

    [[maybe_unused]] const DoublePrecision precision;
    Work work;
    work.cells = static_cast<FineCell *>(nz_slot_malloc(sizeof(FineCell) * kFineCells));
    work.moments = static_cast<Moments *>(nz_slot_malloc(sizeof(Moments) * kSide * kSide * kSide));
    if (!work.cells || !work.moments) return -1;
    std::memset(work.cells, 0, sizeof(FineCell) * kFineCells);
    const bool keyed = (flags & IBLIT_MASK) != 0;
    Distinct distinct{};
    distinct.limit = count;
    with_exact_source(bpp, nz_palette_or_shared(srcpal),
                      [&](auto s) { count_pixels(src, s, keyed, work.cells, distinct); });
    std::uint32_t value[256];

    // As many colours as entries, or fewer: the palette is those colours, in
    // the order of their values.
    if (!distinct.over) {
        int n = 0;
        for (std::uint32_t v : distinct.slot)
            if (v) value[n++] = v - 1;
        std::sort(value, value + n);
        for (int i = 0; i < n; ++i) {
            palette[i].r = static_cast<unsigned char>(value[i] >> 16);
            palette[i].g = static_cast<unsigned char>(value[i] >> 8);
            palette[i].b = static_cast<unsigned char>(value[i]);
        }
        return n;
    }
    int occupied = 0;
    for (int i = 0; i < kFineCells; ++i) occupied += work.cells[i].n != 0;

    double centre[3 * 256];
    int k = wu_boxes(work.cells, work.moments, count, centre);
    if (k == 0) return 0;
    work.occupied = static_cast<Occupied *>(nz_slot_malloc(sizeof(Occupied) * static_cast<size_t>(occupied)));
    if (!work.occupied) return -1;
    int n = 0;
    for (int i = 0; i < kFineCells; ++i) {
        const FineCell &c = work.cells[i];
        if (!c.n) continue;
        Occupied &o = work.occupied[n++];
        o.n = c.n;
        o.r = static_cast<double>(c.r);
        o.g = static_cast<double>(c.g);
        o.b = static_cast<double>(c.b);
        o.mr = o.r / o.n;
        o.mg = o.g / o.n;
        o.mb = o.b / o.n;
        o.centre = -1;
        o.dist = 0.0;
    }
    assign(work.occupied, n, centre, k);
    k = add_centres(work.occupied, n, centre, k, count);
    refine(work.occupied, n, centre, k);
    for (int i = 0; i < k; ++i) {
        palette[i].r = channel(centre[3 * i]);
        palette[i].g = channel(centre[3 * i + 1]);
        palette[i].b = channel(centre[3 * i + 2]);
    }
    return k;
}

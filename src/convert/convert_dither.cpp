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

constexpr int kEntryBytes = 16;   // red, green, blue errors and an unused word
constexpr int kLeftSpare = 2;     // entries left of column 0

// An error row: one entry per column, addressed from column 0.
struct ErrorRow {
    unsigned char *col0;
    std::int32_t get(int x, int ch) const
    {
        std::int32_t v;
        std::memcpy(&v, col0 + static_cast<std::ptrdiff_t>(x) * kEntryBytes + ch * 4, 4);
        return v;
    }
    void add(int x, int ch, std::int32_t v) const
    {
        unsigned char *p = col0 + static_cast<std::ptrdiff_t>(x) * kEntryBytes + ch * 4;
        std::int32_t t;
        std::memcpy(&t, p, 4);
        t += v;
        std::memcpy(p, &t, 4);
    }
};

// Each share of each channel: the error times the weight over the divisor, truncated.
template <class K, std::size_t... I>
inline void spread(const ErrorRow *rows, int x, const std::int32_t (&err)[3], std::index_sequence<I...>)
{
    for (int ch = 0; ch < 3; ++ch)
        (rows[K::shares[I].dy].add(x + K::shares[I].dx, ch, err[ch] * K::shares[I].weight / K::divisor), ...);
}

// 8-bit destinations: best fit through the cell search, built once per call.
struct DstNearest8 {
    static constexpr int bytes = 1;
    const IRGB *pal;
    NearestColour *search;
    std::uint32_t quantise(Rgb &c) const
    {
        const int n = search->find(static_cast<int>(c.r), static_cast<int>(c.g), static_cast<int>(c.b));
        c = {pal[n].r, pal[n].g, pal[n].b};
        return static_cast<std::uint32_t>(n);
    }
};

inline std::int32_t clamp255(std::int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

template <class K, class S, class D>
void dither_rows(const Span &span, const S &s, const D &d, unsigned char *work, int rowbytes,
                 bool keyed, std::uint32_t key, bool swap)
{
    ErrorRow rows[3];
    for (int k = 0; k < 3; ++k) rows[k].col0 = work + kLeftSpare * kEntryBytes + k * rowbytes;
    const Store<S::bytes> in;
    const Store<D::bytes> out;
    const int sstep = span.hflip ? -S::bytes : S::bytes;
    const int first_col = span.hflip ? span.sx + span.w - 1 : span.sx;
    for (int y = 0; y < span.h; ++y) {
        const int row = span.vflip ? span.sy + span.h - 1 - y : span.sy + y;
        const unsigned char *sp = span.src->line[row] + static_cast<std::ptrdiff_t>(first_col) * S::bytes;
        unsigned char *dp = span.dst->line[span.dy + y] + static_cast<std::ptrdiff_t>(span.dx) * D::bytes;
        for (int x = 0; x < span.w; ++x, sp += sstep, dp += D::bytes) {
            const std::uint32_t raw = load_raw<S>(in, sp);
            const Rgb c = s.decode(raw);
            const std::int32_t want[3] = {
                clamp255(static_cast<std::int32_t>(c.r) + rows[0].get(x, 0)),
                clamp255(static_cast<std::int32_t>(c.g) + rows[0].get(x, 1)),
                clamp255(static_cast<std::int32_t>(c.b) + rows[0].get(x, 2)),
            };
            std::int32_t got[3] = {0, 0, 0};
            if (!(keyed && raw == key)) {
                Rgb q{static_cast<std::uint32_t>(want[0]), static_cast<std::uint32_t>(want[1]),
                      static_cast<std::uint32_t>(want[2])};
                if (swap) q = ordered<true>(q);
                put_raw<D>(out, dp, d.quantise(q));
                if (swap) q = ordered<true>(q);
                got[0] = static_cast<std::int32_t>(q.r);
                got[1] = static_cast<std::int32_t>(q.g);
                got[2] = static_cast<std::int32_t>(q.b);
            }
            const std::int32_t err[3] = {want[0] - got[0], want[1] - got[1], want[2] - got[2]};
            if (err[0] | err[1] | err[2])
                spread<K>(rows, x, err, std::make_index_sequence<std::size(K::shares)>{});
        }
        const ErrorRow done = rows[0];
        rows[0] = rows[1];
        rows[1] = rows[2];
        rows[2] = done;
        std::memset(done.col0 - kLeftSpare * kEntryBytes, 0, static_cast<size_t>(rowbytes));
    }
}

template <class S, class D>
void dither_with(const Span &span, const S &s, const D &d, int dither, unsigned char *work, int rowbytes,
                 bool keyed, std::uint32_t key, bool swap)
{
    if (dither == 0) dither_rows<Floyd>(span, s, d, work, rowbytes, keyed, key, swap);
    else if (dither == 1) dither_rows<Burkes>(span, s, d, work, rowbytes, keyed, key, swap);
    else dither_rows<Stucki>(span, s, d, work, rowbytes, keyed, key, swap);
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
    if (3 * rowbytes > worksize) return 3 * rowbytes > INT_MAX ? INT_MAX : static_cast<int>(3 * rowbytes);
    unsigned char *mem = static_cast<unsigned char *>(work);
    std::memset(mem, 0, static_cast<size_t>(3 * rowbytes));
    if (w <= 0 || h <= 0) return 0;

    pal = nz_palette_or_shared(pal);
    const Span span{dst, dx, dy, src, sx, sy, w, h, (flags & IBLIT_HFLIP) != 0, (flags & IBLIT_VFLIP) != 0};
    const bool keyed = (flags & IBLIT_MASK) != 0, swap = (flags & ICONV_SWAPRB) != 0;
    with_exact_source(src->bpp, pal, [&](auto s) {
        if (dst->bpp == 8) {
            NearestColour search(pal, 256);
            dither_with(span, s, DstNearest8{pal, &search}, dither, mem, static_cast<int>(rowbytes), keyed,
                        src->mask, swap);
            return;
        }
        with_exact_destination(dst->bpp, pal, [&](auto d) {
            dither_with(span, s, d, dither, mem, static_cast<int>(rowbytes), keyed, src->mask, swap);
        });
    });
    return 0;
}

// Error-diffusion conversion over three error rows in the caller's memory.
#include "convert.h"

#include "ibitmapm/assert_report.h"
#include "ibitmapm/ibitmapm.h"
#include "pixel_traits.h"

#include <climits>
#include <cstring>

namespace {

using namespace nz;

// One share of a kernel: columns to the right, rows down, weight.
struct Share {
    // The kernels reach at most two columns sideways and two rows down, which is what the spare
    // entries and the three error rows have to cover.
    int dx, dy, weight;
};

// The weights add up to the divisor that dither_with pairs with the kernel: 16 here, 32 for the
// next one, 42 for the last. Shares in the current row have a positive dx, so they reach only
// pixels not yet visited.
constexpr Share kFloydShares[] = {{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}};
constexpr Share kBurkesShares[] = {{1, 0, 8}, {2, 0, 4}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2}};
constexpr Share kStuckiShares[] = {{1, 0, 8}, {2, 0, 4}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2},
                                   {-2, 2, 1}, {-1, 2, 2}, {0, 2, 4}, {1, 2, 2}, {2, 2, 1}};

constexpr int kEntryBytes = 16;   // red, green, blue errors and an unused word
// A share with dx -2 at column 0 lands here instead of in front of the row.
constexpr int kLeftSpare = 2;     // entries left of column 0

// An error row: one entry per column, addressed from column 0.
struct ErrorRow {
    unsigned char *col0;
    std::int32_t get(int x, int ch) const
    {
        std::int32_t v;
        // memcpy lets the caller's buffer have any alignment.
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

inline std::int32_t clamp255(std::int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// The divisor is a template constant, so the divisions become multiplications.
template <int Divisor, int N, class S, class D>
void dither_rows(const Span &span, const S &s, const D &d, const Share (&shares)[N],
                 unsigned char *work, int rowbytes, bool keyed, std::uint32_t key, bool swap)
{
    ErrorRow rows[3];
    for (int k = 0; k < 3; ++k) rows[k].col0 = work + kLeftSpare * kEntryBytes + k * rowbytes;
    const Store<S::bytes> in;
    const Store<D::bytes> out;
    // A horizontal flip walks the source backwards while the destination and the error columns
    // still run left to right.
    const int sstep = span.hflip ? -S::bytes : S::bytes;
    const int first_col = span.hflip ? span.sx + span.w - 1 : span.sx;
    for (int y = 0; y < span.h; ++y) {
        const int row = span.vflip ? span.sy + span.h - 1 - y : span.sy + y;
        const unsigned char *sp = span.src->line[row] + static_cast<std::ptrdiff_t>(first_col) * S::bytes;
        unsigned char *dp = span.dst->line[span.dy + y] + static_cast<std::ptrdiff_t>(span.dx) * D::bytes;
        for (int x = 0; x < span.w; ++x, sp += sstep, dp += D::bytes) {
            const std::uint32_t raw = load_raw<S>(in, sp);
            const Rgb c = s.decode(raw);
            // Clamping keeps accumulated error from pushing a channel out of 0 to 255; the part
            // cut off is not passed on.
            const std::int32_t want[3] = {
                clamp255(static_cast<std::int32_t>(c.r) + rows[0].get(x, 0)),
                clamp255(static_cast<std::int32_t>(c.g) + rows[0].get(x, 1)),
                clamp255(static_cast<std::int32_t>(c.b) + rows[0].get(x, 2)),
            };
            std::int32_t got[3] = {0, 0, 0};
            if (!(keyed && raw == key)) {
                Rgb q{static_cast<std::uint32_t>(want[0]), static_cast<std::uint32_t>(want[1]),
                      static_cast<std::uint32_t>(want[2])};
                // The exchange is undone after quantising so that got and want share the source's
                // channel order, which the error rows use too. got is read from q after the call,
                // so the error is measured against what quantise leaves there.
                if (swap) q = ordered<true>(q);
                put_raw<D>(out, dp, d.quantise(q));
                if (swap) q = ordered<true>(q);
                got[0] = static_cast<std::int32_t>(q.r);
                got[1] = static_cast<std::int32_t>(q.g);
                got[2] = static_cast<std::int32_t>(q.b);
            }
            for (int ch = 0; ch < 3; ++ch) {
                const std::int32_t err = want[ch] - got[ch];
                if (err == 0) continue;
                // The division truncates toward zero and the remainder is dropped: err 10 under
                // the first kernel gives 4, 1, 3 and 0, so 2 is lost.
                for (const Share &sh : shares) rows[sh.dy].add(x + sh.dx, ch, err * sh.weight / Divisor);
            }
        }
        // The finished row becomes the farthest one ahead. It is cleared in full, spare entries
        // included, or its old errors would be added to a later row.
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
    if (dither == 0) dither_rows<16>(span, s, d, kFloydShares, work, rowbytes, keyed, key, swap);
    else if (dither == 1) dither_rows<32>(span, s, d, kBurkesShares, work, rowbytes, keyed, key, swap);
    else dither_rows<42>(span, s, d, kStuckiShares, work, rowbytes, keyed, key, swap);
}

} // namespace

// Returns 0, or the number of bytes needed when worksize is too small; in that case nothing is
// drawn and work is not touched. A source 10 pixels wide needs 3 * 16 * 16 = 768 bytes.
NZ_API int NZ_CDECL _iconvert_dither(IBITMAP *dst, int dx, int dy, const IBITMAP *src,
        int sx, int sy, int w, int h, const IRGB *pal, int flags,
        int dither, void *work, int worksize)
{
    NZ_REQUIRE(dst && src, "dst && src", NZ_AREA_IBMCOLS, 0);
    if (flags & IBLIT_CLIP) {
        int right = sx + w, bottom = sy + h;
        if (ibitmap_clip(dst->w, dst->h, src->w, src->h, &dx, &dy, &sx, &sy, &right, &bottom)) return 0;
        w = right - sx;
        h = bottom - sy;
    }
    // Equal depths without a channel exchange need no quantising, so they are blitted and work is
    // not used.
    if (src->bpp == dst->bpp && !(flags & ICONV_SWAPRB)) {
        // An empty rectangle would leave the blit nothing to copy.
        if (w > 0 && h > 0) ibitmap_blit(dst, dx, dy, src, sx, sy, w, h, src->mask, flags & 0x0E);
        return 0;
    }
    // Sized from the whole source width, not from w. Of the six extra entries two lie left of
    // column 0 and the rest on the right.
    const long long rowbytes = (static_cast<long long>(src->w) + 6) * kEntryBytes;
    if (3 * rowbytes > worksize) return 3 * rowbytes > INT_MAX ? INT_MAX : static_cast<int>(3 * rowbytes);
    unsigned char *mem = static_cast<unsigned char *>(work);
    std::memset(mem, 0, static_cast<size_t>(3 * rowbytes));
    if (w <= 0 || h <= 0) return 0;

    pal = nz_palette_or_shared(pal);
    const Span span{dst, dx, dy, src, sx, sy, w, h, (flags & IBLIT_HFLIP) != 0, (flags & IBLIT_VFLIP) != 0};
    const bool keyed = (flags & IBLIT_MASK) != 0, swap = (flags & ICONV_SWAPRB) != 0;
    // The nested calls turn both run-time depths into trait types before the loops start.
    with_exact_source(src->bpp, pal, [&](auto s) {
        with_exact_destination(dst->bpp, pal, [&](auto d) {
            dither_with(span, s, d, dither, mem, static_cast<int>(rowbytes), keyed, src->mask, swap);
        });
    });
    return 0;
}

// ibitmap_stretch: nearest neighbour by pixel centres at every depth, bilinear
// filtering of every byte at 24 and 32 bits. The destination is drawn in
// strips of columns whose source positions are worked out once per strip.
#include "blend.h"

#include "blit_overlap.h"
#include "convert_simd.h"
#include "pixel_traits.h"
#include "stretch.h"
#include "core/core.h"
#include "common/assert_report.h"

#include <cstddef>
#include <cstring>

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

constexpr int kStrip = 1024;

template <int N, bool Keyed>
void nearest(const Job &j, std::uint32_t key)
{
    const Store<N> st;
    std::ptrdiff_t off[kStrip];
    for (std::int64_t i = j.i0; i < j.i1; i += kStrip) {
        const int n = static_cast<int>(j.i1 - i < kStrip ? j.i1 - i : kStrip);
        for (int k = 0; k < n; ++k)
            off[k] = static_cast<std::ptrdiff_t>(j.column(nearest_index(i + k, j.sw, j.dw)) * N);
        std::int64_t prev = -1;
        const unsigned char *prev_out = nullptr;
        for (std::int64_t r = j.j0; r < j.j1; ++r) {
            const std::int64_t v = nearest_index(r, j.sh, j.dh);
            unsigned char *d = j.dst->line[j.dy + r] + (j.dx + i) * N;
            // Enlarged rows repeat: copy the row just drawn (a key leaves what was there).
            if (!Keyed && v == prev) {
                std::memcpy(d, prev_out, static_cast<size_t>(n) * N);
                continue;
            }
            const unsigned char *s = j.row(v);
            for (int k = 0; k < n; ++k) {
                const unsigned char *p = s + off[k];
                if (!Keyed || st.load(p) != key) std::memcpy(d + k * N, p, N);
            }
            prev = v;
            prev_out = d;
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
    for (std::int64_t r = j.j0; r < j.j1; ++r) {
        const std::int64_t v = nearest_index(r, j.sh, j.dh);
        unsigned char *d = j.dst->line[j.dy + r] + (j.dx + j.i0) * N;
        if (v == prev) {
            std::memcpy(d, prev_out, static_cast<size_t>(n) * N);
            continue;
        }
        const unsigned char *p = j.row(v) + j.column(j.i0 / factor) * N;
        int phase = static_cast<int>(j.i0 % factor), k = 0;
        for (; k < n && phase; ++k, phase = (phase + 1) % factor) std::memcpy(d + k * N, p, N);
        if (k) p += step;
        for (; k + factor <= n; k += factor, p += step)
            for (int c = 0; c < factor; ++c) std::memcpy(d + (k + c) * N, p, N);
        for (; k < n; ++k) std::memcpy(d + k * N, p, N);
        prev = v;
        prev_out = d;
    }
}

// Bilinear: for each row, the two source rows filtered vertically into 16-bit
// values (at most 255 * 128), then each destination pixel from two of those;
// the sum of the four weights is 2^14 and the result is rounded half up.
template <int N>
void bilinear(const Job &j)
{
    constexpr int kSpan = 2048;   // source columns a strip may touch
    std::int32_t first[kStrip], second[kStrip];
    std::uint16_t weight[kStrip];
    std::uint16_t vbuf[(kSpan + 1) * N];
    BilinearRow row = bilinear_row_scalar<N>;
    if (N == 4 && row_tier() >= RowTier::sse2)
        if (BilinearRow r = bilinear_row_sse2()) row = r;
    for (std::int64_t i = j.i0; i < j.i1;) {
        const std::int64_t umin = bilinear_tap(i, j.sw, j.dw).first;
        std::int64_t umax = umin;
        int n = 0;
        for (; n < kStrip && i + n < j.i1; ++n) {
            const Tap t = bilinear_tap(i + n, j.sw, j.dw);
            if (t.second - umin >= kSpan) break;
            first[n] = static_cast<std::int32_t>((t.first - umin) * N);
            second[n] = static_cast<std::int32_t>((t.second - umin) * N);
            weight[n] = static_cast<std::uint16_t>(t.weight);
            umax = t.second;
        }
        const BilinearColumns cols{first, second, weight};
        const int span = static_cast<int>(umax - umin + 1);
        for (std::int64_t r = j.j0; r < j.j1; ++r) {
            const Tap t = bilinear_tap(r, j.sh, j.dh);
            const unsigned w1 = t.weight, w0 = 128 - w1;
            const unsigned char *top = j.row(t.first), *bottom = j.row(t.second);
            if (!j.hflip) {
                const unsigned char *a = top + j.column(umin) * N, *b = bottom + j.column(umin) * N;
                for (int k = 0; k < span * N; ++k) vbuf[k] = static_cast<std::uint16_t>(a[k] * w0 + b[k] * w1);
            } else {
                for (int u = 0; u < span; ++u) {
                    const std::int64_t col = j.column(umin + u) * N;
                    for (int e = 0; e < N; ++e)
                        vbuf[u * N + e] = static_cast<std::uint16_t>(top[col + e] * w0 + bottom[col + e] * w1);
                }
            }
            row(vbuf, cols, j.dst->line[j.dy + r] + (j.dx + i) * N, n);
        }
        i += n;
    }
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
    if (src->bpp != dst->bpp) return -1;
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

    ibyteorder_init();   // the 24-bit key compares a value in host byte order
    const std::uint32_t key = nz_blit_key(pb, mask, nz_host_little_endian());
    switch (pb) {
    case 1: run<1>(j, keyed, key, smooth); break;
    case 2: run<2>(j, keyed, key, smooth); break;
    case 3: run<3>(j, keyed, key, smooth); break;
    default: run<4>(j, keyed, key, smooth); break;
    }
    return 0;
}

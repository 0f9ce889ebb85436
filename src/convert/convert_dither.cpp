// Error-diffusion conversion: the checks, the work memory and the choice of rows.
#include "dither_rows.h"

#include "common/assert_report.h"
#include "common/cpu_features.h"
#include "core/core.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace {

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
    const DitherParams p{(flags & IBLIT_MASK) != 0, (flags & ICONV_SWAPRB) != 0, src->mask};
    const unsigned threads = dither_threads(span, threads_cap);
    if (dst->bpp == 8) {
        if (nz_cpu_has(kCpuSse2)) dither_to_8_sse2(span, pal, p, dither, mem, static_cast<int>(rowbytes), threads);
        else dither_to_8<false>(span, pal, p, dither, mem, static_cast<int>(rowbytes), threads);
        return 0;
    }
    with_exact_source(src->bpp, pal, [&](auto s) {
        with_exact_destination(dst->bpp, pal, [&](auto d) {
            dither_with<false>(span, s, [&d](const auto &f) { f(d); }, dither, mem, static_cast<int>(rowbytes), p,
                               threads);
        });
    });
    return 0;
}

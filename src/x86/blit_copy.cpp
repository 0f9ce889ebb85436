// The plain-copy routines of slot 0.
#include "x86.h"

#include "core/core.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if NZ_X86
#  include <mmintrin.h>
#  include <xmmintrin.h>
#  include <immintrin.h>
#endif

namespace {

inline int row_length(int w, int pixelbytes, int linebytes) { return pixelbytes == 1 ? w : linebytes; }

#if NZ_X86
// Blits whose destination is at least this large stream past the cache: below it
// the rows are still in the last-level cache on the next frame and a cached copy wins.
constexpr std::int64_t kStreamBytes = std::int64_t{32} << 20;

// Short rows (sprites) inline, 16 bytes per step: a call to memcpy per row costs
// more than the copy. The last step may overlap the one before; without shared
// bytes between the rows that rewrites equal values.
constexpr int kShortRow = 256;

__attribute__((target("sse"))) inline void short_row(unsigned char *d, const unsigned char *s, int n)
{
    int i = 0;
    for (; i + 16 < n; i += 16)
        _mm_storeu_ps(reinterpret_cast<float *>(d + i), _mm_loadu_ps(reinterpret_cast<const float *>(s + i)));
    _mm_storeu_ps(reinterpret_cast<float *>(d + n - 16), _mm_loadu_ps(reinterpret_cast<const float *>(s + n - 16)));
}

// The same with 32-byte registers (AVX, which every AVX2 processor has).
__attribute__((target("avx"))) void short_rows_avx(unsigned char *dst, int dpitch,
        const unsigned char *src, int h, int spitch, int n)
{
    for (int y = 0; y < h; ++y, dst += dpitch, src += spitch) {
        if (nz_rows_overlap(dst, src, n)) { iblit_generic(dst, 0, src, n, 1, 0, 1, n); continue; }
        int i = 0;
        for (; i + 32 < n; i += 32)
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + i),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + n - 32),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + n - 32)));
    }
}

// 64 bytes per step with non-temporal stores; the destination is aligned first
// (the source is read unaligned). Moves through XMM registers keep every bit.
__attribute__((target("sse"))) void stream_row(unsigned char *d, const unsigned char *s, int n)
{
    int head = static_cast<int>((16 - (reinterpret_cast<std::uintptr_t>(d) & 15)) & 15);
    if (head > n) head = n;
    std::memcpy(d, s, static_cast<std::size_t>(head));
    int i = head;
    for (; i + 64 <= n; i += 64) {
        const __m128 a = _mm_loadu_ps(reinterpret_cast<const float *>(s + i));
        const __m128 b = _mm_loadu_ps(reinterpret_cast<const float *>(s + i + 16));
        const __m128 c = _mm_loadu_ps(reinterpret_cast<const float *>(s + i + 32));
        const __m128 e = _mm_loadu_ps(reinterpret_cast<const float *>(s + i + 48));
        _mm_stream_ps(reinterpret_cast<float *>(d + i), a);
        _mm_stream_ps(reinterpret_cast<float *>(d + i + 16), b);
        _mm_stream_ps(reinterpret_cast<float *>(d + i + 32), c);
        _mm_stream_ps(reinterpret_cast<float *>(d + i + 48), e);
    }
    std::memcpy(d + i, s + i, static_cast<std::size_t>(n - i));
}
#endif

} // namespace

// String moves start too slowly for sprite rows on today's processors (several
// times the built-in's time on 64-byte rows) and only tie on long ones: the
// built-in's copy moves the same bytes in the same order.
NZ_API int NZ_CDECL iblit_386(unsigned char *dst, int dpitch, const unsigned char *src,
        int w, int h, int spitch, int pixelbytes, int linebytes)
{
    return iblit_generic(dst, dpitch, src, w, h, spitch, pixelbytes, linebytes);
}

#if NZ_X86
// Rows that stay in cache are moved by the built-in's copy, which beats eight
// MMX registers on every processor since; the MMX state is cleared as promised.
NZ_API __attribute__((target("mmx"))) int NZ_CDECL iblit_mmx(unsigned char *dst, int dpitch,
        const unsigned char *src, int w, int h, int spitch, int pixelbytes, int linebytes)
{
    iblit_generic(dst, dpitch, src, w, h, spitch, pixelbytes, linebytes);
    _mm_empty();
    return 0;
}

NZ_API __attribute__((target("mmx,sse"))) int NZ_CDECL iblit_sse(unsigned char *dst, int dpitch,
        const unsigned char *src, int w, int h, int spitch, int pixelbytes, int linebytes)
{
    const int n = row_length(w, pixelbytes, linebytes);
    if (n > 0 && std::int64_t{n} * h >= kStreamBytes) {
        for (int y = 0; y < h; ++y, dst += dpitch, src += spitch) {
            if (nz_rows_overlap(dst, src, n)) iblit_generic(dst, 0, src, n, 1, 0, 1, n);
            else stream_row(dst, src, n);
        }
        _mm_sfence();   // the streamed rows are visible before the caller reads them
    } else if (n >= 32 && n <= kShortRow && nz_cpu_has(kCpuAvx2)) {
        short_rows_avx(dst, dpitch, src, h, spitch, n);
    } else if (n >= 16 && n <= kShortRow) {
        for (int y = 0; y < h; ++y, dst += dpitch, src += spitch) {
            if (nz_rows_overlap(dst, src, n)) iblit_generic(dst, 0, src, n, 1, 0, 1, n);
            else short_row(dst, src, n);
        }
    } else {
        iblit_generic(dst, dpitch, src, w, h, spitch, pixelbytes, linebytes);
    }
    _mm_empty();
    return 0;
}
#else
NZ_API int NZ_CDECL iblit_mmx(unsigned char *dst, int dpitch, const unsigned char *src,
        int w, int h, int spitch, int pixelbytes, int linebytes)
{
    return iblit_generic(dst, dpitch, src, w, h, spitch, pixelbytes, linebytes);
}

NZ_API int NZ_CDECL iblit_sse(unsigned char *dst, int dpitch, const unsigned char *src,
        int w, int h, int spitch, int pixelbytes, int linebytes)
{
    return iblit_generic(dst, dpitch, src, w, h, spitch, pixelbytes, linebytes);
}
#endif

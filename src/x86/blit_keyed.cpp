// The colour-keyed routines of slot 1: one compare-and-merge per block of
// pixels instead of a compare and branch per pixel.
#include "x86.h"

#include "blit_rows.h"
#include "ibitmapm/ibitmapm.h"

#include <cstdint>
#include <cstring>

#if NZ_X86
#  include <emmintrin.h>
#  include <immintrin.h>
#  include <mmintrin.h>
#  include <xmmintrin.h>
#endif

namespace {

// The common declines: pixel sizes the routine has no loop for, negative rows.
inline bool declines(int pixelbytes, int w, int linebytes, bool with24)
{
    if (pixelbytes < 1 || pixelbytes > 4 || (pixelbytes == 3 && !with24)) return true;
    const int rowbytes = pixelbytes == 1 ? linebytes : pixelbytes * w;
    return rowbytes < 0;
}

// One row through the built-in keyed copy (24-bit rows, rows sharing bytes).
inline void generic_row(unsigned char *d, const unsigned char *s, int w, int pixelbytes, unsigned mask)
{
    iblit_mask_generic(d, 0, s, w, 1, 0, pixelbytes, w * pixelbytes, mask);
}

#if NZ_X86

// ---- MMX: 16-byte blocks as two 8-byte registers -------------------------

template <int PB>
__attribute__((target("mmx"), always_inline)) inline __m64 equal64(__m64 a, __m64 b)
{
    if (PB == 1) return _mm_cmpeq_pi8(a, b);
    if (PB == 2) return _mm_cmpeq_pi16(a, b);
    return _mm_cmpeq_pi32(a, b);
}

__attribute__((target("mmx"), always_inline)) inline __m64 load64(const unsigned char *p)
{
    __m64 v;
    std::memcpy(&v, p, 8);
    return v;
}

__attribute__((target("mmx"), always_inline)) inline __m64 key64(int pixelbytes, unsigned mask)
{
    if (pixelbytes == 1) return _mm_set1_pi8(static_cast<char>(mask));
    if (pixelbytes == 2) return _mm_set1_pi16(static_cast<short>(mask));
    return _mm_set1_pi32(static_cast<int>(mask));
}

// (equal AND destination) OR (NOT equal AND source), for 8 bytes.
__attribute__((target("mmx"), always_inline)) inline void merge64(unsigned char *d, __m64 s, __m64 eq)
{
    const __m64 r = _mm_or_si64(_mm_and_si64(eq, load64(d)), _mm_andnot_si64(eq, s));
    std::memcpy(d, &r, 8);
}

// Rows of the read-merge-write routines; `Prefetch` adds the hints of the SSE
// era (their code is only emitted inside an SSE caller).
template <int PB, bool Prefetch>
__attribute__((target("mmx"), always_inline)) inline void merge_rows_mmx(unsigned char *dst,
        int dpitch, const unsigned char *src, int w, int h, int spitch, unsigned mask)
{
    constexpr int kPixels = 16 / PB;
    const __m64 key = key64(PB, mask);
    const std::uint32_t scalar_key = x86_pixel_key<PB>(mask);
    const int blocks = w / kPixels;
    for (int y = 0; y < h; ++y, dst += dpitch, src += spitch) {
        if (x86_rows_overlap(dst, src, w * PB)) { generic_row(dst, src, w, PB, mask); continue; }
        unsigned char *d = dst;
        const unsigned char *s = src;
        for (int b = 0; b < blocks; ++b, d += 16, s += 16) {
            if (Prefetch) {
                __builtin_prefetch(s + (PB == 1 ? 256 : 128), 0, 0);
                __builtin_prefetch(d + (PB == 1 ? 272 : 144), 0, 0);
            }
            const __m64 s0 = load64(s), s1 = load64(s + 8);
            merge64(d, s0, equal64<PB>(s0, key));
            merge64(d + 8, s1, equal64<PB>(s1, key));
        }
        x86_keyed_tail<PB>(d, s, w - blocks * kPixels, scalar_key);
    }
}

template <bool Prefetch>
__attribute__((target("mmx"), always_inline)) inline void merge_blit_mmx(unsigned char *dst,
        int dpitch, const unsigned char *src, int w, int h, int spitch, int pixelbytes, unsigned mask)
{
    switch (pixelbytes) {
    case 1: merge_rows_mmx<1, Prefetch>(dst, dpitch, src, w, h, spitch, mask); break;
    case 2: merge_rows_mmx<2, Prefetch>(dst, dpitch, src, w, h, spitch, mask); break;
    case 4: merge_rows_mmx<4, Prefetch>(dst, dpitch, src, w, h, spitch, mask); break;
    default:
        for (int y = 0; y < h; ++y, dst += dpitch, src += spitch) generic_row(dst, src, w, 3, mask);
        break;
    }
}

// Rows of the byte-masked streaming routine: key pixels are never written and
// the destination is never read.
template <int PB>
__attribute__((target("mmx,sse"))) void stream_rows_mmx(unsigned char *dst, int dpitch,
        const unsigned char *src, int w, int h, int spitch, unsigned mask)
{
    constexpr int kPixels = 16 / PB;
    const __m64 key = key64(PB, mask);
    const __m64 ones = _mm_cmpeq_pi8(key, key);
    const std::uint32_t scalar_key = x86_pixel_key<PB>(mask);
    const int blocks = w / kPixels;
    for (int y = 0; y < h; ++y, dst += dpitch, src += spitch) {
        if (x86_rows_overlap(dst, src, w * PB)) { generic_row(dst, src, w, PB, mask); continue; }
        unsigned char *d = dst;
        const unsigned char *s = src;
        for (int b = 0; b < blocks; ++b, d += 16, s += 16) {
            _mm_prefetch(reinterpret_cast<const char *>(s + 190), _MM_HINT_NTA);
            _mm_prefetch(reinterpret_cast<const char *>(s + 128), _MM_HINT_NTA);
            _mm_prefetch(reinterpret_cast<const char *>(s + 80), _MM_HINT_NTA);
            const __m64 s0 = load64(s), s1 = load64(s + 8);
            _mm_maskmove_si64(s0, _mm_xor_si64(equal64<PB>(s0, key), ones), reinterpret_cast<char *>(d));
            _mm_maskmove_si64(s1, _mm_xor_si64(equal64<PB>(s1, key), ones), reinterpret_cast<char *>(d + 8));
        }
        x86_keyed_tail<PB>(d, s, w - blocks * kPixels, scalar_key);
        _mm_prefetch(reinterpret_cast<const char *>(src + spitch), _MM_HINT_NTA);
    }
}

// ---- SSE2: 32-byte blocks as two 16-byte registers -----------------------

template <int PB>
__attribute__((target("sse2"), always_inline)) inline __m128i equal128(__m128i a, __m128i b)
{
    if (PB == 1) return _mm_cmpeq_epi8(a, b);
    if (PB == 2) return _mm_cmpeq_epi16(a, b);
    return _mm_cmpeq_epi32(a, b);
}

template <int PB>
__attribute__((target("sse2"))) void merge_rows_xmm(unsigned char *dst, int dpitch,
        const unsigned char *src, int w, int h, int spitch, unsigned mask)
{
    constexpr int kPixels = 32 / PB;
    const __m128i key = PB == 1 ? _mm_set1_epi8(static_cast<char>(mask))
                      : PB == 2 ? _mm_set1_epi16(static_cast<short>(mask))
                                : _mm_set1_epi32(static_cast<int>(mask));
    const std::uint32_t scalar_key = x86_pixel_key<PB>(mask);
    const int blocks = w / kPixels;
    for (int y = 0; y < h; ++y, dst += dpitch, src += spitch) {
        if (x86_rows_overlap(dst, src, w * PB)) { generic_row(dst, src, w, PB, mask); continue; }
        unsigned char *d = dst;
        const unsigned char *s = src;
        for (int b = 0; b < blocks; ++b, d += 32, s += 32) {
            const __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
            const __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 16));
            const __m128i e0 = equal128<PB>(s0, key), e1 = equal128<PB>(s1, key);
            const __m128i d0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d));
            const __m128i d1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + 16));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d),
                             _mm_or_si128(_mm_and_si128(e0, d0), _mm_andnot_si128(e0, s0)));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 16),
                             _mm_or_si128(_mm_and_si128(e1, d1), _mm_andnot_si128(e1, s1)));
        }
        x86_keyed_tail<PB>(d, s, w - blocks * kPixels, scalar_key);
    }
}

// The same blocks of 32 bytes in one AVX2 register: half the instructions
// per byte, which is where cache-resident sprites spend their time.
template <int PB>
__attribute__((target("avx2"))) void merge_rows_avx2(unsigned char *dst, int dpitch,
        const unsigned char *src, int w, int h, int spitch, unsigned mask)
{
    constexpr int kPixels = 32 / PB;
    const __m256i key = PB == 1 ? _mm256_set1_epi8(static_cast<char>(mask))
                      : PB == 2 ? _mm256_set1_epi16(static_cast<short>(mask))
                                : _mm256_set1_epi32(static_cast<int>(mask));
    const std::uint32_t scalar_key = x86_pixel_key<PB>(mask);
    const int blocks = w / kPixels;
    for (int y = 0; y < h; ++y, dst += dpitch, src += spitch) {
        if (x86_rows_overlap(dst, src, w * PB)) { generic_row(dst, src, w, PB, mask); continue; }
        unsigned char *d = dst;
        const unsigned char *s = src;
        for (int b = 0; b < blocks; ++b, d += 32, s += 32) {
            const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s));
            const __m256i eq = PB == 1 ? _mm256_cmpeq_epi8(sv, key)
                             : PB == 2 ? _mm256_cmpeq_epi16(sv, key) : _mm256_cmpeq_epi32(sv, key);
            const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(d));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(d), _mm256_blendv_epi8(sv, dv, eq));
        }
        x86_keyed_tail<PB>(d, s, w - blocks * kPixels, scalar_key);
    }
}

template <int PB>
void merge_rows_wide(unsigned char *dst, int dpitch, const unsigned char *src, int w, int h,
                     int spitch, unsigned mask)
{
    if (x86_has_avx2()) merge_rows_avx2<PB>(dst, dpitch, src, w, h, spitch, mask);
    else merge_rows_xmm<PB>(dst, dpitch, src, w, h, spitch, mask);
}

#endif // NZ_X86

} // namespace

#if NZ_X86

NZ_API __attribute__((target("mmx"))) int NZ_CDECL iblit_mask_mmx(unsigned char *dst, int dpitch,
        const unsigned char *src, int w, int h, int spitch, int pixelbytes, int linebytes, unsigned int mask)
{
    if (declines(pixelbytes, w, linebytes, true)) return -1;
    merge_blit_mmx<false>(dst, dpitch, src, w, h, spitch, pixelbytes, mask);
    _mm_empty();
    return 0;
}

NZ_API __attribute__((target("mmx,sse"))) int NZ_CDECL iblit_mask_mix(unsigned char *dst, int dpitch,
        const unsigned char *src, int w, int h, int spitch, int pixelbytes, int linebytes, unsigned int mask)
{
    if (declines(pixelbytes, w, linebytes, true)) return -1;
    merge_blit_mmx<true>(dst, dpitch, src, w, h, spitch, pixelbytes, mask);
    _mm_empty();
    return 0;
}

NZ_API __attribute__((target("mmx,sse"))) int NZ_CDECL iblit_mask_sse(unsigned char *dst, int dpitch,
        const unsigned char *src, int w, int h, int spitch, int pixelbytes, int linebytes, unsigned int mask)
{
    if (declines(pixelbytes, w, linebytes, true)) return -1;
    switch (pixelbytes) {
    case 1: stream_rows_mmx<1>(dst, dpitch, src, w, h, spitch, mask); break;
    case 2: stream_rows_mmx<2>(dst, dpitch, src, w, h, spitch, mask); break;
    case 4: stream_rows_mmx<4>(dst, dpitch, src, w, h, spitch, mask); break;
    default:
        for (int y = 0; y < h; ++y, dst += dpitch, src += spitch) generic_row(dst, src, w, 3, mask);
        break;
    }
    _mm_sfence();
    _mm_empty();
    return 0;
}

NZ_API __attribute__((target("mmx,sse2"))) int NZ_CDECL iblit_mask_xmm(unsigned char *dst, int dpitch,
        const unsigned char *src, int w, int h, int spitch, int pixelbytes, int linebytes, unsigned int mask)
{
    if (declines(pixelbytes, w, linebytes, false)) return -1;
    switch (pixelbytes) {
    case 1: merge_rows_wide<1>(dst, dpitch, src, w, h, spitch, mask); break;
    case 2: merge_rows_wide<2>(dst, dpitch, src, w, h, spitch, mask); break;
    default: merge_rows_wide<4>(dst, dpitch, src, w, h, spitch, mask); break;
    }
    _mm_sfence();
    _mm_empty();
    return 0;
}

#else

// Without the x86 instruction sets: the built-in keyed copy, with the same declines.
namespace {
int portable_keyed(unsigned char *dst, int dpitch, const unsigned char *src, int w, int h,
                   int spitch, int pixelbytes, int linebytes, unsigned mask, bool with24)
{
    if (declines(pixelbytes, w, linebytes, with24)) return -1;
    return iblit_mask_generic(dst, dpitch, src, w, h, spitch, pixelbytes, linebytes, mask);
}
} // namespace

NZ_API int NZ_CDECL iblit_mask_mmx(unsigned char *dst, int dpitch, const unsigned char *src,
        int w, int h, int spitch, int pixelbytes, int linebytes, unsigned int mask)
{
    return portable_keyed(dst, dpitch, src, w, h, spitch, pixelbytes, linebytes, mask, true);
}

NZ_API int NZ_CDECL iblit_mask_sse(unsigned char *dst, int dpitch, const unsigned char *src,
        int w, int h, int spitch, int pixelbytes, int linebytes, unsigned int mask)
{
    return portable_keyed(dst, dpitch, src, w, h, spitch, pixelbytes, linebytes, mask, true);
}

NZ_API int NZ_CDECL iblit_mask_mix(unsigned char *dst, int dpitch, const unsigned char *src,
        int w, int h, int spitch, int pixelbytes, int linebytes, unsigned int mask)
{
    return portable_keyed(dst, dpitch, src, w, h, spitch, pixelbytes, linebytes, mask, true);
}

NZ_API int NZ_CDECL iblit_mask_xmm(unsigned char *dst, int dpitch, const unsigned char *src,
        int w, int h, int spitch, int pixelbytes, int linebytes, unsigned int mask)
{
    return portable_keyed(dst, dpitch, src, w, h, spitch, pixelbytes, linebytes, mask, false);
}

#endif

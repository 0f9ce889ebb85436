// SSE2 unfiltering of 3- and 4-byte pixels, where the scalar rule's chain
// through the left neighbour costs most. One pixel per step; loads and stores
// never pass the row's end.
#include "png.h"

#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>

#define NZ_SSE2 __attribute__((target("sse2")))

namespace {

// Three-byte pixels are put together in a register: a partial copy through
// memory would stall the load behind the stores.
NZ_SSE2 inline __m128i load_pixel(const unsigned char *p, int bpp)
{
    if (bpp == 4) {
        int v;
        std::memcpy(&v, p, 4);
        return _mm_cvtsi32_si128(v);
    }
    unsigned short lo;
    std::memcpy(&lo, p, 2);
    return _mm_cvtsi32_si128(lo | p[2] << 16);
}

NZ_SSE2 inline void store_pixel(unsigned char *p, __m128i v, int bpp)
{
    const int w = _mm_cvtsi128_si32(v);
    if (bpp == 4) {
        std::memcpy(p, &w, 4);
        return;
    }
    const unsigned short lo = static_cast<unsigned short>(w);
    std::memcpy(p, &lo, 2);
    p[2] = static_cast<unsigned char>(w >> 16);
}

template <int Bpp>
NZ_SSE2 void unfilter_sub(unsigned char *row, std::size_t n)
{
    __m128i a = _mm_setzero_si128();
    for (std::size_t i = 0; i + Bpp <= n; i += Bpp) {
        a = _mm_add_epi8(a, load_pixel(row + i, Bpp));
        store_pixel(row + i, a, Bpp);
    }
}

template <int Bpp>
NZ_SSE2 void unfilter_average(unsigned char *row, const unsigned char *prev, std::size_t n)
{
    const __m128i one = _mm_set1_epi8(1);
    __m128i a = _mm_setzero_si128();
    for (std::size_t i = 0; i + Bpp <= n; i += Bpp) {
        const __m128i b = load_pixel(prev + i, Bpp);
        // (a + b) >> 1 from the rounding-up average
        const __m128i avg = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
        a = _mm_add_epi8(load_pixel(row + i, Bpp), avg);
        store_pixel(row + i, a, Bpp);
    }
}

NZ_SSE2 inline __m128i abs16(__m128i x) { return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x)); }

NZ_SSE2 inline __m128i select(__m128i mask, __m128i yes, __m128i no)
{
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

template <int Bpp>
NZ_SSE2 void unfilter_paeth(unsigned char *row, const unsigned char *prev, std::size_t n)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i a = zero, c = zero;   // 16-bit lanes
    for (std::size_t i = 0; i + Bpp <= n; i += Bpp) {
        const __m128i b = _mm_unpacklo_epi8(load_pixel(prev + i, Bpp), zero);
        const __m128i x = load_pixel(row + i, Bpp);
        const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
        const __m128i pa = abs16(bc), pb = abs16(ac), pc = abs16(_mm_add_epi16(bc, ac));
        // a when pa <= pb and pa <= pc; else b when pb <= pc; else c
        const __m128i not_a = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
        const __m128i bc_pick = select(_mm_cmpgt_epi16(pb, pc), c, b);
        const __m128i pred = select(not_a, bc_pick, a);
        const __m128i out = _mm_add_epi8(x, _mm_packus_epi16(pred, zero));
        store_pixel(row + i, out, Bpp);
        a = _mm_unpacklo_epi8(out, zero);
        c = b;
    }
}

} // namespace

bool png_unfilter_row_sse2(int type, unsigned char *row, const unsigned char *prev, std::size_t n, int bpp)
{
    if ((bpp != 3 && bpp != 4) || n % static_cast<std::size_t>(bpp) != 0) return false;
    switch (type) {
    case kPngSub:
        if (bpp == 3) unfilter_sub<3>(row, n);
        else unfilter_sub<4>(row, n);
        return true;
    case kPngAverage:
        if (bpp == 3) unfilter_average<3>(row, prev, n);
        else unfilter_average<4>(row, prev, n);
        return true;
    case kPngPaeth:
        if (bpp == 3) unfilter_paeth<3>(row, prev, n);
        else unfilter_paeth<4>(row, prev, n);
        return true;
    default:
        return false;   // None needs nothing; Up vectorises in the scalar rule
    }
}

#else

bool png_unfilter_row_sse2(int, unsigned char *, const unsigned char *, std::size_t, int) { return false; }

#endif

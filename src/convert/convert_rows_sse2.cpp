// SSE2 rows: 8 pixels per block (the palette row: 4).
#include "convert_rows.h"

#if NZ_X86

#include "convert_rows_sse2.h"

#include <cstring>

namespace nz {

namespace {

template <bool From565>
__attribute__((target("sse2"))) inline void table_to_8888(const unsigned char *s, unsigned char *d, int w)
{
    for (int x = 0; x + 8 <= w; x += 8, s += 16, d += 32) {
        __m128i lo, hi;
        table_rgb_x8<From565>(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s)), lo, hi);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 16), hi);
    }
}

// Eight 16-bit pixels to eight 0x00RRGGBB values by shift decoding: green
// and blue shifted into place in one 16-bit lane, red in another.
template <bool From565>
__attribute__((target("sse2"))) inline void shift_rgb_x8(__m128i p, __m128i &lo, __m128i &hi)
{
    const __m128i m = _mm_set1_epi16(0xF8);
    const __m128i b = _mm_and_si128(_mm_slli_epi16(p, 3), m);
    const __m128i g = From565 ? _mm_and_si128(_mm_slli_epi16(p, 5), _mm_set1_epi16(static_cast<short>(0xFC00)))
                              : _mm_and_si128(_mm_slli_epi16(p, 6), _mm_set1_epi16(static_cast<short>(0xF800)));
    const __m128i r = _mm_and_si128(_mm_srli_epi16(p, From565 ? 8 : 7), m);
    const __m128i gb = _mm_or_si128(g, b);
    lo = _mm_unpacklo_epi16(gb, r);
    hi = _mm_unpackhi_epi16(gb, r);
}

template <bool From565>
__attribute__((target("sse2"))) inline void shift_16_to_8888(const unsigned char *s, unsigned char *d, int w)
{
    for (int x = 0; x + 8 <= w; x += 8, s += 16, d += 32) {
        __m128i lo, hi;
        shift_rgb_x8<From565>(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s)), lo, hi);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 16), hi);
    }
}

// Four 32-bit pixels into four 16-bit ones, sign-extended in 32-bit lanes
// for the signed pack. Eight times the result is, for 565,
// (r & 0xF8) << 11 | (g & 0xFC) << 6 | (b & 0xF8): red and blue come from one
// multiply-add of their 16-bit halves, green is added in place.
template <bool To565>
__attribute__((target("sse2"))) inline __m128i shift_to16_x4(__m128i p)
{
    const __m128i rb = _mm_and_si128(p, _mm_set1_epi32(0x00F800F8));
    const __m128i g = _mm_and_si128(p, _mm_set1_epi32(To565 ? 0xFC00 : 0xF800));
    const __m128i rb8 = _mm_madd_epi16(rb, _mm_set1_epi32(To565 ? 0x08000001 : 0x04000001));
    const __m128i v = _mm_srli_epi32(_mm_or_si128(rb8, _mm_srli_epi32(g, To565 ? 2 : 3)), 3);
    return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16);
}

template <bool To565>
__attribute__((target("sse2"))) inline void shift_8888_to_16(const unsigned char *s, unsigned char *d, int w)
{
    for (int x = 0; x + 8 <= w; x += 8, s += 32, d += 16) {
        const __m128i a = shift_to16_x4<To565>(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s)));
        const __m128i b = shift_to16_x4<To565>(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 16)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_packs_epi32(a, b));
    }
}

__attribute__((target("sse2"))) inline __m128i lookup_x4(const std::uint32_t *v, const unsigned char *s)
{
    std::uint32_t q;
    std::memcpy(&q, s, 4);
    const __m128i p0 = _mm_cvtsi32_si128(static_cast<int>(v[q & 255]));
    const __m128i p1 = _mm_cvtsi32_si128(static_cast<int>(v[(q >> 8) & 255]));
    const __m128i p2 = _mm_cvtsi32_si128(static_cast<int>(v[(q >> 16) & 255]));
    const __m128i p3 = _mm_cvtsi32_si128(static_cast<int>(v[q >> 24]));
    return _mm_unpacklo_epi64(_mm_unpacklo_epi32(p0, p1), _mm_unpacklo_epi32(p2, p3));
}

} // namespace

// Four palette lookups per 32-bit load of indices, gathered into one 16-byte
// store: the scalar loop is bound by its one store per pixel.
__attribute__((target("sse2"))) void row_8_to_8888_sse2(const unsigned char *s, unsigned char *d, int w, const IndexedLut &lut)
{
    // One index counting up to zero addresses both rows (the destination
    // scaled by 4): on i386 a pointer more spills the destination to memory.
    const std::uint32_t *v = lut.value;
    const std::ptrdiff_t n = w & ~3;
    s += n;
    d += 4 * n;
    for (std::ptrdiff_t x = -n; x < 0; x += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 4 * x), lookup_x4(v, s + x));
}

__attribute__((target("sse2"))) void row_565_to_8888_sse2(const unsigned char *s, unsigned char *d, int w)
{
    table_to_8888<true>(s, d, w);
}

__attribute__((target("sse2"))) void row_555_to_8888_sse2(const unsigned char *s, unsigned char *d, int w)
{
    table_to_8888<false>(s, d, w);
}

__attribute__((target("sse2"))) void row_565_to_8888_shift_sse2(const unsigned char *s, unsigned char *d, int w)
{
    shift_16_to_8888<true>(s, d, w);
}

__attribute__((target("sse2"))) void row_555_to_8888_shift_sse2(const unsigned char *s, unsigned char *d, int w)
{
    shift_16_to_8888<false>(s, d, w);
}

__attribute__((target("sse2"))) void row_8888_to_565_sse2(const unsigned char *s, unsigned char *d, int w)
{
    shift_8888_to_16<true>(s, d, w);
}

__attribute__((target("sse2"))) void row_8888_to_555_sse2(const unsigned char *s, unsigned char *d, int w)
{
    shift_8888_to_16<false>(s, d, w);
}

} // namespace nz

#endif

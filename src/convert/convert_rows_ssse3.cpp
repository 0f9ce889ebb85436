// SSSE3 rows: 16 pixels per block, 24-bit pixels by byte shuffles.
#include "convert_rows.h"

#if NZ_X86

#include "convert_rows_sse2.h"

namespace nz {

namespace {

// Sixteen 0x00RRGGBB values to 48 bytes of 24-bit pixels.
__attribute__((target("ssse3"))) inline void store_24_x16(unsigned char *d, __m128i p0, __m128i p1, __m128i p2, __m128i p3)
{
    // Each shuffle moves the three low bytes of its four pixels to the front and zeroes the last
    // four bytes, since an index of -1 yields zero. Those zeros let neighbouring pieces be joined
    // by OR below.
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m128i a = _mm_shuffle_epi8(p0, pack), b = _mm_shuffle_epi8(p1, pack);
    const __m128i c = _mm_shuffle_epi8(p2, pack), e = _mm_shuffle_epi8(p3, pack);
    // Four runs of 12 bytes fill three stores: 12 of a and 4 of b, 8 of b and 8 of c, 4 of c and
    // 12 of e. Exactly 48 bytes are written.
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_or_si128(a, _mm_slli_si128(b, 12)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 16), _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 32), _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(e, 4)));
}

template <bool From565>
__attribute__((target("ssse3"))) inline void table_to_888(const unsigned char *s, unsigned char *d, int w)
{
    // Only whole blocks are converted: with w = 37, 32 pixels are written and the last 5 are left
    // untouched.
    for (int x = 0; x + 16 <= w; x += 16, s += 32, d += 48) {
        __m128i p0, p1, p2, p3;
        table_rgb_x8<From565>(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s)), p0, p1);
        table_rgb_x8<From565>(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 16)), p2, p3);
        store_24_x16(d, p0, p1, p2, p3);
    }
}

} // namespace

__attribute__((target("ssse3"))) void row_565_to_888_ssse3(const unsigned char *s, unsigned char *d, int w)
{
    table_to_888<true>(s, d, w);
}

__attribute__((target("ssse3"))) void row_555_to_888_ssse3(const unsigned char *s, unsigned char *d, int w)
{
    table_to_888<false>(s, d, w);
}

// The fourth byte of each source pixel is dropped by the shuffle in store_24_x16, so it may hold
// any value.
__attribute__((target("ssse3"))) void row_8888_to_888_ssse3(const unsigned char *s, unsigned char *d, int w)
{
    for (int x = 0; x + 16 <= w; x += 16, s += 64, d += 48) {
        const __m128i *v = reinterpret_cast<const __m128i *>(s);
        store_24_x16(d, _mm_loadu_si128(v), _mm_loadu_si128(v + 1), _mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3));
    }
}

__attribute__((target("ssse3"))) void row_888_to_8888_ssse3(const unsigned char *s, unsigned char *d, int w)
{
    const __m128i widen = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    for (int x = 0; x + 16 <= w; x += 16, s += 48, d += 64) {
        const __m128i *v = reinterpret_cast<const __m128i *>(s);
        const __m128i a = _mm_loadu_si128(v), b = _mm_loadu_si128(v + 1), c = _mm_loadu_si128(v + 2);
        __m128i *o = reinterpret_cast<__m128i *>(d);
        // Four pixels take 12 source bytes, so the windows start at bytes 0, 12, 24 and 36. The
        // last is made by shifting c, because a 16-byte load at byte 36 would read 4 bytes past
        // the block.
        _mm_storeu_si128(o, _mm_shuffle_epi8(a, widen));
        _mm_storeu_si128(o + 1, _mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), widen));
        _mm_storeu_si128(o + 2, _mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), widen));
        _mm_storeu_si128(o + 3, _mm_shuffle_epi8(_mm_srli_si128(c, 4), widen));
    }
}

} // namespace nz

#endif

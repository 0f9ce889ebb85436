// SSE2 pieces shared by the SSE2 and SSSE3 rows.
#pragma once

#include <immintrin.h>

namespace nz {

// floor(x * 255 / 31) and floor(x * 255 / 63) in 16-bit lanes, x < 32 and x < 64.
__attribute__((target("sse2"))) inline __m128i expand5_x8(__m128i x)
{
    const __m128i seven_x = _mm_sub_epi16(_mm_slli_epi16(x, 3), x);
    return _mm_add_epi16(_mm_slli_epi16(x, 3), _mm_mulhi_epu16(seven_x, _mm_set1_epi16(2115)));
}
__attribute__((target("sse2"))) inline __m128i expand6_x8(__m128i x)
{
    return _mm_add_epi16(_mm_slli_epi16(x, 2), _mm_mulhi_epu16(x, _mm_set1_epi16(3121)));
}

// Eight 16-bit source pixels to eight 0x00RRGGBB values, by the table rule.
template <bool From565>
__attribute__((target("sse2"))) inline void table_rgb_x8(__m128i p, __m128i &lo, __m128i &hi)
{
    __m128i r, g, b;
    const __m128i m31 = _mm_set1_epi16(31);
    b = expand5_x8(_mm_and_si128(p, m31));
    if (From565) {
        r = expand5_x8(_mm_srli_epi16(p, 11));
        const __m128i g6 = _mm_and_si128(_mm_srli_epi16(p, 5), _mm_set1_epi16(63));
        g = _mm_or_si128(expand6_x8(_mm_and_si128(g6, _mm_set1_epi16(7))),
                         expand6_x8(_mm_and_si128(g6, _mm_set1_epi16(56))));
    } else {
        r = expand5_x8(_mm_and_si128(_mm_srli_epi16(p, 10), m31));
        const __m128i g5 = _mm_and_si128(_mm_srli_epi16(p, 5), m31);
        g = _mm_or_si128(expand5_x8(_mm_and_si128(g5, _mm_set1_epi16(7))),
                         expand5_x8(_mm_and_si128(g5, _mm_set1_epi16(24))));
    }
    const __m128i gb = _mm_or_si128(_mm_slli_epi16(g, 8), b);
    lo = _mm_unpacklo_epi16(gb, r);
    hi = _mm_unpackhi_epi16(gb, r);
}

} // namespace nz

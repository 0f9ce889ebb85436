// The component expansion of the exact conversions, floor(x * 255 / 31) and
// floor(x * 255 / 63), in 16-bit SIMD lanes (x < 32 and x < 64).
#pragma once

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

namespace nz {

__attribute__((target("sse2"))) inline __m128i expand5_x8(__m128i x)
{
    const __m128i seven_x = _mm_sub_epi16(_mm_slli_epi16(x, 3), x);
    return _mm_add_epi16(_mm_slli_epi16(x, 3), _mm_mulhi_epu16(seven_x, _mm_set1_epi16(2115)));
}
__attribute__((target("sse2"))) inline __m128i expand6_x8(__m128i x)
{
    return _mm_add_epi16(_mm_slli_epi16(x, 2), _mm_mulhi_epu16(x, _mm_set1_epi16(3121)));
}

__attribute__((target("avx2"))) inline __m256i expand5_x16(__m256i x)
{
    const __m256i seven_x = _mm256_sub_epi16(_mm256_slli_epi16(x, 3), x);
    return _mm256_add_epi16(_mm256_slli_epi16(x, 3), _mm256_mulhi_epu16(seven_x, _mm256_set1_epi16(2115)));
}
__attribute__((target("avx2"))) inline __m256i expand6_x16(__m256i x)
{
    return _mm256_add_epi16(_mm256_slli_epi16(x, 2), _mm256_mulhi_epu16(x, _mm256_set1_epi16(3121)));
}

} // namespace nz
#endif

// The component expansion of the exact conversions, floor(x * 255 / 31) and
// floor(x * 255 / 63), in sixteen 16-bit AVX2 lanes (x < 32 and x < 64); the
// SSE2 forms are in convert_rows_sse2.h.
#pragma once

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

namespace nz {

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

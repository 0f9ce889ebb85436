// AVX2 rows (16 pixels per block) and the palette search (8 entries per block).
#include "convert_rows.h"

#if NZ_X86

#include <immintrin.h>

#include "simd_expand.h"

namespace nz {

namespace {

// As the SSE2 row's shift_to16_x4, eight pixels at once.
template <bool To565>
__attribute__((target("avx2"))) inline __m256i shift_to16_x8(__m256i p)
{
    const __m256i rb = _mm256_and_si256(p, _mm256_set1_epi32(0x00F800F8));
    const __m256i g = _mm256_and_si256(p, _mm256_set1_epi32(To565 ? 0xFC00 : 0xF800));
    const __m256i rb8 = _mm256_madd_epi16(rb, _mm256_set1_epi32(To565 ? 0x08000001 : 0x04000001));
    const __m256i v = _mm256_srli_epi32(_mm256_or_si256(rb8, _mm256_srli_epi32(g, To565 ? 2 : 3)), 3);
    return _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16);
}

template <bool To565>
__attribute__((target("avx2"))) inline void shift_8888_to_16(const unsigned char *s, unsigned char *d, int w)
{
    for (int x = 0; x + 16 <= w; x += 16, s += 64, d += 32) {
        const __m256i a = shift_to16_x8<To565>(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(s)));
        const __m256i b = shift_to16_x8<To565>(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + 32)));
        // The pack works within each 128-bit half; the permute puts the pixels back in order.
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(d), _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8));
    }
}

// As the SSE2 rows' table_rgb_x8, sixteen pixels at once (the expansions in simd_expand.h).
// Pixels 0-3 and 8-11 of `p` go to `lo`, 4-7 and 12-15 to `hi`: the unpacks
// work within each 128-bit half.
template <bool From565>
__attribute__((target("avx2"))) inline void table_rgb_x16(__m256i p, __m256i &lo, __m256i &hi)
{
    __m256i r, g, b;
    const __m256i m31 = _mm256_set1_epi16(31);
    b = expand5_x16(_mm256_and_si256(p, m31));
    if (From565) {
        r = expand5_x16(_mm256_srli_epi16(p, 11));
        const __m256i g6 = _mm256_and_si256(_mm256_srli_epi16(p, 5), _mm256_set1_epi16(63));
        g = _mm256_or_si256(expand6_x16(_mm256_and_si256(g6, _mm256_set1_epi16(7))),
                            expand6_x16(_mm256_and_si256(g6, _mm256_set1_epi16(56))));
    } else {
        r = expand5_x16(_mm256_and_si256(_mm256_srli_epi16(p, 10), m31));
        const __m256i g5 = _mm256_and_si256(_mm256_srli_epi16(p, 5), m31);
        g = _mm256_or_si256(expand5_x16(_mm256_and_si256(g5, _mm256_set1_epi16(7))),
                            expand5_x16(_mm256_and_si256(g5, _mm256_set1_epi16(24))));
    }
    const __m256i gb = _mm256_or_si256(_mm256_slli_epi16(g, 8), b);
    lo = _mm256_unpacklo_epi16(gb, r);
    hi = _mm256_unpackhi_epi16(gb, r);
}

// As the SSE2 rows' shift_rgb_x8, sixteen pixels at once, in the order of table_rgb_x16.
template <bool From565>
__attribute__((target("avx2"))) inline void shift_rgb_x16(__m256i p, __m256i &lo, __m256i &hi)
{
    const __m256i m = _mm256_set1_epi16(0xF8);
    const __m256i b = _mm256_and_si256(_mm256_slli_epi16(p, 3), m);
    const __m256i g = From565 ? _mm256_and_si256(_mm256_slli_epi16(p, 5), _mm256_set1_epi16(static_cast<short>(0xFC00)))
                              : _mm256_and_si256(_mm256_slli_epi16(p, 6), _mm256_set1_epi16(static_cast<short>(0xF800)));
    const __m256i r = _mm256_and_si256(_mm256_srli_epi16(p, From565 ? 8 : 7), m);
    const __m256i gb = _mm256_or_si256(g, b);
    lo = _mm256_unpacklo_epi16(gb, r);
    hi = _mm256_unpackhi_epi16(gb, r);
}

// 16-bit pixels into 32 bits, by the table rule or by shifts.
template <bool From565, bool Table>
__attribute__((target("avx2"))) inline void hicolor_to_8888(const unsigned char *s, unsigned char *d, int w)
{
    for (int x = 0; x + 16 <= w; x += 16, s += 32, d += 64) {
        // Pixels 0-3, 8-11, 4-7, 12-15, so that the unpacks leave them in order.
        const __m256i p = _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(s)), 0xD8);
        __m256i lo, hi;
        if (Table) table_rgb_x16<From565>(p, lo, hi);
        else shift_rgb_x16<From565>(p, lo, hi);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(d), lo);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + 32), hi);
    }
}

// Distances of eight palette entries from the target, in the entry order
// that hadd leaves: 0, 1, 4, 5, 2, 3, 6, 7.
__attribute__((target("avx2"))) inline __m256i distances_x8(const IRGB *entries, __m256i target, __m256i weight)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(entries);
    const __m256i lo = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
    const __m256i hi = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16)));
    // Lanes r, g, b, reserved of each entry: weighted differences, reserved weighted 0.
    const __m256i wlo = _mm256_mullo_epi16(_mm256_sub_epi16(lo, target), weight);
    const __m256i whi = _mm256_mullo_epi16(_mm256_sub_epi16(hi, target), weight);
    return _mm256_hadd_epi32(_mm256_madd_epi16(wlo, wlo), _mm256_madd_epi16(whi, whi));
}

// Keeps in each lane the first of the least distances and its index.
__attribute__((target("avx2"))) inline void keep_nearer(__m256i &best, __m256i &found, __m256i d, __m256i index)
{
    const __m256i nearer = _mm256_cmpgt_epi32(best, d);
    best = _mm256_blendv_epi8(best, d, nearer);
    found = _mm256_blendv_epi8(found, index, nearer);
}

} // namespace

__attribute__((target("avx2"))) void row_565_to_8888_avx2(const unsigned char *s, unsigned char *d, int w)
{
    hicolor_to_8888<true, true>(s, d, w);
}

__attribute__((target("avx2"))) void row_555_to_8888_avx2(const unsigned char *s, unsigned char *d, int w)
{
    hicolor_to_8888<false, true>(s, d, w);
}

__attribute__((target("avx2"))) void row_565_to_8888_shift_avx2(const unsigned char *s, unsigned char *d, int w)
{
    hicolor_to_8888<true, false>(s, d, w);
}

__attribute__((target("avx2"))) void row_555_to_8888_shift_avx2(const unsigned char *s, unsigned char *d, int w)
{
    hicolor_to_8888<false, false>(s, d, w);
}

__attribute__((target("avx2"))) void row_8888_to_565_avx2(const unsigned char *s, unsigned char *d, int w)
{
    shift_8888_to_16<true>(s, d, w);
}

__attribute__((target("avx2"))) void row_8888_to_555_avx2(const unsigned char *s, unsigned char *d, int w)
{
    shift_8888_to_16<false>(s, d, w);
}

// The first entry at the least distance, as the scalar search finds it, in
// two independent chains (entries 16k..16k+7 and 16k+8..16k+15).
__attribute__((target("avx2"))) int bestfit_avx2(const IRGB *pal, int r, int g, int b, int count, int *distance)
{
    const __m256i target = _mm256_set1_epi64x(static_cast<long long>(
        static_cast<unsigned long long>(r) | static_cast<unsigned long long>(g) << 16 |
        static_cast<unsigned long long>(b) << 32));
    const __m256i weight = _mm256_set1_epi64x(30 | 59LL << 16 | 11LL << 32);
    __m256i index = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
    const __m256i eight = _mm256_set1_epi32(8), sixteen = _mm256_set1_epi32(16);
    __m256i best_a = _mm256_set1_epi32(0x7FFFFFFF), found_a = _mm256_setzero_si256();
    __m256i best_b = best_a, found_b = found_a;
    int n = 0;
    for (; n + 16 <= count; n += 16, index = _mm256_add_epi32(index, sixteen)) {
        keep_nearer(best_a, found_a, distances_x8(pal + n, target, weight), index);
        keep_nearer(best_b, found_b, distances_x8(pal + n + 8, target, weight), _mm256_add_epi32(index, eight));
    }
    if (n + 8 <= count) keep_nearer(best_a, found_a, distances_x8(pal + n, target, weight), index);
    // Merged lane by lane: the nearer, or at an equal distance the lower index.
    const __m256i take_b = _mm256_or_si256(
        _mm256_cmpgt_epi32(best_a, best_b),
        _mm256_and_si256(_mm256_cmpeq_epi32(best_a, best_b), _mm256_cmpgt_epi32(found_a, found_b)));
    best_a = _mm256_blendv_epi8(best_a, best_b, take_b);
    found_a = _mm256_blendv_epi8(found_a, found_b, take_b);
    alignas(32) int bd[8], bi[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(bd), best_a);
    _mm256_store_si256(reinterpret_cast<__m256i *>(bi), found_a);
    int dist = 0x7FFFFFFF, at = 0;
    for (int k = 0; k < 8; ++k)
        if (bd[k] < dist || (bd[k] == dist && bi[k] < at)) { dist = bd[k]; at = bi[k]; }
    *distance = dist;
    return at;
}

} // namespace nz

#endif

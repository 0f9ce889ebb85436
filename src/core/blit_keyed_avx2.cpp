// AVX2 keyed rows: 64 bytes of 1-, 2- or 4-byte pixels, or 32 pixels of 3
// bytes, compared with the key and merged at once.
#include "blit_rows.h"

#if NZ_X86

#include <immintrin.h>

namespace {

// Two registers (64 bytes) a step: sprite rows spend a measurable share of
// their time in the loop's own instructions with one.
template <int PB>
struct Merge64 {
    static constexpr int kPixels = 64 / PB;
    __m256i key;
    __attribute__((target("avx2"))) explicit Merge64(std::uint32_t k)
        : key(PB == 1 ? _mm256_set1_epi8(static_cast<char>(k))
              : PB == 2 ? _mm256_set1_epi16(static_cast<short>(k)) : _mm256_set1_epi32(static_cast<int>(k))) {}
    __attribute__((target("avx2"))) __m256i equal(__m256i v) const
    {
        return PB == 1 ? _mm256_cmpeq_epi8(v, key) : PB == 2 ? _mm256_cmpeq_epi16(v, key) : _mm256_cmpeq_epi32(v, key);
    }
    __attribute__((target("avx2"))) void operator()(unsigned char *d, const unsigned char *s) const
    {
        __m256i *dv = reinterpret_cast<__m256i *>(d);
        const __m256i *sv = reinterpret_cast<const __m256i *>(s);
        const __m256i a = _mm256_loadu_si256(sv), b = _mm256_loadu_si256(sv + 1);
        const __m256i da = _mm256_loadu_si256(dv), db = _mm256_loadu_si256(dv + 1);
        _mm256_storeu_si256(dv, _mm256_blendv_epi8(a, da, equal(a)));
        _mm256_storeu_si256(dv + 1, _mm256_blendv_epi8(b, db, equal(b)));
    }
};

// 32 pixels of 3 bytes (96 bytes) as two groups of 16 side by side, one per
// 16-byte lane: byte shifts within the lanes find the pixels whose three bytes
// equal the key's and spread the answer over their bytes, as in the SSSE3 row.
struct Merge24 {
    static constexpr int kPixels = 32;
    __m256i k0, k1, k2;
    __attribute__((target("avx2"))) explicit Merge24(std::uint32_t key)
    {
        const Key24Words k = key24_words(key);   // byte 4i of the pattern starts word i % 3
        k0 = _mm256_setr_epi32(k.w0, k.w1, k.w2, k.w0, k.w0, k.w1, k.w2, k.w0);
        k1 = _mm256_setr_epi32(k.w1, k.w2, k.w0, k.w1, k.w1, k.w2, k.w0, k.w1);
        k2 = _mm256_setr_epi32(k.w2, k.w0, k.w1, k.w2, k.w2, k.w0, k.w1, k.w2);
    }
    // Bytes i .. i + 15 in the low lane, i + 48 .. i + 63 in the high one.
    static __attribute__((target("avx2"))) __m256i load_pair(const unsigned char *p)
    {
        return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 48)), 1);
    }
    __attribute__((target("avx2"))) void operator()(unsigned char *d, const unsigned char *s) const
    {
        // Lanes: 0-15 | 48-63, 16-31 | 64-79, 32-47 | 80-95.
        const __m256i e0 = _mm256_cmpeq_epi8(load_pair(s), k0);
        const __m256i e1 = _mm256_cmpeq_epi8(load_pair(s + 16), k1);
        const __m256i e2 = _mm256_cmpeq_epi8(load_pair(s + 32), k2);
        const __m256i x0 = _mm256_and_si256(_mm256_and_si256(e0, _mm256_alignr_epi8(e1, e0, 1)), _mm256_alignr_epi8(e1, e0, 2));
        const __m256i x1 = _mm256_and_si256(_mm256_and_si256(e1, _mm256_alignr_epi8(e2, e1, 1)), _mm256_alignr_epi8(e2, e1, 2));
        const __m256i x2 = _mm256_and_si256(_mm256_and_si256(e2, _mm256_srli_si256(e2, 1)), _mm256_srli_si256(e2, 2));
        const __m256i m0 = _mm256_shuffle_epi8(x0, _mm256_setr_epi8(0, 0, 0, 3, 3, 3, 6, 6, 6, 9, 9, 9, 12, 12, 12, 15,
                                                                    0, 0, 0, 3, 3, 3, 6, 6, 6, 9, 9, 9, 12, 12, 12, 15));
        const __m256i m1 = _mm256_shuffle_epi8(_mm256_alignr_epi8(x1, x0, 15),
                                               _mm256_setr_epi8(0, 0, 3, 3, 3, 6, 6, 6, 9, 9, 9, 12, 12, 12, 15, 15,
                                                                0, 0, 3, 3, 3, 6, 6, 6, 9, 9, 9, 12, 12, 12, 15, 15));
        const __m256i m2 = _mm256_shuffle_epi8(_mm256_alignr_epi8(x2, x1, 14),
                                               _mm256_setr_epi8(0, 3, 3, 3, 6, 6, 6, 9, 9, 9, 12, 12, 12, 15, 15, 15,
                                                                0, 3, 3, 3, 6, 6, 6, 9, 9, 9, 12, 12, 12, 15, 15, 15));
        // The masks back in memory order, merged with whole 32-byte loads and stores.
        const __m256i n0 = _mm256_permute2x128_si256(m0, m1, 0x20);
        const __m256i n1 = _mm256_permute2x128_si256(m2, m0, 0x30);
        const __m256i n2 = _mm256_permute2x128_si256(m1, m2, 0x31);
        __m256i *dv = reinterpret_cast<__m256i *>(d);
        const __m256i *sv = reinterpret_cast<const __m256i *>(s);
        _mm256_storeu_si256(dv, _mm256_blendv_epi8(_mm256_loadu_si256(sv), _mm256_loadu_si256(dv), n0));
        _mm256_storeu_si256(dv + 1, _mm256_blendv_epi8(_mm256_loadu_si256(sv + 1), _mm256_loadu_si256(dv + 1), n1));
        _mm256_storeu_si256(dv + 2, _mm256_blendv_epi8(_mm256_loadu_si256(sv + 2), _mm256_loadu_si256(dv + 2), n2));
    }
};

} // namespace

__attribute__((target("avx2"), flatten)) void keyed_rect_avx2(const KeyedRect &r, int pixelbytes)
{
    switch (pixelbytes) {
    case 1: keyed_groups<1>(r, Merge64<1>(r.key)); break;
    case 2: keyed_groups<2>(r, Merge64<2>(r.key)); break;
    case 3: keyed_groups<3>(r, Merge24(r.key)); break;
    case 4: keyed_groups<4>(r, Merge64<4>(r.key)); break;
    default: break;
    }
}

#endif

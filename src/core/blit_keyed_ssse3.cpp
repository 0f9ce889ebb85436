// SSSE3 keyed rows of 3-byte pixels: the per-pixel key test stays in the
// vector registers (byte shifts across the three registers, then a shuffle
// that spreads each pixel's result over its bytes).
#include "blit_rows.h"

#if NZ_X86

#include <tmmintrin.h>

namespace {

struct Merge24 {
    static constexpr int kPixels = 16;
    __m128i k0, k1, k2;
    __attribute__((target("ssse3"))) explicit Merge24(std::uint32_t key)
    {
        const Key24Words k = key24_words(key);   // byte 4i of the pattern starts word i % 3
        k0 = _mm_setr_epi32(k.w0, k.w1, k.w2, k.w0);
        k1 = _mm_setr_epi32(k.w1, k.w2, k.w0, k.w1);
        k2 = _mm_setr_epi32(k.w2, k.w0, k.w1, k.w2);
    }
    __attribute__((target("ssse3"))) void operator()(unsigned char *d, const unsigned char *s) const
    {
        __m128i *dv = reinterpret_cast<__m128i *>(d);
        const __m128i *sv = reinterpret_cast<const __m128i *>(s);
        const __m128i s0 = _mm_loadu_si128(sv), s1 = _mm_loadu_si128(sv + 1), s2 = _mm_loadu_si128(sv + 2);
        const __m128i e0 = _mm_cmpeq_epi8(s0, k0), e1 = _mm_cmpeq_epi8(s1, k1), e2 = _mm_cmpeq_epi8(s2, k2);
        // Byte j of x: bytes j, j + 1 and j + 2 all equal the key's; the answer
        // for a pixel sits on its first byte (0, 3, ... 45).
        const __m128i x0 = _mm_and_si128(_mm_and_si128(e0, _mm_alignr_epi8(e1, e0, 1)), _mm_alignr_epi8(e1, e0, 2));
        const __m128i x1 = _mm_and_si128(_mm_and_si128(e1, _mm_alignr_epi8(e2, e1, 1)), _mm_alignr_epi8(e2, e1, 2));
        const __m128i x2 = _mm_and_si128(_mm_and_si128(e2, _mm_srli_si128(e2, 1)), _mm_srli_si128(e2, 2));
        // Each byte takes its pixel's first byte. Registers 1 and 2 start inside
        // a pixel whose first byte lies in the register before.
        const __m128i m0 = _mm_shuffle_epi8(x0, _mm_setr_epi8(0, 0, 0, 3, 3, 3, 6, 6, 6, 9, 9, 9, 12, 12, 12, 15));
        const __m128i m1 = _mm_shuffle_epi8(_mm_alignr_epi8(x1, x0, 15),
                                            _mm_setr_epi8(0, 0, 3, 3, 3, 6, 6, 6, 9, 9, 9, 12, 12, 12, 15, 15));
        const __m128i m2 = _mm_shuffle_epi8(_mm_alignr_epi8(x2, x1, 14),
                                            _mm_setr_epi8(0, 3, 3, 3, 6, 6, 6, 9, 9, 9, 12, 12, 12, 15, 15, 15));
        const __m128i d0 = _mm_loadu_si128(dv), d1 = _mm_loadu_si128(dv + 1), d2 = _mm_loadu_si128(dv + 2);
        _mm_storeu_si128(dv, _mm_or_si128(_mm_and_si128(m0, d0), _mm_andnot_si128(m0, s0)));
        _mm_storeu_si128(dv + 1, _mm_or_si128(_mm_and_si128(m1, d1), _mm_andnot_si128(m1, s1)));
        _mm_storeu_si128(dv + 2, _mm_or_si128(_mm_and_si128(m2, d2), _mm_andnot_si128(m2, s2)));
    }
};

} // namespace

__attribute__((target("ssse3"), flatten)) void keyed_rect24_ssse3(const KeyedRect &r)
{
    keyed_groups<3>(r, Merge24(r.key));
}

#endif

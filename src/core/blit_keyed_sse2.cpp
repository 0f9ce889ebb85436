// SSE2 keyed rows of the built-in blit: 16 bytes of 1-, 2- or 4-byte pixels,
// or 16 pixels of 3 bytes, compared with the key and merged at once.
#include "blit_rows.h"

#if NZ_X86

#include <emmintrin.h>

namespace {

template <int PB>
struct Merge16 {
    static constexpr int kPixels = 16 / PB;
    __m128i key;
    __attribute__((target("sse2"))) explicit Merge16(std::uint32_t k)
        : key(PB == 1 ? _mm_set1_epi8(static_cast<char>(k))
              : PB == 2 ? _mm_set1_epi16(static_cast<short>(k)) : _mm_set1_epi32(static_cast<int>(k))) {}
    __attribute__((target("sse2"))) void operator()(unsigned char *d, const unsigned char *s) const
    {
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d));
        const __m128i eq = PB == 1 ? _mm_cmpeq_epi8(sv, key) : PB == 2 ? _mm_cmpeq_epi16(sv, key) : _mm_cmpeq_epi32(sv, key);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_or_si128(_mm_and_si128(eq, dv), _mm_andnot_si128(eq, sv)));
    }
};

// Bit i of the 16 bits as byte i, all ones or all zeros.
__attribute__((target("sse2"), always_inline)) inline __m128i bytes_of_bits(unsigned bits, __m128i select)
{
    __m128i v = _mm_cvtsi32_si128(static_cast<int>(bits));
    v = _mm_unpacklo_epi8(v, v);    // b0 b0 b1 b1
    v = _mm_unpacklo_epi16(v, v);   // b0 x4, b1 x4
    v = _mm_unpacklo_epi32(v, v);   // b0 x8, b1 x8
    return _mm_cmpeq_epi8(_mm_and_si128(v, select), select);
}

// Of 48 bits that say which bytes of 16 pixels of 3 bytes equal the key's,
// the bits of the pixels whose three bytes all do.
inline std::uint64_t keyed_bytes48(std::uint64_t equal)
{
    const std::uint64_t first = equal & (equal >> 1) & (equal >> 2) & 0x249249249249ull;   // bits 0, 3, ... 45
    return first * 7;   // each pixel's first bit to its three
}

// 16 pixels of 3 bytes: the bytes equal to the key's (the key repeated with
// period 3) as 48 bits, a pixel keyed when its three bits are set, and those
// pixels' bytes back as register masks.
struct Merge24 {
    static constexpr int kPixels = 16;
    __m128i k0, k1, k2, select;
    __attribute__((target("sse2"))) explicit Merge24(std::uint32_t key)
    {
        const Key24Words k = key24_words(key);   // byte 4i of the pattern starts word i % 3
        k0 = _mm_setr_epi32(k.w0, k.w1, k.w2, k.w0);
        k1 = _mm_setr_epi32(k.w1, k.w2, k.w0, k.w1);
        k2 = _mm_setr_epi32(k.w2, k.w0, k.w1, k.w2);
        select = _mm_set1_epi64x(0x8040201008040201ll);
    }
    __attribute__((target("sse2"))) void operator()(unsigned char *d, const unsigned char *s) const
    {
        __m128i *dv = reinterpret_cast<__m128i *>(d);
        const __m128i *sv = reinterpret_cast<const __m128i *>(s);
        const __m128i s0 = _mm_loadu_si128(sv), s1 = _mm_loadu_si128(sv + 1), s2 = _mm_loadu_si128(sv + 2);
        const std::uint64_t equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(s0, k0)))
            | static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(s1, k1)))) << 16
            | static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(s2, k2)))) << 32;
        const std::uint64_t keyed = keyed_bytes48(equal);
        const __m128i m0 = bytes_of_bits(static_cast<unsigned>(keyed) & 0xFFFF, select);
        const __m128i m1 = bytes_of_bits(static_cast<unsigned>(keyed >> 16) & 0xFFFF, select);
        const __m128i m2 = bytes_of_bits(static_cast<unsigned>(keyed >> 32), select);
        const __m128i d0 = _mm_loadu_si128(dv), d1 = _mm_loadu_si128(dv + 1), d2 = _mm_loadu_si128(dv + 2);
        _mm_storeu_si128(dv, _mm_or_si128(_mm_and_si128(m0, d0), _mm_andnot_si128(m0, s0)));
        _mm_storeu_si128(dv + 1, _mm_or_si128(_mm_and_si128(m1, d1), _mm_andnot_si128(m1, s1)));
        _mm_storeu_si128(dv + 2, _mm_or_si128(_mm_and_si128(m2, d2), _mm_andnot_si128(m2, s2)));
    }
};

} // namespace

__attribute__((target("sse2"), flatten)) void keyed_rect_sse2(const KeyedRect &r, int pixelbytes)
{
    switch (pixelbytes) {
    case 1: keyed_groups<1>(r, Merge16<1>(r.key)); break;
    case 2: keyed_groups<2>(r, Merge16<2>(r.key)); break;
    case 3: keyed_groups<3>(r, Merge24(r.key)); break;
    case 4: keyed_groups<4>(r, Merge16<4>(r.key)); break;
    default: break;
    }
}

#endif

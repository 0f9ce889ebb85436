// AVX-512 nearest rows of the stretch: sixteen destination pixels permuted
// out of a 128-byte window (two loads, one two-register permute, one store),
// two rows a pass. A quarter of the AVX2 rows' instructions a pixel.
#include "stretch.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

#define NZ_AVX512 __attribute__((target("avx512f,avx512bw")))

namespace nz {
namespace {

NZ_AVX512 inline __m512i window_x16(const unsigned char *p, __m512i places)
{
    const __m512i lo = _mm512_loadu_si512(p), hi = _mm512_loadu_si512(p + 64);
    return _mm512_permutex2var_epi32(lo, places, hi);
}

NZ_AVX512 void nearest_8888(const unsigned char *s0, const unsigned char *s1, const std::ptrdiff_t *off,
                            const unsigned char *places, unsigned char *d0, unsigned char *d1, int n)
{
    // One index walks every table from its end, as in the AVX2 rows.
    const std::ptrdiff_t whole = n & ~15;
    const std::ptrdiff_t *off_end = off + whole;
    const unsigned char *places_end = places + whole;
    unsigned char *e0 = d0 + 4 * whole, *e1 = d1 + 4 * whole;
    for (std::ptrdiff_t k = -whole; k != 0; k += 16) {
        const __m128i at = _mm_loadu_si128(reinterpret_cast<const __m128i *>(places_end + k));
        const std::ptrdiff_t *o = off_end + k;
        if (_mm_movemask_epi8(at) != 0) {
            nearest_pixels(s0, s1, o, e0 + 4 * k, e1 + 4 * k, 16);
            continue;
        }
        // (The all-ones mask spares the unmasked form's undefined operand, which
        // GCC 12 warns of.)
        const __m512i index = _mm512_maskz_cvtepu8_epi32(0xFFFF, at);
        _mm512_storeu_si512(e0 + 4 * k, window_x16(s0 + o[0], index));
        _mm512_storeu_si512(e1 + 4 * k, window_x16(s1 + o[0], index));
    }
    nearest_pixels(s0, s1, off_end, e0, e1, n & 15);
}

} // namespace

NearestWindows nearest_windows_avx512() { return {nearest_8888, 16}; }

} // namespace nz

#undef NZ_AVX512

#else

nz::NearestWindows nz::nearest_windows_avx512() { return {nullptr, 16}; }

#endif

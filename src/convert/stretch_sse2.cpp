// SSE2 horizontal pass of the bilinear filter for 32-bit pixels: two
// destination pixels a step, each byte from one multiply-add of its two
// vertically filtered values (at most 255 * 128, so signed 16-bit lanes hold them).
#include "stretch.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

namespace nz {
namespace {

__attribute__((target("sse2"))) inline __m128i tap_x1(const std::uint16_t *v, const BilinearColumns &c, int k)
{
    const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(v + c.first[k]));
    const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(v + c.second[k]));
    const int w = c.weight[k];
    const __m128i sum = _mm_madd_epi16(_mm_unpacklo_epi16(a, b), _mm_set1_epi32(w << 16 | (128 - w)));
    return _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(8192)), 14);
}

__attribute__((target("sse2"))) void row_8888(const std::uint16_t *v, const BilinearColumns &c, unsigned char *d, int n)
{
    int k = 0;
    for (; k + 4 <= n; k += 4, d += 16) {
        const __m128i lo = _mm_packs_epi32(tap_x1(v, c, k), tap_x1(v, c, k + 1));
        const __m128i hi = _mm_packs_epi32(tap_x1(v, c, k + 2), tap_x1(v, c, k + 3));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_packus_epi16(lo, hi));
    }
    const BilinearColumns rest{c.first + k, c.second + k, c.weight + k};
    bilinear_row_scalar<4>(v, rest, d, n - k);
}

} // namespace

BilinearRow bilinear_row_sse2() { return row_8888; }

} // namespace nz

#else

nz::BilinearRow nz::bilinear_row_sse2() { return nullptr; }

#endif

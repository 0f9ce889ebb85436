// SSE2 rows of the blend: 32-bit destinations four pixels a step, 15- and
// 16-bit ones eight; the last pixels of a row go through the scalar row, so
// no load or store passes the row's end.
#include "blend_pixel.h"

#if defined(__i386__) || defined(__x86_64__)
#include "convert_rows_sse2.h"

namespace nz {
namespace {

// Blends 32-bit source pixels into 32-, 16- or 15-bit rows, weighting each by its alpha times a
// common opacity. The selector at the end turns a depth and a direction into a function that walks
// a rectangle's rows. Each row function works on whole register groups, skips a group whose
// weights are all 0 before reading the destination, and hands the leftover pixels to the scalar
// row. Vector and scalar rounding must therefore agree exactly, or a row's tail would differ
// visibly from its body. Nothing is kept between rows.
#define NZ_SSE2 __attribute__((target("sse2")))

// (x + 127) / 255 in 16-bit lanes, x <= 255 * 255.
NZ_SSE2 inline __m128i div255_x8(__m128i x)
{
    // The sum stays within an unsigned lane, since 65025 + 128 is 65153. The high half of the
    // product is the quotient: x = 127 gives 255 * 257 = 65535, so 0, while x = 128 gives 256 *
    // 257 = 65792, so 1.
    return _mm_mulhi_epu16(_mm_add_epi16(x, _mm_set1_epi16(128)), _mm_set1_epi16(257));
}

NZ_SSE2 inline __m128i mix_x8(__m128i s, __m128i d, __m128i a)
{
    const __m128i na = _mm_sub_epi16(_mm_set1_epi16(255), a);
    // The low halves of the products are enough, because the two weights add up to 255 and the sum
    // cannot exceed 255 * 255. With s = 200, d = 100 and a = 64 it is 12800 + 19100 = 31900, which
    // divides to 125.
    return div255_x8(_mm_add_epi16(_mm_mullo_epi16(s, a), _mm_mullo_epi16(d, na)));
}

// Four source pixels in destination order.
template <bool Reverse>
NZ_SSE2 inline __m128i load_source_x4(const unsigned char *s)
{
    if (!Reverse) return _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
    // Here `s` addresses the pixel that comes first in the destination, so the load starts three
    // pixels lower and the shuffle turns the four around.
    return _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s - 12)), 0x1B);
}

// The weights of two pixels unpacked to 16-bit lanes, in each pixel's four lanes.
// At full opacity the weight is the alpha itself.
NZ_SSE2 inline __m128i weights_x2(__m128i px16, __m128i opacity, bool full)
{
    // Selector 0xFF repeats word 3, the alpha, over its own pixel's four words, so the top byte
    // gets the same weight as the colours.
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(px16, 0xFF), 0xFF);
    // Skipping the division is exact, as (a * 255 + 127) / 255 is a. Otherwise alpha 128 at
    // opacity 128 gives 16384 and a weight of 64.
    return full ? alpha : div255_x8(_mm_mullo_epi16(alpha, opacity));
}

template <bool Reverse>
NZ_SSE2 void row_8888(const unsigned char *s, unsigned char *d, int w, unsigned opacity)
{
    const __m128i zero = _mm_setzero_si128(), op = _mm_set1_epi16(static_cast<short>(opacity));
    const bool full = opacity == 255;
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    int x = 0;
    // Only the source pointer changes direction; the destination always advances. On leaving the
    // loop both stand at the first leftover pixel, which is where the scalar row expects them.
    for (; x + 4 <= w; x += 4, s += Reverse ? -16 : 16, d += 16) {
        const __m128i sp = load_source_x4<Reverse>(s);
        const __m128i a_lo = weights_x2(_mm_unpacklo_epi8(sp, zero), op, full);
        const __m128i a_hi = weights_x2(_mm_unpackhi_epi8(sp, zero), op, full);
        const __m128i a8 = _mm_packus_epi16(a_lo, a_hi);
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(a8, zero)) == 0xFFFF) continue;   // every weight 0: the destination stays
        __m128i *dp = reinterpret_cast<__m128i *>(d);
        // A weight of 255 needs both alpha and opacity at 255, so the source's top byte is already
        // 255 and a plain copy equals the blended result.
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(a8, _mm_set1_epi8(-1))) == 0xFFFF) {   // every weight 255: the source
            _mm_storeu_si128(dp, sp);
            continue;
        }
        // The top byte blends as a channel whose source is 255.
        const __m128i s1 = _mm_or_si128(sp, opaque);
        const __m128i dv = _mm_loadu_si128(dp);
        const __m128i lo = mix_x8(_mm_unpacklo_epi8(s1, zero), _mm_unpacklo_epi8(dv, zero), a_lo);
        const __m128i hi = mix_x8(_mm_unpackhi_epi8(s1, zero), _mm_unpackhi_epi8(dv, zero), a_hi);
        _mm_storeu_si128(dp, _mm_packus_epi16(lo, hi));
    }
    // Zero to three pixels are left here; with zero the scalar loop does nothing.
    blend_row_scalar<BlendTo8888, Reverse>(s, d, w - x, opacity);
}

// Eight source pixels as planes of 16-bit lanes.
template <bool Reverse>
NZ_SSE2 inline void load_planes_x8(const unsigned char *s, __m128i &r, __m128i &g, __m128i &b, __m128i &a)
{
    const __m128i p0 = load_source_x4<Reverse>(s), p1 = load_source_x4<Reverse>(Reverse ? s - 16 : s + 16);
    const __m128i m = _mm_set1_epi32(0xFF);
    // The pack saturates as signed 32 to 16 bits, which cannot alter values masked to 0..255.
    // Passing p0 first keeps the lanes in destination order.
    b = _mm_packs_epi32(_mm_and_si128(p0, m), _mm_and_si128(p1, m));
    g = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(p0, 8), m), _mm_and_si128(_mm_srli_epi32(p1, 8), m));
    r = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(p0, 16), m), _mm_and_si128(_mm_srli_epi32(p1, 16), m));
    // The logical shift already clears the upper bits, so alpha needs no mask.
    a = _mm_packs_epi32(_mm_srli_epi32(p0, 24), _mm_srli_epi32(p1, 24));
}

template <bool To565, bool Reverse>
NZ_SSE2 void row_16(const unsigned char *s, unsigned char *d, int w, unsigned opacity)
{
    const __m128i zero = _mm_setzero_si128(), op = _mm_set1_epi16(static_cast<short>(opacity));
    const bool full = opacity == 255;
    const __m128i m31 = _mm_set1_epi16(31);
    int x = 0;
    for (; x + 8 <= w; x += 8, s += Reverse ? -32 : 32, d += 16) {
        __m128i r, g, b, a;
        load_planes_x8<Reverse>(s, r, g, b, a);
        // From here on `a` holds the final weight, which the zero test, the mixing and the keep
        // mask below all rely on.
        if (!full) a = div255_x8(_mm_mullo_epi16(a, op));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(a, zero)) == 0xFFFF) continue;
        __m128i *dp = reinterpret_cast<__m128i *>(d);
        const __m128i p = _mm_loadu_si128(dp);
        __m128i dr, dg;
        const __m128i db = expand5_x8(_mm_and_si128(p, m31));
        if (To565) {
            dr = expand5_x8(_mm_srli_epi16(p, 11));
            dg = expand6_x8(_mm_and_si128(_mm_srli_epi16(p, 5), _mm_set1_epi16(63)));
        } else {
            // Bit 15 lies above red in this layout and must be masked off, whereas the 5-6-5 shift
            // by 11 leaves red alone.
            dr = expand5_x8(_mm_and_si128(_mm_srli_epi16(p, 10), m31));
            dg = expand5_x8(_mm_and_si128(_mm_srli_epi16(p, 5), m31));
        }
        r = mix_x8(r, dr, a);
        g = mix_x8(g, dg, a);
        b = mix_x8(b, db, a);
        // Low bits are cleared before shifting so that no channel spills into its neighbour. For
        // 5-6-5, r = 200, g = 100, b = 50 become 0xC800, 0x0320 and 6, together 0xCB26.
        const __m128i out = To565
            ? _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_and_si128(r, _mm_set1_epi16(0xF8)), 8),
                                        _mm_slli_epi16(_mm_and_si128(g, _mm_set1_epi16(0xFC)), 3)), _mm_srli_epi16(b, 3))
            : _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_and_si128(r, _mm_set1_epi16(0xF8)), 7),
                                        _mm_slli_epi16(_mm_and_si128(g, _mm_set1_epi16(0xF8)), 2)), _mm_srli_epi16(b, 3));
        // Pixels of weight 0 stay as they are (for 15 bits: bit 15 too).
        const __m128i keep = _mm_cmpeq_epi16(a, zero);
        _mm_storeu_si128(dp, _mm_or_si128(_mm_and_si128(keep, p), _mm_andnot_si128(keep, out)));
    }
    blend_row_scalar<std::conditional_t<To565, BlendTo565, BlendTo555>, Reverse>(s, d, w - x, opacity);
}

// Taking the row function as a template argument gives each instance the plain BlendRows
// signature.
template <void (*Row)(const unsigned char *, unsigned char *, int, unsigned)>
NZ_SSE2 void rows(const BlendRect &b)
{
    blend_each_row(b, Row);
}

#undef NZ_SSE2

} // namespace

// Any other depth, 24 included, yields null, so the result must be tested before it is called.
BlendRows blend_rows_sse2(int dbpp, bool reverse)
{
    switch (dbpp) {
    case 32: return reverse ? rows<row_8888<true>> : rows<row_8888<false>>;
    case 16: return reverse ? rows<row_16<true, true>> : rows<row_16<true, false>>;
    case 15: return reverse ? rows<row_16<false, true>> : rows<row_16<false, false>>;
    default: return nullptr;
    }
}

} // namespace nz

#else

nz::BlendRows nz::blend_rows_sse2(int, bool) { return nullptr; }

#endif

// AVX2 rows of the blend: 15- and 16-bit destinations by the SSE2 rows'
// arithmetic on twice the pixels; 32-bit ones eight pixels a step, each
// channel's two products summed by one pmaddubsw.
#include "blend_pixel.h"

#if defined(__i386__) || defined(__x86_64__)
#include "simd_expand.h"

namespace nz {
namespace {

#define NZ_AVX2 __attribute__((target("avx2")))

NZ_AVX2 inline __m256i div255_x16(__m256i x)
{
    return _mm256_mulhi_epu16(_mm256_add_epi16(x, _mm256_set1_epi16(128)), _mm256_set1_epi16(257));
}

// (x + 127) / 255 given x + 128.
NZ_AVX2 inline __m256i div255_plus(__m256i x128) { return _mm256_mulhi_epu16(x128, _mm256_set1_epi16(257)); }

NZ_AVX2 inline __m256i mix_x16(__m256i s, __m256i d, __m256i a)
{
    const __m256i na = _mm256_sub_epi16(_mm256_set1_epi16(255), a);
    return div255_x16(_mm256_add_epi16(_mm256_mullo_epi16(s, a), _mm256_mullo_epi16(d, na)));
}

template <bool Reverse>
NZ_AVX2 inline __m256i load_source_x8(const unsigned char *s)
{
    if (!Reverse) return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s));
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s - 28));
    return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
}

// The weight pairs (a, 255 - a) of the four pixels of one half of a
// register's lanes, a byte each, in each channel's word; the alpha bytes are
// put in both bytes of the words by `pick`.
template <bool Full>
NZ_AVX2 inline __m256i weight_pairs(__m256i sp, __m256i pick, __m256i opacity)
{
    const __m256i both = _mm256_shuffle_epi8(sp, pick);
    if (Full) return _mm256_xor_si256(both, _mm256_set1_epi16(static_cast<short>(0xFF00)));
    const __m256i a = div255_x16(_mm256_mullo_epi16(_mm256_and_si256(both, _mm256_set1_epi16(0xFF)), opacity));
    return _mm256_or_si256(a, _mm256_slli_epi16(_mm256_xor_si256(a, _mm256_set1_epi16(0xFF)), 8));
}

// s * a + d * (255 - a) + 128 for the (s, d) byte pairs of `sd`, each biased by
// -128 to a signed byte: pmaddubsw gives the sum less 128 * 255 (never
// saturating), and flipping bit 15 adds 32768 = 128 * 255 + 128.
NZ_AVX2 inline __m256i mix_pairs(__m256i w, __m256i sd)
{
    return _mm256_xor_si256(_mm256_maddubs_epi16(w, sd), _mm256_set1_epi16(-32768));
}

// Eight pixels a step; opacity 255 (Full) takes the alpha as the weight.
template <bool Reverse, bool Full>
NZ_AVX2 void row_8888_at(const unsigned char *s, unsigned char *d, int w, unsigned opacity)
{
    const __m256i op = _mm256_set1_epi16(static_cast<short>(opacity));
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i bias = _mm256_set1_epi8(-128);
    // The alpha bytes of pixels 0, 1 (low) and 2, 3 (high) of each 128-bit lane, under unpacklo/hi.
    const __m256i pick_lo = _mm256_setr_epi8(3, 3, 3, 3, 3, 3, 3, 3, 7, 7, 7, 7, 7, 7, 7, 7,
                                             3, 3, 3, 3, 3, 3, 3, 3, 7, 7, 7, 7, 7, 7, 7, 7);
    const __m256i pick_hi = _mm256_setr_epi8(11, 11, 11, 11, 11, 11, 11, 11, 15, 15, 15, 15, 15, 15, 15, 15,
                                             11, 11, 11, 11, 11, 11, 11, 11, 15, 15, 15, 15, 15, 15, 15, 15);
    int x = 0;
    for (; x + 8 <= w; x += 8, s += Reverse ? -32 : 32, d += 32) {
        const __m256i sp = load_source_x8<Reverse>(s);
        __m256i *dp = reinterpret_cast<__m256i *>(d);
        if (Full && _mm256_testz_si256(sp, opaque)) continue;   // every weight 0: the destination stays
        if (Full && _mm256_testc_si256(sp, opaque)) {           // every weight 255: the source
            _mm256_storeu_si256(dp, sp);
            continue;
        }
        const __m256i w_lo = weight_pairs<Full>(sp, pick_lo, op), w_hi = weight_pairs<Full>(sp, pick_hi, op);
        // Below full opacity no weight reaches 255; a weight of 0 has a low byte of 0.
        if (!Full && _mm256_testz_si256(_mm256_or_si256(w_lo, w_hi), _mm256_set1_epi16(0xFF))) continue;
        // The top byte blends as a channel whose source is 255.
        const __m256i s1 = _mm256_xor_si256(_mm256_or_si256(sp, opaque), bias);
        const __m256i dv = _mm256_xor_si256(_mm256_loadu_si256(dp), bias);
        const __m256i lo = div255_plus(mix_pairs(w_lo, _mm256_unpacklo_epi8(s1, dv)));
        const __m256i hi = div255_plus(mix_pairs(w_hi, _mm256_unpackhi_epi8(s1, dv)));
        _mm256_storeu_si256(dp, _mm256_packus_epi16(lo, hi));
    }
    blend_row_scalar<BlendTo8888, Reverse>(s, d, w - x, opacity);
}

template <bool Reverse>
NZ_AVX2 void row_8888(const unsigned char *s, unsigned char *d, int w, unsigned opacity)
{
    if (opacity == 255) row_8888_at<Reverse, true>(s, d, w, opacity);
    else row_8888_at<Reverse, false>(s, d, w, opacity);
}

// Sixteen source pixels as planes of 16-bit lanes, in pixel order (the packs
// work within each 128-bit half; the permute puts the halves back in order).
NZ_AVX2 inline __m256i plane(__m256i lo, __m256i hi)
{
    return _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), 0xD8);
}

template <bool Reverse>
NZ_AVX2 inline void load_planes_x16(const unsigned char *s, __m256i &r, __m256i &g, __m256i &b, __m256i &a)
{
    const __m256i p0 = load_source_x8<Reverse>(s), p1 = load_source_x8<Reverse>(Reverse ? s - 32 : s + 32);
    const __m256i m = _mm256_set1_epi32(0xFF);
    b = plane(_mm256_and_si256(p0, m), _mm256_and_si256(p1, m));
    g = plane(_mm256_and_si256(_mm256_srli_epi32(p0, 8), m), _mm256_and_si256(_mm256_srli_epi32(p1, 8), m));
    r = plane(_mm256_and_si256(_mm256_srli_epi32(p0, 16), m), _mm256_and_si256(_mm256_srli_epi32(p1, 16), m));
    a = plane(_mm256_srli_epi32(p0, 24), _mm256_srli_epi32(p1, 24));
}

template <bool To565, bool Reverse>
NZ_AVX2 void row_16(const unsigned char *s, unsigned char *d, int w, unsigned opacity)
{
    const __m256i zero = _mm256_setzero_si256(), op = _mm256_set1_epi16(static_cast<short>(opacity));
    const bool full = opacity == 255;
    const __m256i m31 = _mm256_set1_epi16(31);
    int x = 0;
    for (; x + 16 <= w; x += 16, s += Reverse ? -64 : 64, d += 32) {
        __m256i r, g, b, a;
        load_planes_x16<Reverse>(s, r, g, b, a);
        if (!full) a = div255_x16(_mm256_mullo_epi16(a, op));
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi16(a, zero)) == -1) continue;
        __m256i *dp = reinterpret_cast<__m256i *>(d);
        const __m256i p = _mm256_loadu_si256(dp);
        __m256i dr, dg;
        const __m256i db = expand5_x16(_mm256_and_si256(p, m31));
        if (To565) {
            dr = expand5_x16(_mm256_srli_epi16(p, 11));
            dg = expand6_x16(_mm256_and_si256(_mm256_srli_epi16(p, 5), _mm256_set1_epi16(63)));
        } else {
            dr = expand5_x16(_mm256_and_si256(_mm256_srli_epi16(p, 10), m31));
            dg = expand5_x16(_mm256_and_si256(_mm256_srli_epi16(p, 5), m31));
        }
        r = mix_x16(r, dr, a);
        g = mix_x16(g, dg, a);
        b = mix_x16(b, db, a);
        const __m256i rf = _mm256_and_si256(r, _mm256_set1_epi16(0xF8));
        const __m256i out = To565
            ? _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(rf, 8),
                              _mm256_slli_epi16(_mm256_and_si256(g, _mm256_set1_epi16(0xFC)), 3)), _mm256_srli_epi16(b, 3))
            : _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(rf, 7),
                              _mm256_slli_epi16(_mm256_and_si256(g, _mm256_set1_epi16(0xF8)), 2)), _mm256_srli_epi16(b, 3));
        const __m256i keep = _mm256_cmpeq_epi16(a, zero);
        _mm256_storeu_si256(dp, _mm256_or_si256(_mm256_and_si256(keep, p), _mm256_andnot_si256(keep, out)));
    }
    blend_row_scalar<std::conditional_t<To565, BlendTo565, BlendTo555>, Reverse>(s, d, w - x, opacity);
}

template <void (*Row)(const unsigned char *, unsigned char *, int, unsigned)>
NZ_AVX2 void rows(const BlendRect &b)
{
    blend_each_row(b, Row);
}

#undef NZ_AVX2

} // namespace

BlendRows blend_rows_avx2(int dbpp, bool reverse)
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

nz::BlendRows nz::blend_rows_avx2(int, bool) { return nullptr; }

#endif

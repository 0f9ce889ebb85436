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

// Every row of the rectangle G::pixels a step, the row's last pixels by the
// scalar row; G's constants are set up once (a call a row would reload them).
template <class G, bool Reverse>
NZ_AVX2 void rect(const BlendRect &b)
{
    const typename G::Consts k = G::consts(b.opacity);
    constexpr int n = G::pixels;
    const int groups = b.w / n, rest = b.w % n;
    for (int r = 0; r < b.h; ++r) {
        const unsigned char *s = b.src_row(r);
        unsigned char *d = b.dst_row(r);
        for (int g = 0; g < groups; ++g, s += Reverse ? -4 * n : 4 * n, d += n * G::Format::bytes)
            G::template step<Reverse>(s, d, k);
        if (rest) blend_row_scalar<typename G::Format, Reverse>(s, d, rest, b.opacity);
    }
}

// Opacity 255 (Full) takes the alpha as the weight.
template <template <bool> class G, bool Reverse>
NZ_AVX2 void rect_at(const BlendRect &b)
{
    if (b.opacity == 255) rect<G<true>, Reverse>(b);
    else rect<G<false>, Reverse>(b);
}

// Eight pixels over a 32-bit destination.
template <bool Full>
struct To8888 {
    using Format = BlendTo8888;
    static constexpr int pixels = 8;
    struct Consts {
        __m256i op, opaque, bias, pick_lo, pick_hi;
    };

    NZ_AVX2 static Consts consts(unsigned opacity)
    {
        // The alpha bytes of pixels 0, 1 (low) and 2, 3 (high) of each 128-bit lane, under unpacklo/hi.
        return {_mm256_set1_epi16(static_cast<short>(opacity)), _mm256_set1_epi32(static_cast<int>(0xFF000000u)),
                _mm256_set1_epi8(-128),
                _mm256_setr_epi8(3, 3, 3, 3, 3, 3, 3, 3, 7, 7, 7, 7, 7, 7, 7, 7, 3, 3, 3, 3, 3, 3, 3, 3, 7, 7, 7, 7, 7, 7, 7, 7),
                _mm256_setr_epi8(11, 11, 11, 11, 11, 11, 11, 11, 15, 15, 15, 15, 15, 15, 15, 15,
                                 11, 11, 11, 11, 11, 11, 11, 11, 15, 15, 15, 15, 15, 15, 15, 15)};
    }

    template <bool Reverse>
    NZ_AVX2 static void step(const unsigned char *s, unsigned char *d, const Consts &k)
    {
        const __m256i sp = load_source_x8<Reverse>(s);
        __m256i *dp = reinterpret_cast<__m256i *>(d);
        if (Full && _mm256_testz_si256(sp, k.opaque)) return;   // every weight 0: the destination stays
        if (Full && _mm256_testc_si256(sp, k.opaque)) {         // every weight 255: the source
            _mm256_storeu_si256(dp, sp);
            return;
        }
        const __m256i w_lo = weight_pairs<Full>(sp, k.pick_lo, k.op), w_hi = weight_pairs<Full>(sp, k.pick_hi, k.op);
        // Below full opacity no weight reaches 255; a weight of 0 has a low byte of 0.
        if (!Full && _mm256_testz_si256(_mm256_or_si256(w_lo, w_hi), _mm256_set1_epi16(0xFF))) return;
        // The top byte blends as a channel whose source is 255.
        const __m256i s1 = _mm256_xor_si256(_mm256_or_si256(sp, k.opaque), k.bias);
        const __m256i dv = _mm256_xor_si256(_mm256_loadu_si256(dp), k.bias);
        const __m256i lo = div255_plus(mix_pairs(w_lo, _mm256_unpacklo_epi8(s1, dv)));
        const __m256i hi = div255_plus(mix_pairs(w_hi, _mm256_unpackhi_epi8(s1, dv)));
        _mm256_storeu_si256(dp, _mm256_packus_epi16(lo, hi));
    }
};

// Sixteen source pixels as planes of 16-bit lanes, in pixel order: pixels
// 0-3 and 8-11 in one register, 4-7 and 12-15 in the other, so that a byte
// shuffle and a 64-bit unpack of the two give each plane in order.
template <bool Reverse>
NZ_AVX2 inline void load_planes_x16(const unsigned char *s, __m256i &r, __m256i &g, __m256i &b, __m256i &a)
{
    const __m256i p0 = load_source_x8<Reverse>(s), p1 = load_source_x8<Reverse>(Reverse ? s - 32 : s + 32);
    const __m256i q0 = _mm256_permute2x128_si256(p0, p1, 0x20), q1 = _mm256_permute2x128_si256(p0, p1, 0x31);
    const __m256i blue_green = _mm256_setr_epi8(0, -1, 4, -1, 8, -1, 12, -1, 1, -1, 5, -1, 9, -1, 13, -1,
                                                0, -1, 4, -1, 8, -1, 12, -1, 1, -1, 5, -1, 9, -1, 13, -1);
    const __m256i red_alpha = _mm256_setr_epi8(2, -1, 6, -1, 10, -1, 14, -1, 3, -1, 7, -1, 11, -1, 15, -1,
                                               2, -1, 6, -1, 10, -1, 14, -1, 3, -1, 7, -1, 11, -1, 15, -1);
    const __m256i x0 = _mm256_shuffle_epi8(q0, blue_green), x1 = _mm256_shuffle_epi8(q1, blue_green);
    const __m256i y0 = _mm256_shuffle_epi8(q0, red_alpha), y1 = _mm256_shuffle_epi8(q1, red_alpha);
    b = _mm256_unpacklo_epi64(x0, x1);
    g = _mm256_unpackhi_epi64(x0, x1);
    r = _mm256_unpacklo_epi64(y0, y1);
    a = _mm256_unpackhi_epi64(y0, y1);
}

// Sixteen pixels over a 15- or 16-bit destination.
template <bool To565, bool Full>
struct To16 {
    using Format = std::conditional_t<To565, BlendTo565, BlendTo555>;
    static constexpr int pixels = 16;
    struct Consts {
        __m256i op;
    };

    NZ_AVX2 static Consts consts(unsigned opacity) { return {_mm256_set1_epi16(static_cast<short>(opacity))}; }

    template <bool Reverse>
    NZ_AVX2 static void step(const unsigned char *s, unsigned char *d, const Consts &k)
    {
        const __m256i zero = _mm256_setzero_si256(), m31 = _mm256_set1_epi16(31);
        __m256i r, g, b, a;
        load_planes_x16<Reverse>(s, r, g, b, a);
        if (!Full) a = div255_x16(_mm256_mullo_epi16(a, k.op));
        if (_mm256_testz_si256(a, a)) return;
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
        // A weight of 0 gives a 16-bit pixel back (each expansion truncates
        // to what it came from); a 15-bit pixel would lose bit 15.
        if (To565) {
            _mm256_storeu_si256(dp, out);
            return;
        }
        const __m256i keep = _mm256_cmpeq_epi16(a, zero);
        _mm256_storeu_si256(dp, _mm256_or_si256(_mm256_and_si256(keep, p), _mm256_andnot_si256(keep, out)));
    }
};

template <bool Full>
using To565 = To16<true, Full>;
template <bool Full>
using To555 = To16<false, Full>;

#undef NZ_AVX2

} // namespace

BlendRows blend_rows_avx2(int dbpp, bool reverse)
{
    switch (dbpp) {
    case 32: return reverse ? rect_at<To8888, true> : rect_at<To8888, false>;
    case 16: return reverse ? rect_at<To565, true> : rect_at<To565, false>;
    case 15: return reverse ? rect_at<To555, true> : rect_at<To555, false>;
    default: return nullptr;
    }
}

} // namespace nz

#else

nz::BlendRows nz::blend_rows_avx2(int, bool) { return nullptr; }

#endif

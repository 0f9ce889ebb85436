// AVX-512 keyed rows of 1-, 2- or 4-byte pixels: 64 bytes compared with the
// key at once, and only the pixels that differ from it stored, through the
// store mask. The destination is never read, which on sprite rows is most of
// the blend's cost; a key pixel's byte is left as it was, the same bytes as the
// plain loop's. The row's last pixels take a masked load and store, so no row
// is too narrow and nothing past the row's end is touched.
#include "blit_rows.h"

#if NZ_X86

#include <immintrin.h>

#define NZ_AVX512 __attribute__((target("avx512f,avx512bw")))

namespace {

template <int PB> struct Lanes;

template <> struct Lanes<1> {
    using Mask = __mmask64;
    static NZ_AVX512 __m512i key(std::uint32_t k) { return _mm512_set1_epi8(static_cast<char>(k)); }
    static NZ_AVX512 __m512i load(Mask m, const void *p) { return _mm512_maskz_loadu_epi8(m, p); }
    static NZ_AVX512 Mask differ(Mask m, __m512i a, __m512i k) { return _mm512_mask_cmpneq_epi8_mask(m, a, k); }
    static NZ_AVX512 void store(void *p, Mask m, __m512i a) { _mm512_mask_storeu_epi8(p, m, a); }
};

template <> struct Lanes<2> {
    using Mask = __mmask32;
    static NZ_AVX512 __m512i key(std::uint32_t k) { return _mm512_set1_epi16(static_cast<short>(k)); }
    static NZ_AVX512 __m512i load(Mask m, const void *p) { return _mm512_maskz_loadu_epi16(m, p); }
    static NZ_AVX512 Mask differ(Mask m, __m512i a, __m512i k) { return _mm512_mask_cmpneq_epi16_mask(m, a, k); }
    static NZ_AVX512 void store(void *p, Mask m, __m512i a) { _mm512_mask_storeu_epi16(p, m, a); }
};

template <> struct Lanes<4> {
    using Mask = __mmask16;
    static NZ_AVX512 __m512i key(std::uint32_t k) { return _mm512_set1_epi32(static_cast<int>(k)); }
    static NZ_AVX512 __m512i load(Mask m, const void *p) { return _mm512_maskz_loadu_epi32(m, p); }
    static NZ_AVX512 Mask differ(Mask m, __m512i a, __m512i k) { return _mm512_mask_cmpneq_epi32_mask(m, a, k); }
    static NZ_AVX512 void store(void *p, Mask m, __m512i a) { _mm512_mask_storeu_epi32(p, m, a); }
};

// A masked store that misses the cache waits for its line, where a load would
// have set the hardware's read-ahead going: long rows (frames beyond the cache)
// ask for the destination's lines ahead themselves. Sprite rows do not, as
// their lines past the row are never written.
constexpr int kPrefetchRow = 4096, kPrefetchAhead = 2048;

template <int PB, bool Prefetch>
NZ_AVX512 inline void keyed_rows(const KeyedRect &r)
{
    using L = Lanes<PB>;
    using Mask = typename L::Mask;
    constexpr int n = 64 / PB;
    const Mask all = static_cast<Mask>(~0ull);
    const int w = r.w, h = r.h, dpitch = r.dpitch, spitch = r.spitch;
    const int whole = w - w % n;
    const Mask last = static_cast<Mask>((1ull << (w % n)) - 1);
    const __m512i key = L::key(r.key);
    unsigned char *d = r.dst;
    const unsigned char *s = r.src;
    for (int y = 0; y < h; ++y, d += dpitch, s += spitch) {
        if (nz_rows_overlap(d, s, w * PB)) { keyed_pixels<PB>(d, s, w, PB, r.key); continue; }
        for (int x = 0; x < whole; x += n) {
            if (Prefetch) _mm_prefetch(reinterpret_cast<const char *>(d + x * PB + kPrefetchAhead), _MM_HINT_T0);
            const __m512i a = L::load(all, s + x * PB);
            L::store(d + x * PB, L::differ(all, a, key), a);
        }
        if (last) {
            const __m512i a = L::load(last, s + whole * PB);
            L::store(d + whole * PB, L::differ(last, a, key), a);
        }
    }
}

template <int PB>
NZ_AVX512 inline void keyed_rows(const KeyedRect &r)
{
    if (r.w * PB >= kPrefetchRow) keyed_rows<PB, true>(r);
    else keyed_rows<PB, false>(r);
}

} // namespace

NZ_AVX512 void keyed_rect_avx512(const KeyedRect &r, int pixelbytes)
{
    switch (pixelbytes) {
    case 1: keyed_rows<1>(r); break;
    case 2: keyed_rows<2>(r); break;
    case 4: keyed_rows<4>(r); break;
    default: break;
    }
}

#endif

// AVX-512 VBMI rows: 64 pixels per block. A byte permute across two registers
// looks up 128 table entries at once, so a 256-entry palette table is two
// permutes and a blend per byte of the result.
#include "convert_rows.h"

#if NZ_X86

#include <immintrin.h>

#define NZ_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

namespace nz {

namespace {

// The 256-entry byte table `plane` at 64 indices: the halves 0-127 and
// 128-255 each by one permute, chosen by bit 7 of the index.
struct PlaneLookup {
    __m512i lo0, lo1, hi0, hi1;
    NZ_VBMI explicit PlaneLookup(const unsigned char *plane)
        : lo0(_mm512_load_si512(plane)), lo1(_mm512_load_si512(plane + 64)),
          hi0(_mm512_load_si512(plane + 128)), hi1(_mm512_load_si512(plane + 192)) {}
    NZ_VBMI __m512i operator()(__m512i index, __mmask64 high) const
    {
        return _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(lo0, index, lo1),
                                      _mm512_permutex2var_epi8(hi0, index, hi1));
    }
};

// The unpacks below interleave within 128-bit lanes: result j of a block holds
// in lane L the entries 16L + 4j .. 16L + 4j + 3 of the looked-up vector, and
// is stored as pixels 16j .. 16j + 15. So entry 16L + 4j + t of the index
// vector must be pixel 16j + 4L + t of the row.
struct LaneOrder {
    alignas(64) unsigned char at[64];
    constexpr LaneOrder() : at()
    {
        for (int p = 0; p < 64; ++p) at[p] = static_cast<unsigned char>(((p >> 2) & 3) << 4 | (p >> 4) << 2 | (p & 3));
    }
};
constexpr LaneOrder kLaneOrder;

} // namespace

NZ_VBMI void row_8_to_8888_avx512vbmi(const unsigned char *s, unsigned char *d, int w, const IndexedLut &lut)
{
    const PlaneLookup byte0(lut.plane[0]), byte1(lut.plane[1]), byte2(lut.plane[2]);
    const __m512i order = _mm512_load_si512(kLaneOrder.at), zero = _mm512_setzero_si512();
    for (int x = 0; x + 64 <= w; x += 64, s += 64, d += 256) {
        // The zero-masking form: the plain one reads an undefined register.
        const __m512i index = _mm512_maskz_permutexvar_epi8(~__mmask64(0), order, _mm512_loadu_si512(s));
        const __mmask64 high = _mm512_movepi8_mask(index);
        const __m512i b0 = byte0(index, high), b1 = byte1(index, high), b2 = byte2(index, high);
        const __m512i lo01 = _mm512_unpacklo_epi8(b0, b1), hi01 = _mm512_unpackhi_epi8(b0, b1);
        const __m512i lo2 = _mm512_unpacklo_epi8(b2, zero), hi2 = _mm512_unpackhi_epi8(b2, zero);
        _mm512_storeu_si512(d, _mm512_unpacklo_epi16(lo01, lo2));
        _mm512_storeu_si512(d + 64, _mm512_unpackhi_epi16(lo01, lo2));
        _mm512_storeu_si512(d + 128, _mm512_unpacklo_epi16(hi01, hi2));
        _mm512_storeu_si512(d + 192, _mm512_unpackhi_epi16(hi01, hi2));
    }
}

} // namespace nz

#endif

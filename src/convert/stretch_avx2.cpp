// AVX2 rows of the stretch. Nearest neighbour: four pixels permuted out of one
// 32-byte load, two rows a pass. Bilinear of 32-bit pixels: across, two
// destination pixels out of one 16-byte window (pshufb, pmaddubsw), then down
// by one unsigned high product (for reductions both in registers, a
// destination row at a time); where the windows do not fit (reductions
// beyond 2), the two source rows filtered down first, 8 bits a step over the
// columns the strip reads (pmaddubsw, so a row weight of 128 becomes 64 + 64
// of one row), then across, two destination pixels a register. The sums are
// the exact ones of the scalar rule.
#include "stretch.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

#include <cstring>

namespace nz {
namespace {

// Bytes read ahead on the source rows: left to the hardware prefetcher alone,
// the bilinear loads wait on memory (a quarter of the time at 1080p).
// (An address past the row is no pointer to form, so it is worked out as a
// number; a prefetch never faults.)
constexpr std::uintptr_t kAhead = 1024;

inline void read_ahead(const unsigned char *p)
{
    _mm_prefetch(reinterpret_cast<const char *>(reinterpret_cast<std::uintptr_t>(p) + kAhead), _MM_HINT_T0);
}

#define NZ_AVX2 __attribute__((target("avx2")))

// Source bytes [0, count) of rows r0 and r1 filtered down into v, unrounded.
NZ_AVX2 void down_bytes(const unsigned char *r0, const unsigned char *r1, std::uint16_t *v, int count, unsigned w1)
{
    if (w1 == 0) r1 = r0;
    const unsigned a = w1 ? 128 - w1 : 64, b = w1 ? w1 : 64;
    const __m256i w = _mm256_set1_epi16(static_cast<short>(b << 8 | a));
    int k = 0;
    for (; k + 32 <= count; k += 32) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(r0 + k));
        const __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(r1 + k));
        const __m256i lo = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(p, q), w);
        const __m256i hi = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(p, q), w);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(v + k), _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(v + k + 16), _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    for (; k < count; ++k) v[k] = static_cast<std::uint16_t>(r0[k] * a + r1[k] * b);
}

// Destination pixels k and k + 1 from the rows filtered down, as 32-bit lanes.
NZ_AVX2 inline __m256i across_two(const std::uint16_t *v, const BilinearColumns &c, std::int32_t span_low, int k)
{
    // Each pair's eight values interleaved as (left, right) per byte of the pixel.
    const __m256i order = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,
                                           0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(v + (c.low[k] - span_low)));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(v + (c.low[k + 1] - span_low)));
    const __m256i x = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1), order);
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(c.pairs + 4 * k));
    return _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(x, w), _mm256_set1_epi32(8192)), 14);
}

NZ_AVX2 void reduce_8888(const unsigned char *r0, const unsigned char *r1, const BilinearColumns &c,
                         std::int32_t span_low, int span_bytes, std::uint16_t *v, unsigned char *d, int n, unsigned w1)
{
    down_bytes(r0 + span_low, r1 + span_low, v, span_bytes, w1);
    const __m256i back = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int k = 0;
    for (; k + 8 <= n; k += 8, d += 32) {
        const __m256i p = _mm256_packs_epi32(across_two(v, c, span_low, k), across_two(v, c, span_low, k + 2)), q = _mm256_packs_epi32(across_two(v, c, span_low, k + 4), across_two(v, c, span_low, k + 6));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(d), _mm256_permutevar8x32_epi32(_mm256_packus_epi16(p, q), back));
    }
    for (; k < n; ++k, d += 4) {
        const std::uint16_t *p = v + (c.low[k] - span_low);
        const unsigned wl = c.pairs[4 * k] & 0xFFFF, wr = c.pairs[4 * k] >> 16;
        for (int e = 0; e < 4; ++e) d[e] = static_cast<unsigned char>((p[e] * wl + p[4 + e] * wr + 8192) >> 14);
    }
}

NZ_AVX2 inline __m128i load16(const void *p) { return _mm_loadu_si128(static_cast<const __m128i *>(p)); }

// Four destination pixels of a row filtered across, from windows 0 and 1.
NZ_AVX2 inline __m256i paired_x4(const unsigned char *row, const std::int32_t *at, __m256i order, __m256i w)
{
    const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(load16(row + at[0])), load16(row + at[1]), 1);
    return _mm256_maddubs_epi16(_mm256_shuffle_epi8(v, order), w);
}

template <bool Two>
NZ_AVX2 void paired_rows(const unsigned char *row0, const unsigned char *row1, const PairedColumns &c,
                         std::uint16_t *out0, std::uint16_t *out1, int n)
{
    const std::int32_t *at = c.at;
    const unsigned char *order = c.order;
    const signed char *w = c.weights;
    for (; n >= 4; n -= 4, at += 2, order += 32, w += 32, out0 += 16, out1 += 16) {
        const __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(order));
        const __m256i k = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w));
        read_ahead(row0 + at[0]);
        if (Two) read_ahead(row1 + at[0]);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out0), paired_x4(row0, at, o, k));
        if (Two) _mm256_storeu_si256(reinterpret_cast<__m256i *>(out1), paired_x4(row1, at, o, k));
    }
    for (; n > 0; n -= 2, ++at, order += 16, w += 16, out0 += 8, out1 += 8)
        for (int r = 0; r < (Two ? 2 : 1); ++r) {
            const __m128i x = _mm_maddubs_epi16(_mm_shuffle_epi8(load16((r ? row1 : row0) + at[0]), load16(order)), load16(w));
            __m128i *out = reinterpret_cast<__m128i *>(r ? out1 : out0);
            if (n >= 2) _mm_storeu_si128(out, x);
            else _mm_storel_epi64(out, x);
        }
}

NZ_AVX2 void paired_8888(const unsigned char *row0, const unsigned char *row1, const PairedColumns &c,
                         std::uint16_t *out0, std::uint16_t *out1, int n)
{
    if (row1) paired_rows<true>(row0, row1, c, out0, out1, n);
    else paired_rows<false>(row0, row0, c, out0, out0, n);   // the second row unused
}

// Values a and b filtered across (rows of weight 128 - w1 and w1) filtered down.
// b - a + 32768 lies in 0 .. 65535, so an unsigned high product by m = w1 << 9
// gives floor((b - a) * w1 / 128) + 256 * w1; add = 64 - 256 * w1 takes that off.
NZ_AVX2 inline __m256i down_lanes(__m256i a, __m256i b, __m256i m, __m256i add)
{
    const __m256i t = _mm256_mulhi_epu16(_mm256_xor_si256(_mm256_sub_epi16(b, a), _mm256_set1_epi16(-32768)), m);
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(a, t), add), 7);
}

NZ_AVX2 inline __m128i down_lanes(__m128i a, __m128i b, __m256i m, __m256i add)
{
    const __m128i t = _mm_mulhi_epu16(_mm_xor_si128(_mm_sub_epi16(b, a), _mm_set1_epi16(-32768)), _mm256_castsi256_si128(m));
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(a, t), _mm256_castsi256_si128(add)), 7);
}

NZ_AVX2 inline __m256i down_x16(const std::uint16_t *h0, const std::uint16_t *h1, __m256i m, __m256i add)
{
    return down_lanes(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(h0)),
                      _mm256_loadu_si256(reinterpret_cast<const __m256i *>(h1)), m, add);
}

NZ_AVX2 inline __m256i down_weight(unsigned w1) { return _mm256_set1_epi16(static_cast<short>(static_cast<std::uint16_t>(w1 << 9))); }
NZ_AVX2 inline __m256i down_bias(unsigned w1) { return _mm256_set1_epi16(static_cast<short>(static_cast<std::uint16_t>(64 - 256 * w1))); }

// Four destination pixels of rows r0 and r1 filtered across, then down.
NZ_AVX2 inline __m256i paired_down_x4(const unsigned char *r0, const unsigned char *r1, const std::int32_t *at,
                                      const unsigned char *order, const signed char *w, __m256i m, __m256i add)
{
    const __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(order));
    const __m256i k = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w));
    return down_lanes(paired_x4(r0, at, o, k), paired_x4(r1, at, o, k), m, add);
}

// Both passes in registers: a reduction reads each source row for at most two
// destination rows, and keeping nothing between the passes is cheaper than
// sharing the rows filtered across.
NZ_AVX2 void paired_row_8888(const unsigned char *r0, const unsigned char *r1, const PairedColumns &c,
                             unsigned char *d, int n, unsigned w1)
{
    const __m256i m = down_weight(w1), add = down_bias(w1);
    const std::int32_t *at = c.at;
    const unsigned char *order = c.order;
    const signed char *w = c.weights;
    for (; n >= 8; n -= 8, at += 4, order += 64, w += 64, d += 32) {
        read_ahead(r0 + at[0]);
        read_ahead(r1 + at[0]);
        const __m256i lo = paired_down_x4(r0, r1, at, order, w, m, add);
        const __m256i hi = paired_down_x4(r0, r1, at + 2, order + 32, w + 32, m, add);
        // The packs work within each 128-bit half: pixels 0 1 4 5 | 2 3 6 7.
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(d), _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8));
    }
    if (n >= 4) {
        const __m256i v = paired_down_x4(r0, r1, at, order, w, m, add);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d),
                         _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08)));
        n -= 4, at += 2, order += 32, w += 32, d += 16;
    }
    for (; n > 0; n -= 2, ++at, order += 16, w += 16, d += 8) {
        const __m128i o = load16(order), k = load16(w);
        const __m128i a = _mm_maddubs_epi16(_mm_shuffle_epi8(load16(r0 + at[0]), o), k);
        const __m128i b = _mm_maddubs_epi16(_mm_shuffle_epi8(load16(r1 + at[0]), o), k);
        const __m128i v = down_lanes(a, b, m, add);
        const __m128i px = _mm_packus_epi16(v, v);
        if (n >= 2) _mm_storel_epi64(reinterpret_cast<__m128i *>(d), px);
        else std::memcpy(d, &px, 4);
    }
}

NZ_AVX2 void down_any(const std::uint16_t *h0, const std::uint16_t *h1, unsigned char *d, int count, unsigned w1)
{
    const __m256i m = down_weight(w1), add = down_bias(w1);
    int k = 0;
    for (; k + 32 <= count; k += 32) {
        const __m256i v = _mm256_packus_epi16(down_x16(h0 + k, h1 + k, m, add), down_x16(h0 + k + 16, h1 + k + 16, m, add));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + k), _mm256_permute4x64_epi64(v, 0xD8));
    }
    bilinear_down_scalar(h0 + k, h1 + k, d + k, count - k, w1);
}

// Four destination pixels out of the 32-byte window at p, by their places.
NZ_AVX2 inline __m256i window_x4(const unsigned char *p, std::int32_t places)
{
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    return _mm256_permutevar8x32_epi32(v, _mm256_cvtepu8_epi32(_mm_cvtsi32_si128(places)));
}

NZ_AVX2 inline __m256i window_x8(const unsigned char *s, const std::ptrdiff_t *off, std::int32_t p0, std::int32_t p1)
{
    return _mm256_inserti128_si256(window_x4(s + off[0], p0), _mm256_castsi256_si128(window_x4(s + off[4], p1)), 1);
}

NZ_AVX2 void nearest_8888(const unsigned char *s0, const unsigned char *s1, const std::ptrdiff_t *off,
                          const unsigned char *places, unsigned char *d0, unsigned char *d1, int n)
{
    // Eight pixels a store, from two windows, of both rows at once. One index
    // walks every table from its end (i386 has too few registers for a pointer
    // each: the ones it kept on the stack were a chain through memory).
    const std::ptrdiff_t whole = n & ~7;
    const std::ptrdiff_t *off_end = off + whole;
    const unsigned char *places_end = places + whole;
    unsigned char *e0 = d0 + 4 * whole, *e1 = d1 + 4 * whole;
    for (std::ptrdiff_t k = -whole; k != 0; k += 8) {
        std::int32_t p0, p1;
        std::memcpy(&p0, places_end + k, 4);
        std::memcpy(&p1, places_end + k + 4, 4);
        const std::ptrdiff_t *o = off_end + k;
        if ((p0 | p1) < 0) {
            nearest_pixels(s0, s1, o, e0 + 4 * k, e1 + 4 * k, 8);
            continue;
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(e0 + 4 * k), window_x8(s0, o, p0, p1));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(e1 + 4 * k), window_x8(s1, o, p0, p1));
    }
    nearest_pixels(s0, s1, off_end, e0, e1, n & 7);
}

#undef NZ_AVX2

} // namespace

BilinearReduce bilinear_reduce_avx2() { return reduce_8888; }
BilinearPaired bilinear_paired_avx2() { return paired_8888; }
BilinearPairedRow bilinear_paired_row_avx2() { return paired_row_8888; }
BilinearDown bilinear_down_avx2() { return down_any; }
NearestWindows nearest_windows_avx2() { return {nearest_8888, 4}; }

} // namespace nz

#else

nz::BilinearReduce nz::bilinear_reduce_avx2() { return nullptr; }
nz::BilinearPaired nz::bilinear_paired_avx2() { return nullptr; }
nz::BilinearPairedRow nz::bilinear_paired_row_avx2() { return nullptr; }
nz::BilinearDown nz::bilinear_down_avx2() { return nullptr; }
nz::NearestWindows nz::nearest_windows_avx2() { return {nullptr, 4}; }

#endif

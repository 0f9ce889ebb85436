// SSE2 and SSSE3 rows. Each works on whole groups of pixels and leaves the
// last few of a row to the scalar code of its own format, so that no load or
// store passes the row's end.
#include "convert_simd.h"

#include "pixel_formats.h"
#include "common/cpu_features.h"

#include <cstdint>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#  include <immintrin.h>
// Gates all the vector code and its scalar helpers. Without it the selectors at the end return
// nullptr and the tier is none.
#  define NZ_X86_ROWS 1
#endif

namespace nz {

namespace {

// Highest tier the selectors may use. It is read on each selection, not by the rows themselves.
RowTier tier_cap = RowTier::avx2;

// True when byte 0 of a 24-bit pixel holds bits 0-7, byte 1 bits 8-15 and byte 2 bits 16-23. The
// shuffles and store24 have that order built in, so accelerated_row offers 24-bit rows only when
// this holds.
bool host_24bit_order_is_native()
{
    return ibyteshift[0] == 0 && ibyteshift[1] == 8 && ibyteshift[2] == 16;
}

#ifdef NZ_X86_ROWS

using Features = NzCpuFeatures;

const Features &detected() { return nz_cpu_features(); }

// The processor's features, limited by the cap.
Features features()
{
    // A copy, so that the cap never alters the detected set. The comparisons need RowTier to
    // ascend from sse2 through ssse3 to avx2: a cap of ssse3 clears avx2 and keeps the two below
    // it.
    Features f = detected();
    f.avx2 = f.avx2 && tier_cap >= RowTier::avx2;
    f.ssse3 = f.ssse3 && tier_cap >= RowTier::ssse3;
    f.sse2 = f.sse2 && tier_cap >= RowTier::sse2;
    return f;
}

// These go through memcpy because row pointers need not be aligned for the wider type.
inline std::uint32_t load32(const unsigned char *p) { std::uint32_t v; std::memcpy(&v, p, 4); return v; }
inline std::uint16_t load16(const unsigned char *p) { std::uint16_t v; std::memcpy(&v, p, 2); return v; }
inline void store32(unsigned char *p, std::uint32_t v) { std::memcpy(p, &v, 4); }
inline void store16(unsigned char *p, std::uint32_t v) { const auto t = static_cast<std::uint16_t>(v); std::memcpy(p, &t, 2); }
// Writes exactly three bytes, so the last pixel of a row does not touch what follows it.
inline void store24(unsigned char *p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
}

// ---- the scalar pixel rules the rows reproduce ------------------------------------

inline std::uint32_t expand5(std::uint32_t x) { return iexpand5[x]; }
// Both table reads index without a check, so callers mask or shift the field down to 5 or 6 bits
// first.
inline std::uint32_t expand6(std::uint32_t x) { return iexpand6[x]; }

// Table path: green is the OR of the decodes of its bits in each byte.
inline std::uint32_t table_565_to_rgb(std::uint32_t p)
{
    // Bits 5-7 of the pixel lie in its low byte and bits 8-10 in its high byte, which gives the
    // masks 7 and 56. The OR of two floored decodes can differ from decoding all six bits at once,
    // so the two must not be merged.
    const std::uint32_t g = (p >> 5) & 63;
    return expand5(p >> 11) << 16 | (expand6(g & 7) | expand6(g & 56)) << 8 | expand5(p & 31);
}
inline std::uint32_t table_555_to_rgb(std::uint32_t p)
{
    // Here the high byte holds only two green bits, hence the mask 24. Bit 15 of the pixel is
    // unused, and the mask on red discards it.
    const std::uint32_t g = (p >> 5) & 31;
    return expand5((p >> 10) & 31) << 16 | (expand5(g & 7) | expand5(g & 24)) << 8 | expand5(p & 31);
}
inline std::uint32_t shift_8888_to_565(std::uint32_t p)
{
    // Low bits are cut off, not rounded: 0x00FF8040 gives 0xF800 | 0x0400 | 0x0008 = 0xFC08.
    return (p >> 8 & 0xF800) | (p >> 5 & 0x07E0) | (p >> 3 & 0x001F);
}
inline std::uint32_t shift_8888_to_555(std::uint32_t p)
{
    // Green keeps five bits here and bit 15 stays zero: 0x00FF8040 gives 0x7C00 | 0x0200 | 0x0008
    // = 0x7E08.
    return (p >> 9 & 0x7C00) | (p >> 6 & 0x03E0) | (p >> 3 & 0x001F);
}

// ---- SSE2 ---------------------------------------------------------------------------

// floor(x * 255 / 31) and floor(x * 255 / 63) in 16-bit lanes, x < 32 and x < 64.
__attribute__((target("sse2"))) inline __m128i expand5_x8(__m128i x)
{
    // 255/31 is 8 + 7/31, so the result is 8x plus floor(7x / 31), the division done as a multiply
    // by 2115 and a shift by 16. The factor is 65536/31 rounded up: at x = 31, 217 * 2115 >> 16 is
    // 7 and the sum 255, while 2114 would give 6.
    const __m128i seven_x = _mm_sub_epi16(_mm_slli_epi16(x, 3), x);
    return _mm_add_epi16(_mm_slli_epi16(x, 3), _mm_mulhi_epu16(seven_x, _mm_set1_epi16(2115)));
}
__attribute__((target("sse2"))) inline __m128i expand6_x8(__m128i x)
{
    // 255/63 is 4 + 1/21, and 3121 is 65536/21 rounded up. At x = 63 this gives 252 + 3 = 255;
    // 3120 would give 254.
    return _mm_add_epi16(_mm_slli_epi16(x, 2), _mm_mulhi_epu16(x, _mm_set1_epi16(3121)));
}

// Eight 16-bit source pixels to eight 0x00RRGGBB values, by the table rule.
template <bool From565>
__attribute__((target("sse2"))) inline void table_rgb_x8(__m128i p, __m128i &lo, __m128i &hi)
{
    __m128i r, g, b;
    const __m128i m31 = _mm_set1_epi16(31);
    b = expand5_x8(_mm_and_si128(p, m31));
    if (From565) {
        // The logical shift leaves only the five red bits, so no mask is needed, unlike in the 555
        // branch.
        r = expand5_x8(_mm_srli_epi16(p, 11));
        const __m128i g6 = _mm_and_si128(_mm_srli_epi16(p, 5), _mm_set1_epi16(63));
        // Example: g6 = 45 splits into 5 and 40, which decode to 20 and 161, and their OR is 181.
        // Decoding 45 whole would give 182 and break the match with table_565_to_rgb.
        g = _mm_or_si128(expand6_x8(_mm_and_si128(g6, _mm_set1_epi16(7))),
                         expand6_x8(_mm_and_si128(g6, _mm_set1_epi16(56))));
    } else {
        r = expand5_x8(_mm_and_si128(_mm_srli_epi16(p, 10), m31));
        const __m128i g5 = _mm_and_si128(_mm_srli_epi16(p, 5), m31);
        g = _mm_or_si128(expand5_x8(_mm_and_si128(g5, _mm_set1_epi16(7))),
                         expand5_x8(_mm_and_si128(g5, _mm_set1_epi16(24))));
    }
    // Each decoded value is at most 255, so green shifted by 8 and blue share a 16-bit lane
    // without overlap. Interleaving with red puts red in the upper half of each 32-bit pixel and
    // zero in the top byte: lo gets pixels 0-3, hi pixels 4-7.
    const __m128i gb = _mm_or_si128(_mm_slli_epi16(g, 8), b);
    lo = _mm_unpacklo_epi16(gb, r);
    hi = _mm_unpackhi_epi16(gb, r);
}

__attribute__((target("sse2"))) void row_565_to_8888_table_sse2(const unsigned char *s, unsigned char *d, int w)
{
    int x = 0;
    for (; x + 8 <= w; x += 8, s += 16, d += 32) {
        __m128i lo, hi;
        table_rgb_x8<true>(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s)), lo, hi);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 16), hi);
    }
    // s and d have moved on with the blocks, so this resumes where they stopped: with w = 21, 16
    // pixels go through the blocks and 5 through here. Both must give the same value, or a colour
    // would depend on its column.
    for (; x < w; ++x, s += 2, d += 4) store32(d, table_565_to_rgb(load16(s)));
}

__attribute__((target("sse2"))) void row_555_to_8888_table_sse2(const unsigned char *s, unsigned char *d, int w)
{
    int x = 0;
    for (; x + 8 <= w; x += 8, s += 16, d += 32) {
        __m128i lo, hi;
        table_rgb_x8<false>(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s)), lo, hi);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 16), hi);
    }
    for (; x < w; ++x, s += 2, d += 4) store32(d, table_555_to_rgb(load16(s)));
}

// Four 32-bit pixels into four 16-bit ones, sign-extended in 32-bit lanes
// for the signed pack. Eight times the result is, for 565,
// (r & 0xF8) << 11 | (g & 0xFC) << 6 | (b & 0xF8): red and blue come from one
// multiply-add of their 16-bit halves, green is added in place.
template <bool To565>
__attribute__((target("sse2"))) inline __m128i shift_to16_x4(__m128i p)
{
    // Leaves blue in the low 16-bit half of each pixel and red in the high half, with the top byte
    // cleared.
    const __m128i rb = _mm_and_si128(p, _mm_set1_epi32(0x00F800F8));
    const __m128i g = _mm_and_si128(p, _mm_set1_epi32(To565 ? 0xFC00 : 0xF800));
    // Blue is multiplied by 1 and red by 0x0800 (565) or 0x0400 (555), then the two are added. For
    // 0x00FF8040 as 565 that is 0x7C000 + 0x40; with green's 0x2000 it makes 0x7E040, and shifted
    // right by 3, 0xFC08.
    const __m128i rb8 = _mm_madd_epi16(rb, _mm_set1_epi32(To565 ? 0x08000001 : 0x04000001));
    const __m128i v = _mm_srli_epi32(_mm_or_si128(rb8, _mm_srli_epi32(g, To565 ? 2 : 3)), 3);
    // _mm_packs_epi32 saturates to the signed 16-bit range, so a plain 0xFC08 would become 0x7FFF.
    // Sign-extended it is -1016, which packs to the same 16 bits.
    return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16);
}

template <bool To565>
__attribute__((target("sse2"))) void row_8888_to_16_sse2(const unsigned char *s, unsigned char *d, int w)
{
    int x = 0;
    for (; x + 8 <= w; x += 8, s += 32, d += 16) {
        const __m128i a = shift_to16_x4<To565>(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s)));
        const __m128i b = shift_to16_x4<To565>(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 16)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_packs_epi32(a, b));
    }
    // The scalar rules truncate just as the vector code does, so the last w % 8 pixels match the
    // rest.
    for (; x < w; ++x, s += 4, d += 2) store16(d, To565 ? shift_8888_to_565(load32(s)) : shift_8888_to_555(load32(s)));
}

// ---- AVX2 ------------------------------------------------------------------------------

template <bool To565>
__attribute__((target("avx2"))) inline __m256i shift_to16_x8(__m256i p)
{
    // The same arithmetic as shift_to16_x4 on eight pixels; a change to one has to be made in the
    // other.
    const __m256i rb = _mm256_and_si256(p, _mm256_set1_epi32(0x00F800F8));
    const __m256i g = _mm256_and_si256(p, _mm256_set1_epi32(To565 ? 0xFC00 : 0xF800));
    const __m256i rb8 = _mm256_madd_epi16(rb, _mm256_set1_epi32(To565 ? 0x08000001 : 0x04000001));
    const __m256i v = _mm256_srli_epi32(_mm256_or_si256(rb8, _mm256_srli_epi32(g, To565 ? 2 : 3)), 3);
    return _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16);
}

template <bool To565>
__attribute__((target("avx2"))) void row_8888_to_16_avx2(const unsigned char *s, unsigned char *d, int w)
{
    int x = 0;
    for (; x + 16 <= w; x += 16, s += 64, d += 32) {
        // a holds pixels 0-7 and b pixels 8-15. The pack leaves them in quarters as 0-3, 8-11,
        // 4-7, 12-15, and 0xD8 selects quarters 0, 2, 1, 3.
        const __m256i a = shift_to16_x8<To565>(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(s)));
        const __m256i b = shift_to16_x8<To565>(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + 32)));
        // The pack works within each 128-bit half; the permute puts the pixels back in order.
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(d), _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8));
    }
    // Up to 15 pixels are left for the scalar rule here, against 7 in the SSE2 row.
    for (; x < w; ++x, s += 4, d += 2) store16(d, To565 ? shift_8888_to_565(load32(s)) : shift_8888_to_555(load32(s)));
}

// ---- SSSE3: 24-bit rows ----------------------------------------------------------------

// Sixteen 0x00RRGGBB values to 48 bytes of 24-bit pixels.
__attribute__((target("ssse3"))) inline void store_24_x16(unsigned char *d, __m128i p0, __m128i p1, __m128i p2, __m128i p3)
{
    // The -1 entries zero the last four bytes of each shuffled group, which the ORs below rely on.
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m128i a = _mm_shuffle_epi8(p0, pack), b = _mm_shuffle_epi8(p1, pack);
    const __m128i c = _mm_shuffle_epi8(p2, pack), e = _mm_shuffle_epi8(p3, pack);
    // The 12-byte groups are split 12 + 4, 8 + 8 and 4 + 12 over the three stores, so exactly 48
    // bytes are written.
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_or_si128(a, _mm_slli_si128(b, 12)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 16), _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 32), _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(e, 4)));
}

__attribute__((target("ssse3"))) void row_8888_to_888_ssse3(const unsigned char *s, unsigned char *d, int w)
{
    int x = 0;
    for (; x + 16 <= w; x += 16, s += 64, d += 48) {
        const __m128i *v = reinterpret_cast<const __m128i *>(s);
        store_24_x16(d, _mm_loadu_si128(v), _mm_loadu_si128(v + 1), _mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3));
    }
    for (; x < w; ++x, s += 4, d += 3) store24(d, load32(s) & 0xFFFFFF);
}

__attribute__((target("ssse3"))) void row_888_to_8888_ssse3(const unsigned char *s, unsigned char *d, int w)
{
    // Each -1 puts a zero in the fourth byte of a pixel, as the scalar tail does.
    const __m128i widen = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    int x = 0;
    for (; x + 16 <= w; x += 16, s += 48, d += 64) {
        const __m128i *v = reinterpret_cast<const __m128i *>(s);
        const __m128i a = _mm_loadu_si128(v), b = _mm_loadu_si128(v + 1), c = _mm_loadu_si128(v + 2);
        __m128i *o = reinterpret_cast<__m128i *>(d);
        _mm_storeu_si128(o, _mm_shuffle_epi8(a, widen));
        // The window is bytes 12-27 of the block, of which the shuffle uses the first 12, pixels
        // 4-7. The next two windows start at bytes 24 and 36.
        _mm_storeu_si128(o + 1, _mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), widen));
        _mm_storeu_si128(o + 2, _mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), widen));
        _mm_storeu_si128(o + 3, _mm_shuffle_epi8(_mm_srli_si128(c, 4), widen));
    }
    // Read byte by byte, because a 32-bit load of the last pixel would pass the end of the row.
    for (; x < w; ++x, s += 3, d += 4) store32(d, s[0] | s[1] << 8 | static_cast<std::uint32_t>(s[2]) << 16);
}

template <bool From565>
__attribute__((target("ssse3"))) void row_16_to_888_table_ssse3(const unsigned char *s, unsigned char *d, int w)
{
    int x = 0;
    for (; x + 16 <= w; x += 16, s += 32, d += 48) {
        __m128i p0, p1, p2, p3;
        table_rgb_x8<From565>(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s)), p0, p1);
        table_rgb_x8<From565>(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 16)), p2, p3);
        store_24_x16(d, p0, p1, p2, p3);
    }
    // For 24-bit output the table rule is the same as for 32-bit, with only the zero top byte
    // dropped.
    for (; x < w; ++x, s += 2, d += 3) store24(d, From565 ? table_565_to_rgb(load16(s)) : table_555_to_rgb(load16(s)));
}

// ---- palette best fit --------------------------------------------------------------------

// Distances of eight palette entries from the target, in the entry order
// that hadd leaves: 0, 1, 4, 5, 2, 3, 6, 7.
__attribute__((target("avx2"))) inline __m256i distances_x8(const IRGB *entries, __m256i target, __m256i weight)
{
    // Reads 32 bytes, so eight whole entries of 4 bytes must exist at the pointer.
    const unsigned char *p = reinterpret_cast<const unsigned char *>(entries);
    const __m256i lo = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
    const __m256i hi = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16)));
    // Lanes r, g, b, reserved of each entry: weighted differences, reserved weighted 0.
    const __m256i wlo = _mm256_mullo_epi16(_mm256_sub_epi16(lo, target), weight);
    // A difference is at most 255 and a weight at most 59, so products stay within 15045 and fit a
    // signed 16-bit lane.
    const __m256i whi = _mm256_mullo_epi16(_mm256_sub_epi16(hi, target), weight);
    // The multiply-add gives two sums per entry, red with green and blue with the zeroed reserved
    // lane; hadd joins them. It works within 128-bit halves, which causes the mixed entry order.
    // The largest distance is 65025 * 4502 = 292742550, well inside a signed 32-bit lane.
    return _mm256_hadd_epi32(_mm256_madd_epi16(wlo, wlo), _mm256_madd_epi16(whi, whi));
}

// Keeps in each lane the first of the least distances and its index.
__attribute__((target("avx2"))) inline void keep_nearer(__m256i &best, __m256i &found, __m256i d, __m256i index)
{
    // Strictly greater, so an equal distance keeps the index already held. Each chain visits its
    // entries in rising order, so that is the lowest one.
    const __m256i nearer = _mm256_cmpgt_epi32(best, d);
    best = _mm256_blendv_epi8(best, d, nearer);
    found = _mm256_blendv_epi8(found, index, nearer);
}

// The first entry at the least distance, as the scalar search finds it, in
// two independent chains (entries 16k..16k+7 and 16k+8..16k+15).
__attribute__((target("avx2"))) int bestfit_avx2(const IRGB *pal, int r, int g, int b, int count)
{
    // One 16-bit lane per component in the order of an entry's bytes, with zero for the reserved
    // one. Only the low 8 bits of r, g and b count.
    const __m256i target = _mm256_set1_epi64x(static_cast<long long>(
        static_cast<unsigned long long>(r & 255) | static_cast<unsigned long long>(g & 255) << 16 |
        static_cast<unsigned long long>(b & 255) << 32));
    // Weights 30, 59 and 11 are applied before squaring, so they act as 900, 3481 and 121, the
    // factors of the scalar tail.
    const __m256i weight = _mm256_set1_epi64x(30 | 59LL << 16 | 11LL << 32);
    // Must follow the lane order of distances_x8, or each distance would be credited to the wrong
    // entry.
    __m256i index = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
    const __m256i eight = _mm256_set1_epi32(8), sixteen = _mm256_set1_epi32(16);
    // The start value is above any real distance, so the first block always replaces it. A lane
    // that sees no entry keeps it, with index 0.
    __m256i best_a = _mm256_set1_epi32(0x7FFFFFFF), found_a = _mm256_setzero_si256();
    __m256i best_b = best_a, found_b = found_a;
    int n = 0;
    for (; n + 16 <= count; n += 16, index = _mm256_add_epi32(index, sixteen)) {
        keep_nearer(best_a, found_a, distances_x8(pal + n, target, weight), index);
        keep_nearer(best_b, found_b, distances_x8(pal + n + 8, target, weight), _mm256_add_epi32(index, eight));
    }
    // At most one block of eight remains, and index already matches n. With count = 29 the loop
    // takes 16 entries, this step 8 and the scalar tail 5. Chain a may now hold higher indices
    // than chain b, so the merge has to compare indices: at equal distances in lane 2, entry 12
    // from b beats entry 20 from a.
    if (n + 8 <= count) {
        keep_nearer(best_a, found_a, distances_x8(pal + n, target, weight), index);
        n += 8;
    }
    // Merged lane by lane: the nearer, or at an equal distance the lower index.
    const __m256i take_b = _mm256_or_si256(
        _mm256_cmpgt_epi32(best_a, best_b),
        _mm256_and_si256(_mm256_cmpeq_epi32(best_a, best_b), _mm256_cmpgt_epi32(found_a, found_b)));
    best_a = _mm256_blendv_epi8(best_a, best_b, take_b);
    found_a = _mm256_blendv_epi8(found_a, found_b, take_b);
    alignas(32) int bd[8], bi[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(bd), best_a);
    _mm256_store_si256(reinterpret_cast<__m256i *>(bi), found_a);
    int dist = 0x7FFFFFFF, at = 0;
    // Lanes are not in entry order (lane 2 starts with entry 4, lane 4 with entry 2), so ties are
    // settled by index here too.
    for (int k = 0; k < 8; ++k)
        if (bd[k] < dist || (bd[k] == dist && bi[k] < at)) { dist = bd[k]; at = bi[k]; }
    // These entries come after all those already searched, so the strict comparison keeps the
    // earlier one on a tie. If count is zero or less no loop runs and the result is 0.
    for (; n < count; ++n) {
        const int dr = pal[n].r - (r & 255), dg = pal[n].g - (g & 255), db = pal[n].b - (b & 255);
        const int e = 900 * dr * dr + 3481 * dg * dg + 121 * db * db;
        if (e < dist) { dist = e; at = n; }
    }
    return at;
}

#endif // NZ_X86_ROWS

} // namespace

// nullptr means that no vector search may be used under the present cap, so the caller needs a
// search of its own.
BestFitSearch accelerated_bestfit()
{
#ifdef NZ_X86_ROWS
    if (features().avx2) return bestfit_avx2;
#endif
    return nullptr;
}

RowConverter accelerated_row(RowPath path, int sbpp, int dbpp)
{
#ifdef NZ_X86_ROWS
    const Features f = features();
    const bool native24 = host_24bit_order_is_native();
    if (path == RowPath::table) {
        // Any sbpp other than 16 is taken as 555 on the table path, so callers must ask only for
        // 15- or 16-bit sources.
        if (f.sse2 && dbpp == 32) return sbpp == 16 ? row_565_to_8888_table_sse2 : row_555_to_8888_table_sse2;
        if (f.ssse3 && dbpp == 24 && native24)
            return sbpp == 16 ? row_16_to_888_table_ssse3<true> : row_16_to_888_table_ssse3<false>;
        return nullptr;
    }
    // The wider tier is tested first, since a processor with AVX2 would also pass the SSE2 tests
    // below. This conversion has no SSSE3 form, so a cap of ssse3 leads to the SSE2 row.
    if (f.avx2 && sbpp == 32 && dbpp == 16) return row_8888_to_16_avx2<true>;
    if (f.avx2 && sbpp == 32 && dbpp == 15) return row_8888_to_16_avx2<false>;
    if (f.sse2 && sbpp == 32 && dbpp == 16) return row_8888_to_16_sse2<true>;
    if (f.sse2 && sbpp == 32 && dbpp == 15) return row_8888_to_16_sse2<false>;
    if (f.ssse3 && native24 && sbpp == 32 && dbpp == 24) return row_8888_to_888_ssse3;
    if (f.ssse3 && native24 && sbpp == 24 && dbpp == 32) return row_888_to_8888_ssse3;
#else
    (void)path, (void)sbpp, (void)dbpp, (void)host_24bit_order_is_native;
#endif
    // Pairs without a row here, such as 16 to 15 bits, end up as nullptr, as do those whose
    // feature is absent or capped.
    return nullptr;
}

RowTier available_row_tier()
{
#ifdef NZ_X86_ROWS
    // Uses the detected set and not features(), so the answer does not change with limit_row_tier.
    const Features &f = detected();
    return f.avx2 ? RowTier::avx2 : f.ssse3 ? RowTier::ssse3 : f.sse2 ? RowTier::sse2 : RowTier::none;
#else
    return RowTier::none;
#endif
}

// Affects later selections only; function pointers already handed out stay in use. A cap above
// what the processor has enables nothing, because features() only ever clears flags.
void limit_row_tier(RowTier cap) { tier_cap = cap; }

} // namespace nz

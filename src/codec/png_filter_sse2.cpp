// SSE2 rows of the PNG reader: unfiltering Up for every pixel size and Sub,
// Average and Paeth for 3- and 4-byte pixels, where the scalar rule's chain
// through the left neighbour costs most (one pixel per step); and the
// R G B A to 32-bit pixel order; the zlib checksum; and the writer's filter choice. Loads and stores never pass
// the row's end.
#include "png.h"

#include <cstdint>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>

#define NZ_SSE2 __attribute__((target("sse2")))

namespace {

// Three-byte pixels are put together in a register: a partial copy through
// memory would stall the load behind the stores.
NZ_SSE2 inline __m128i load_pixel(const unsigned char *p, int bpp)
{
    if (bpp == 4) {
        int v;
        std::memcpy(&v, p, 4);
        return _mm_cvtsi32_si128(v);
    }
    unsigned short lo;
    std::memcpy(&lo, p, 2);
    // Only three bytes are read, so the last pixel of a row does not touch the byte after it; the
    // fourth lane is zero.
    return _mm_cvtsi32_si128(lo | p[2] << 16);
}

NZ_SSE2 inline void store_pixel(unsigned char *p, __m128i v, int bpp)
{
    const int w = _mm_cvtsi128_si32(v);
    if (bpp == 4) {
        std::memcpy(p, &w, 4);
        return;
    }
    // Two bytes and then one: a 4-byte store would overwrite the first byte of the next pixel,
    // which is still filtered.
    const unsigned short lo = static_cast<unsigned short>(w);
    std::memcpy(p, &lo, 2);
    p[2] = static_cast<unsigned char>(w >> 16);
}

template <int Bpp>
NZ_SSE2 void unfilter_sub(unsigned char *row, std::size_t n)
{
    // The pixel left of the first one counts as zero.
    __m128i a = _mm_setzero_si128();
    for (std::size_t i = 0; i + Bpp <= n; i += Bpp) {
        // The running register is the finished left pixel, so it need not be loaded back. Bytes
        // wrap modulo 256 as the format requires: 250 + 10 gives 4.
        a = _mm_add_epi8(a, load_pixel(row + i, Bpp));
        store_pixel(row + i, a, Bpp);
    }
}

template <int Bpp>
NZ_SSE2 void unfilter_average(unsigned char *row, const unsigned char *prev, std::size_t n)
{
    // _mm_avg_epu8 computes (a + b + 1) >> 1, which is one too high when a + b is odd, that is,
    // when the low bits differ. For 3 and 4 it gives 4; the xor's low bit is 1, and subtracting it
    // leaves 3.
    const __m128i one = _mm_set1_epi8(1);
    __m128i a = _mm_setzero_si128();
    for (std::size_t i = 0; i + Bpp <= n; i += Bpp) {
        const __m128i b = load_pixel(prev + i, Bpp);
        // (a + b) >> 1 from the rounding-up average
        const __m128i avg = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
        a = _mm_add_epi8(load_pixel(row + i, Bpp), avg);
        store_pixel(row + i, a, Bpp);
    }
}

// The larger of x and -x. Correct for anything but -32768; the differences passed in stay within
// -510 to 510.
NZ_SSE2 inline __m128i abs16(__m128i x) { return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x)); }

// Each mask lane must be all ones or all zeros, as the compares produce; anything else would mix
// bits of both values.
NZ_SSE2 inline __m128i select(__m128i mask, __m128i yes, __m128i no)
{
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

template <int Bpp>
NZ_SSE2 void unfilter_paeth(unsigned char *row, const unsigned char *prev, std::size_t n)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i a = zero, c = zero;   // 16-bit lanes
    for (std::size_t i = 0; i + Bpp <= n; i += Bpp) {
        // Widened to 16 bits because the differences below are signed and reach 510 in size.
        const __m128i b = _mm_unpacklo_epi8(load_pixel(prev + i, Bpp), zero);
        const __m128i x = load_pixel(row + i, Bpp);
        const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
        // With p = a + b - c, the distances |p - a|, |p - b| and |p - c| reduce to |b - c|, |a -
        // c| and |(b - c) + (a - c)|, so p itself is not needed. For a = 10, b = 20, c = 12 they
        // are 8, 2 and 6, and b is picked.
        const __m128i pa = abs16(bc), pb = abs16(ac), pc = abs16(_mm_add_epi16(bc, ac));
        // a when pa <= pb and pa <= pc; else b when pb <= pc; else c
        const __m128i not_a = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
        // Strictly greater, so a tie between b and c goes to b; the order a, b, c on ties is part
        // of the format.
        const __m128i bc_pick = select(_mm_cmpgt_epi16(pb, pc), c, b);
        const __m128i pred = select(not_a, bc_pick, a);
        // The prediction is one of three byte values, so the saturating pack does not change it;
        // the addition wraps.
        const __m128i out = _mm_add_epi8(x, _mm_packus_epi16(pred, zero));
        store_pixel(row + i, out, Bpp);
        // The left neighbour must be the reconstructed pixel, not the filtered x.
        a = _mm_unpacklo_epi8(out, zero);
        // The pixel above becomes the upper-left one of the next step, already widened.
        c = b;
    }
}

// Four pixels at a time: red and blue trade places within each 32-bit word.
NZ_SSE2 std::size_t rgba_to_argb(const unsigned char *src, unsigned char *dst, std::size_t n)
{
    // Selects green and alpha, which keep their places. A little-endian load of R G B A gives
    // 0xAABBGGRR: 0x80112233 has red 0x33 and blue 0x11, and comes out as 0x80332211.
    const __m128i ga = _mm_set1_epi32(static_cast<int>(0xFF00FF00u));
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 4 * i));
        const __m128i rb = _mm_andnot_si128(ga, v);
        const __m128i out = _mm_or_si128(_mm_and_si128(v, ga), _mm_or_si128(_mm_slli_epi32(rb, 16), _mm_srli_epi32(rb, 16)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 4 * i), out);
    }
    // The number of pixels converted, a multiple of four; up to three at the end are left to the
    // caller.
    return i;
}

NZ_SSE2 void unfilter_up(unsigned char *row, const unsigned char *prev, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(prev + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(row + i), _mm_add_epi8(x, b));
    }
    // The last bytes, fewer than 16, one by one.
    for (; i < n; ++i) row[i] = static_cast<unsigned char>(row[i] + prev[i]);
}

// The four predictions of 16 bytes for filtering (no chain: every input is a
// byte of the unfiltered rows).
struct Predictions {
    __m128i sub, up, average, paeth;
};

NZ_SSE2 inline Predictions predict(const unsigned char *row, const unsigned char *prev, std::size_t i, int bpp)
{
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1);
    // Reads from i - bpp, so i must be at least bpp, and 16 bytes must remain in both rows from i
    // on.
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + i - bpp));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(prev + i));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(prev + i - bpp));
    Predictions p;
    p.sub = a;
    p.up = b;
    p.average = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
    __m128i half[2];
    // The low eight bytes, then the high eight, by the same steps as unfilter_paeth.
    for (int k = 0; k < 2; ++k) {
        const __m128i a16 = k ? _mm_unpackhi_epi8(a, zero) : _mm_unpacklo_epi8(a, zero);
        const __m128i b16 = k ? _mm_unpackhi_epi8(b, zero) : _mm_unpacklo_epi8(b, zero);
        const __m128i c16 = k ? _mm_unpackhi_epi8(c, zero) : _mm_unpacklo_epi8(c, zero);
        const __m128i bc = _mm_sub_epi16(b16, c16), ac = _mm_sub_epi16(a16, c16);
        const __m128i pa = abs16(bc), pb = abs16(ac), pc = abs16(_mm_add_epi16(bc, ac));
        const __m128i not_a = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
        half[k] = select(not_a, select(_mm_cmpgt_epi16(pb, pc), c16, b16), a16);
    }
    p.paeth = _mm_packus_epi16(half[0], half[1]);
    return p;
}

// A filtered byte's weight, its distance from zero as a signed byte, summed.
NZ_SSE2 inline __m128i add_weights(__m128i sum, __m128i v)
{
    // The unsigned minimum of v and -v: 250 weighs 6, and 128 weighs 128.
    const __m128i w = _mm_min_epu8(v, _mm_sub_epi8(_mm_setzero_si128(), v));
    // The sum of absolute differences from zero adds the weights up into two 64-bit halves, which
    // total() joins.
    return _mm_add_epi64(sum, _mm_sad_epu8(w, _mm_setzero_si128()));
}

NZ_SSE2 inline unsigned long long total(__m128i sum)
{
    alignas(16) unsigned long long s[2];
    _mm_store_si128(reinterpret_cast<__m128i *>(s), sum);
    return s[0] + s[1];
}

NZ_SSE2 inline __m128i filtered(int type, __m128i x, const Predictions &p)
{
    switch (type) {
    case kPngSub: return _mm_sub_epi8(x, p.sub);
    case kPngUp: return _mm_sub_epi8(x, p.up);
    case kPngAverage: return _mm_sub_epi8(x, p.average);
    case kPngPaeth: return _mm_sub_epi8(x, p.paeth);
    default: return x;
    }
}

} // namespace

// The first 16 bytes (where the left neighbours run out) and the last few
// take the scalar rule; the middle goes 16 bytes at a time.
NZ_SSE2 int png_choose_filter_sse2(const unsigned char *row, const unsigned char *prev, std::size_t n, int bpp,
        unsigned char *out)
{
    // With 32 bytes there is at least one full block after the first 16. From offset 16, a bpp
    // above 16 would make predict read before the row.
    if (n < 32 || bpp > 16) return png_choose_filter_scalar(row, prev, n, bpp, out);
    // The middle is a whole number of blocks: for n = 100, (100 - 16) % 16 is 4, so end is 96 and
    // five blocks run from 16 to 96.
    const std::size_t end = n - (n - 16) % 16;
    unsigned long long sums[5];
    for (int type = 0; type <= kPngPaeth; ++type) {
        // Here `out` is scratch space, overwritten by each type in turn, so it must not overlap
        // `row` or `prev`.
        png_filter_row(type, row, prev, 16, bpp, out);
        png_filter_row_tail(type, row, prev, end, n, bpp, out);
        unsigned long long s = 0;
        // The same weight as add_weights gives, so that the scalar and vector sums can be added.
        for (std::size_t i = 0; i < 16; ++i) s += out[i] < 128 ? out[i] : 256u - out[i];
        for (std::size_t i = end; i < n; ++i) s += out[i] < 128 ? out[i] : 256u - out[i];
        sums[type] = s;
    }
    __m128i acc[5] = {};
    for (std::size_t i = 16; i < end; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + i));
        // The predictions do not depend on the filter type, so one set serves all five sums.
        const Predictions p = predict(row, prev, i, bpp);
        for (int type = 0; type <= kPngPaeth; ++type) acc[type] = add_weights(acc[type], filtered(type, x, p));
    }
    int best = kPngNone;
    for (int type = 0; type <= kPngPaeth; ++type) {
        sums[type] += total(acc[type]);
        // Strictly less, so the lowest-numbered type wins a tie. sums[best] is already complete,
        // since best never runs ahead of type.
        if (sums[type] < sums[best]) best = type;
    }
    // The trials left the last type's bytes in `out`, so both ends are filtered again with the
    // winner.
    png_filter_row(best, row, prev, 16, bpp, out);
    png_filter_row_tail(best, row, prev, end, n, bpp, out);
    for (std::size_t i = 16; i < end; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), filtered(best, x, predict(row, prev, i, bpp)));
    }
    return best;
}

// s1 and s2 of 16-byte blocks at once: s1 through the sum of absolute
// differences from zero, s2 through products with the weights 16 down to 1.
NZ_SSE2 std::uint32_t png_adler32_sse2(std::uint32_t adler, const unsigned char *p, std::size_t n)
{
    constexpr std::uint32_t kBase = 65521;
    constexpr std::size_t kMaxBlocks = 5552 / 16;   // sums stay within 32 bits between reductions
    std::uint64_t s1 = adler & 0xFFFF, s2 = adler >> 16;
    const __m128i zero = _mm_setzero_si128();
    // Within a block the first byte enters s2 16 times and the last one once.
    const __m128i w_lo = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9), w_hi = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
    while (n >= 16) {
        std::size_t blocks = n / 16;
        if (blocks > kMaxBlocks) blocks = kMaxBlocks;
        n -= blocks * 16;
        __m128i vs1 = zero, vs2 = zero, vps = zero;
        for (std::size_t b = 0; b < blocks; ++b, p += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            // Adds up s1 as it stood before each block, so it must come before vs1 is updated;
            // each such value counts 16 times in s2.
            vps = _mm_add_epi32(vps, vs1);
            vs1 = _mm_add_epi32(vs1, _mm_sad_epu8(x, zero));
            vs2 = _mm_add_epi32(vs2, _mm_madd_epi16(_mm_unpacklo_epi8(x, zero), w_lo));
            vs2 = _mm_add_epi32(vs2, _mm_madd_epi16(_mm_unpackhi_epi8(x, zero), w_hi));
        }
        alignas(16) std::uint32_t a1[4], a2[4], ap[4];
        _mm_store_si128(reinterpret_cast<__m128i *>(a1), vs1);
        _mm_store_si128(reinterpret_cast<__m128i *>(a2), vs2);
        _mm_store_si128(reinterpret_cast<__m128i *>(ap), vps);
        // Needs s1 from before this batch, hence ahead of its update. Sixteen bytes of 1 starting
        // from adler 1: s2 = 16 * 1 + 0 + 136 = 152, then s1 = 17.
        s2 += 16 * blocks * s1 + 16 * (std::uint64_t(ap[0]) + ap[1] + ap[2] + ap[3]) +
              (std::uint64_t(a2[0]) + a2[1] + a2[2] + a2[3]);
        // _mm_sad_epu8 fills only lanes 0 and 2; the other two stay zero.
        s1 += std::uint64_t(a1[0]) + a1[2];
        s1 %= kBase;
        s2 %= kBase;
    }
    // At most 15 bytes remain, too few to overflow, so one reduction at the return is enough.
    for (; n > 0; --n) {
        s1 += *p++;
        s2 += s1;
    }
    return static_cast<std::uint32_t>((s2 % kBase) << 16 | (s1 % kBase));
}

std::size_t png_rgba_to_argb_sse2(const unsigned char *src, unsigned char *dst, std::size_t n)
{
    return rgba_to_argb(src, dst, n);
}

// True when the row has been unfiltered; false leaves it untouched.
bool png_unfilter_row_sse2(int type, unsigned char *row, const unsigned char *prev, std::size_t n, int bpp)
{
    if (type == kPngUp) {
        unfilter_up(row, prev, n);
        return true;
    }
    // The pixel loops stop before an incomplete pixel, so a row that is not whole pixels is
    // refused rather than left half done.
    if ((bpp != 3 && bpp != 4) || n % static_cast<std::size_t>(bpp) != 0) return false;
    switch (type) {
    case kPngSub:
        if (bpp == 3) unfilter_sub<3>(row, n);
        else unfilter_sub<4>(row, n);
        return true;
    case kPngAverage:
        if (bpp == 3) unfilter_average<3>(row, prev, n);
        else unfilter_average<4>(row, prev, n);
        return true;
    case kPngPaeth:
        if (bpp == 3) unfilter_paeth<3>(row, prev, n);
        else unfilter_paeth<4>(row, prev, n);
        return true;
    default:
        return false;   // None needs nothing
    }
}

#else

// False reports that the row has not been touched.
bool png_unfilter_row_sse2(int, unsigned char *, const unsigned char *, std::size_t, int) { return false; }
// Zero pixels converted, so the whole row is left to the caller.
std::size_t png_rgba_to_argb_sse2(const unsigned char *, unsigned char *, std::size_t) { return 0; }
std::uint32_t png_adler32_sse2(std::uint32_t adler, const unsigned char *, std::size_t) { return adler; }
int png_choose_filter_sse2(const unsigned char *row, const unsigned char *prev, std::size_t n, int bpp, unsigned char *out)
{
    return png_choose_filter_scalar(row, prev, n, bpp, out);
}

#endif

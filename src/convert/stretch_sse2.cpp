// SSE2 rows of the stretch: nearest neighbour and whole-factor enlargement of
// 32-bit pixels, and
// the passes of the bilinear filter, across for 32-bit pixels (two pixels a
// step, each from one 8-byte load of two neighbours) and down for any pixel
// width (eight bytes a step). Values filtered across are at most 255 * 128,
// so signed 16-bit lanes hold them.
#include "stretch.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

#include <cstring>

namespace nz {
namespace {

#define NZ_SSE2 __attribute__((target("sse2")))

// Pixels k and k + 1 of a source row filtered across, unrounded, 16 bits a byte.
NZ_SSE2 inline __m128i across_pair(const unsigned char *row, const BilinearColumns &c, int k)
{
    // Zero interleaved above the bytes widens them to 16 bits, as SSE2 has no byte multiply.
    const __m128i zero = _mm_setzero_si128();
    const __m128i p0 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + c.low[k]));
    const __m128i p1 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + c.low[k + 1]));
    // Eight 16-bit weights a pixel: four for the bytes of the left neighbour, then four for the
    // right. Pixel k uses the register at w, pixel k + 1 the next.
    const __m128i *w = reinterpret_cast<const __m128i *>(c.lanes + 8 * k);
    const __m128i x0 = _mm_mullo_epi16(_mm_unpacklo_epi8(p0, zero), _mm_loadu_si128(w));
    const __m128i x1 = _mm_mullo_epi16(_mm_unpacklo_epi8(p1, zero), _mm_loadu_si128(w + 1));
    // The low halves hold the left products of both pixels, the high halves the right ones, so one
    // addition finishes both, with pixel k in the low half.
    return _mm_add_epi16(_mm_unpacklo_epi64(x0, x1), _mm_unpackhi_epi64(x0, x1));
}

NZ_SSE2 void across_8888(const unsigned char *row, const BilinearColumns &c, std::uint16_t *out, int n)
{
    int k = 0;
    // Each destination pixel from the 8 bytes of a pair of neighbours, weighted lane by lane.
    for (; k + 2 <= n; k += 2, out += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), across_pair(row, c, k));
    // At most one pixel is left. The tables are moved on by k so that index 0 means that pixel;
    // out has already advanced in the loop.
    const BilinearColumns rest{c.first + k, c.second + k, c.weight + k, nullptr, nullptr, nullptr};
    bilinear_across_scalar<4>(row, rest, out, n - k);
}

// Here count is in bytes of the row, not pixels, which is why one loop serves every pixel width.
NZ_SSE2 void down(const std::uint16_t *h0, const std::uint16_t *h1, unsigned char *d, int count, unsigned w1)
{
    // The low half of each lane weighs h0 and the high half h1, matching the interleaving of a
    // before b below. Both passes scale by 128, so the sum carries 14 fraction bits and 8192 is
    // one half. With both values 255 * 128 = 32640 and w1 = 32, 32640 * 96 + 32640 * 32 = 4177920,
    // and adding 8192 and shifting gives 255 again.
    const __m128i w = _mm_set1_epi32(static_cast<int>(w1 << 16 | (128 - w1))), half = _mm_set1_epi32(8192);
    int k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h0 + k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h1 + k));
        const __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), w), half), 14);
        const __m128i hi = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), w), half), 14);
        const __m128i v = _mm_packs_epi32(lo, hi);
        // The results are already within 0 .. 255, so the packs only narrow them; the upper eight
        // bytes are a copy and are not stored.
        _mm_storel_epi64(reinterpret_cast<__m128i *>(d + k), _mm_packus_epi16(v, v));
    }
    bilinear_down_scalar(h0 + k, h1 + k, d + k, count - k, w1);
}

// Does both passes two pixels at a time with the rows filtered across kept in registers, so it
// needs no buffer between them. The arithmetic is that of down, and the rounding comes once, at
// the end.
NZ_SSE2 void row_8888(const unsigned char *r0, const unsigned char *r1, const BilinearColumns &c,
                      unsigned char *d, int n, unsigned w1)
{
    const __m128i w = _mm_set1_epi32(static_cast<int>(w1 << 16 | (128 - w1))), half = _mm_set1_epi32(8192);
    int k = 0;
    for (; k + 2 <= n; k += 2, d += 8) {
        const __m128i a = across_pair(r0, c, k), b = across_pair(r1, c, k);
        const __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), w), half), 14);
        const __m128i hi = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), w), half), 14);
        const __m128i v = _mm_packs_epi32(lo, hi);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(d), _mm_packus_epi16(v, v));
    }
    // An odd n leaves one pixel, whose four bytes go through the scalar passes by way of two small
    // buffers. d already points at it, while the column tables still need k added.
    if (k < n) {
        const BilinearColumns rest{c.first + k, c.second + k, c.weight + k, nullptr, nullptr, nullptr};
        std::uint16_t h0[4], h1[4];
        bilinear_across_scalar<4>(r0, rest, h0, 1);
        bilinear_across_scalar<4>(r1, rest, h1, 1);
        bilinear_down_scalar(h0, h1, d, 4, w1);
    }
}

// The copy allows a pixel at any address and reads exactly four bytes, so the last pixel of a row
// is not read past.
NZ_SSE2 inline __m128i pixel(const unsigned char *p)
{
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}

// Four pixels gathered into one register, one store.
NZ_SSE2 void nearest_8888(const unsigned char *s, const std::ptrdiff_t *off, unsigned char *d, int n)
{
    int k = 0;
    for (; k + 4 <= n; k += 4, d += 16) {
        // off holds byte offsets from s, in destination order; each unpack puts two pixels in the
        // low half, and the last one joins the halves.
        const __m128i lo = _mm_unpacklo_epi32(pixel(s + off[k]), pixel(s + off[k + 1]));
        const __m128i hi = _mm_unpacklo_epi32(pixel(s + off[k + 2]), pixel(s + off[k + 3]));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_unpacklo_epi64(lo, hi));
    }
    for (; k < n; ++k, d += 4) std::memcpy(d, s + off[k], 4);
}

// Four source pixels at a time, in destination order, each written F times.
template <int F, bool Reverse>
NZ_SSE2 void replicate_8888(const unsigned char *s, unsigned char *d, int count)
{
    int x = 0;
    // count is in source pixels. In reverse, s points at the pixel that comes first in the
    // destination, so the load starts 12 bytes before it and the shuffle 0x1B turns the four
    // around.
    for (; x + 4 <= count; x += 4, s += Reverse ? -16 : 16, d += 16 * F) {
        const __m128i v = Reverse ? _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s - 12)), 0x1B)
                                  : _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
        __m128i *o = reinterpret_cast<__m128i *>(d);
        if (F == 2) {
            _mm_storeu_si128(o, _mm_unpacklo_epi32(v, v));
            _mm_storeu_si128(o + 1, _mm_unpackhi_epi32(v, v));
        } else if (F == 3) {
            // Source pixels A B C D become A A A B, B B C C, C D D D.
            _mm_storeu_si128(o, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 0, 0)));
            _mm_storeu_si128(o + 1, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 2, 1, 1)));
            _mm_storeu_si128(o + 2, _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 2)));
        } else {
            _mm_storeu_si128(o, _mm_shuffle_epi32(v, 0x00));
            _mm_storeu_si128(o + 1, _mm_shuffle_epi32(v, 0x55));
            _mm_storeu_si128(o + 2, _mm_shuffle_epi32(v, 0xAA));
            _mm_storeu_si128(o + 3, _mm_shuffle_epi32(v, 0xFF));
        }
    }
    // Up to three source pixels remain; s and d were moved along by the loop, and the step keeps
    // the direction.
    replicate_scalar<4>(s, Reverse ? -4 : 4, d, count - x, F);
}

#undef NZ_SSE2

} // namespace

// The getters only hand out a function and do not ask whether the processor has SSE2; that has to
// be settled before the row is called.
NearestRow nearest_row_sse2() { return nearest_8888; }

ReplicateRow replicate_row_sse2(int factor, bool reverse)
{
    // Factor and direction become template constants, so the loops carry no test for them. Any
    // factor but 2, 3 and 4 gets null, which the caller has to expect.
    switch (factor) {
    case 2: return reverse ? replicate_8888<2, true> : replicate_8888<2, false>;
    case 3: return reverse ? replicate_8888<3, true> : replicate_8888<3, false>;
    case 4: return reverse ? replicate_8888<4, true> : replicate_8888<4, false>;
    default: return nullptr;
    }
}

BilinearAcross bilinear_across_sse2() { return across_8888; }
BilinearDown bilinear_down_sse2() { return down; }
BilinearRow bilinear_row_sse2() { return row_8888; }

} // namespace nz

#else

// On other processors the same names exist but return null, meaning there is no such row here.
nz::NearestRow nz::nearest_row_sse2() { return nullptr; }
nz::ReplicateRow nz::replicate_row_sse2(int, bool) { return nullptr; }
nz::BilinearAcross nz::bilinear_across_sse2() { return nullptr; }
nz::BilinearDown nz::bilinear_down_sse2() { return nullptr; }
nz::BilinearRow nz::bilinear_row_sse2() { return nullptr; }

#endif

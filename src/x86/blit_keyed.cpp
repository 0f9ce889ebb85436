// The colour-keyed routines of slot 1: one compare-and-merge per block of
// pixels instead of a compare and branch per pixel.
#include "x86.h"

#include "core/blit_rows.h"
#include "core/core.h"

#include <cstdint>
#include <cstring>

#if NZ_X86
#  include <emmintrin.h>
#  include <immintrin.h>
#  include <mmintrin.h>
#  include <xmmintrin.h>
#endif

namespace {

// The common declines: pixel sizes the routine has no loop for, negative rows.
inline bool declines(int pixelbytes, int w, int linebytes, bool with24)
{
    if (pixelbytes < 1 || pixelbytes > 4 || (pixelbytes == 3 && !with24)) return true;
    const int rowbytes = pixelbytes == 1 ? linebytes : pixelbytes * w;
    return rowbytes < 0;
}

// One row through the built-in keyed copy (24-bit rows, rows sharing bytes).
inline void generic_row(unsigned char *d, const unsigned char *s, int w, int pixelbytes, unsigned mask)
{
    iblit_mask_generic(d, 0, s, w, 1, 0, pixelbytes, w * pixelbytes, mask);
}

#if NZ_X86

// The frame every block loop shares: rows sharing bytes go through the
// built-in, whole blocks through `block`, the pixels after them one by one.
// Each block type carries its instruction set on its call operator.
template <int PB, typename Block>
__attribute__((always_inline)) inline void keyed_rows(unsigned char *dst, int dpitch,
        const unsigned char *src, int w, int h, int spitch, unsigned mask, const Block &block)
{
    constexpr int kPixels = Block::kBytes / PB;
    const std::uint32_t key = nz::pixel_key<PB>(mask);
    const int blocks = w / kPixels;
    for (int y = 0; y < h; ++y, dst += dpitch, src += spitch) {
        if (nz_rows_overlap(dst, src, w * PB)) { generic_row(dst, src, w, PB, mask); continue; }
        unsigned char *d = dst;
        const unsigned char *s = src;
        for (int b = 0; b < blocks; ++b, d += Block::kBytes, s += Block::kBytes) block(d, s);
        keyed_pixels<PB>(d, s, w - blocks * kPixels, PB, key);
        block.next_row(src + spitch);
    }
}

// ---- MMX: 16-byte blocks as two 8-byte registers -------------------------

// Read-ahead offsets from the block start, in bytes: the routines' defined
// prefetch pattern (a prefetch changes only when lines arrive, never a result).
// The mixed routine looks 16 blocks ahead in 8-bit rows and 8 in wider ones,
// and touches the destination one block (16 bytes) past the source, since the
// merge reads it after the source.
constexpr int kMixAheadSource8 = 256, kMixAheadDest8 = kMixAheadSource8 + 16;
constexpr int kMixAheadSource = 128, kMixAheadDest = kMixAheadSource + 16;
// The streaming routine never reads the destination: it reads ahead in the
// source only, at three distances.
constexpr int kStreamAheadFar = 190, kStreamAheadMid = 128, kStreamAheadNear = 80;

__attribute__((target("mmx"), always_inline)) inline __m64 load64(const unsigned char *p)
{
    __m64 v;
    std::memcpy(&v, p, 8);
    return v;
}

template <int PB>
struct MmxKey {
    __m64 key;
    __attribute__((target("mmx"))) explicit MmxKey(unsigned mask)
        : key(PB == 1 ? _mm_set1_pi8(static_cast<char>(mask))
              : PB == 2 ? _mm_set1_pi16(static_cast<short>(mask)) : _mm_set1_pi32(static_cast<int>(mask))) {}
    __attribute__((target("mmx"), always_inline)) __m64 equal(__m64 a) const
    {
        return PB == 1 ? _mm_cmpeq_pi8(a, key) : PB == 2 ? _mm_cmpeq_pi16(a, key) : _mm_cmpeq_pi32(a, key);
    }
};

// Reads the 16 destination bytes and writes back (equal AND destination) OR
// (NOT equal AND source). `Prefetch` adds the read-ahead of the SSE routine,
// emitted only inside an SSE caller; with the cache-bypassing hint it costs up
// to four times the plain loop on today's processors, so it asks for all levels.
template <int PB, bool Prefetch>
struct MergeBlock64 : MmxKey<PB> {
    static constexpr int kBytes = 16;
    using MmxKey<PB>::MmxKey;
    __attribute__((target("mmx"))) void operator()(unsigned char *d, const unsigned char *s) const
    {
        if (Prefetch) {
            __builtin_prefetch(s + (PB == 1 ? kMixAheadSource8 : kMixAheadSource), 0, 3);
            __builtin_prefetch(d + (PB == 1 ? kMixAheadDest8 : kMixAheadDest), 0, 3);
        }
        for (int half = 0; half < 16; half += 8) {
            const __m64 sv = load64(s + half), eq = this->equal(sv);
            const __m64 r = _mm_or_si64(_mm_and_si64(eq, load64(d + half)), _mm_andnot_si64(eq, sv));
            std::memcpy(d + half, &r, 8);
        }
    }
    void next_row(const unsigned char *) const {}
};

// Writes the non-key bytes through byte-masked non-temporal stores: key pixels
// are never written and the destination is never read.
template <int PB>
struct StreamBlock64 : MmxKey<PB> {
    static constexpr int kBytes = 16;
    using MmxKey<PB>::MmxKey;
    __attribute__((target("mmx,sse"))) void operator()(unsigned char *d, const unsigned char *s) const
    {
        _mm_prefetch(reinterpret_cast<const char *>(s + kStreamAheadFar), _MM_HINT_NTA);
        _mm_prefetch(reinterpret_cast<const char *>(s + kStreamAheadMid), _MM_HINT_NTA);
        _mm_prefetch(reinterpret_cast<const char *>(s + kStreamAheadNear), _MM_HINT_NTA);
        const __m64 ones = _mm_cmpeq_pi8(this->key, this->key);
        for (int half = 0; half < 16; half += 8) {
            const __m64 sv = load64(s + half);
            _mm_maskmove_si64(sv, _mm_xor_si64(this->equal(sv), ones), reinterpret_cast<char *>(d + half));
        }
    }
    __attribute__((target("sse"))) void next_row(const unsigned char *p) const
    {
        _mm_prefetch(reinterpret_cast<const char *>(p), _MM_HINT_NTA);
    }
};

// ---- SSE2 and AVX2: 32-byte blocks ----------------------------------------

template <int PB>
struct MergeBlock128 {
    static constexpr int kBytes = 32;
    __m128i key;
    __attribute__((target("sse2"))) explicit MergeBlock128(unsigned mask)
        : key(PB == 1 ? _mm_set1_epi8(static_cast<char>(mask))
              : PB == 2 ? _mm_set1_epi16(static_cast<short>(mask)) : _mm_set1_epi32(static_cast<int>(mask))) {}
    __attribute__((target("sse2"))) void operator()(unsigned char *d, const unsigned char *s) const
    {
        for (int half = 0; half < 32; half += 16) {
            const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + half));
            const __m128i eq = PB == 1 ? _mm_cmpeq_epi8(sv, key)
                             : PB == 2 ? _mm_cmpeq_epi16(sv, key) : _mm_cmpeq_epi32(sv, key);
            const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + half));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + half),
                             _mm_or_si128(_mm_and_si128(eq, dv), _mm_andnot_si128(eq, sv)));
        }
    }
    void next_row(const unsigned char *) const {}
};

template <int PB> using MmxMerge = MergeBlock64<PB, false>;
template <int PB> using MmxMergePrefetched = MergeBlock64<PB, true>;

// A keyed blit with one block family; 24-bit rows have no blocks and go
// through the built-in keyed copy.
template <template <int> class Block>
__attribute__((always_inline)) inline void keyed_blit(unsigned char *dst, int dpitch,
        const unsigned char *src, int w, int h, int spitch, int pixelbytes, unsigned mask)
{
    switch (pixelbytes) {
    case 1: keyed_rows<1>(dst, dpitch, src, w, h, spitch, mask, Block<1>(mask)); break;
    case 2: keyed_rows<2>(dst, dpitch, src, w, h, spitch, mask, Block<2>(mask)); break;
    case 4: keyed_rows<4>(dst, dpitch, src, w, h, spitch, mask, Block<4>(mask)); break;
    default: iblit_mask_generic(dst, dpitch, src, w, h, spitch, 3, 3 * w, mask); break;
    }
}

#endif // NZ_X86

} // namespace

#if NZ_X86

NZ_API __attribute__((target("mmx"))) int NZ_CDECL iblit_mask_mmx(unsigned char *dst, int dpitch,
        const unsigned char *src, int w, int h, int spitch, int pixelbytes, int linebytes, unsigned int mask)
{
    if (declines(pixelbytes, w, linebytes, true)) return -1;
    keyed_blit<MmxMerge>(dst, dpitch, src, w, h, spitch, pixelbytes, mask);
    _mm_empty();
    return 0;
}

NZ_API __attribute__((target("mmx,sse"))) int NZ_CDECL iblit_mask_mix(unsigned char *dst, int dpitch,
        const unsigned char *src, int w, int h, int spitch, int pixelbytes, int linebytes, unsigned int mask)
{
    if (declines(pixelbytes, w, linebytes, true)) return -1;
    keyed_blit<MmxMergePrefetched>(dst, dpitch, src, w, h, spitch, pixelbytes, mask);
    _mm_empty();
    return 0;
}

NZ_API __attribute__((target("mmx,sse"))) int NZ_CDECL iblit_mask_sse(unsigned char *dst, int dpitch,
        const unsigned char *src, int w, int h, int spitch, int pixelbytes, int linebytes, unsigned int mask)
{
    if (declines(pixelbytes, w, linebytes, true)) return -1;
    keyed_blit<StreamBlock64>(dst, dpitch, src, w, h, spitch, pixelbytes, mask);
    _mm_sfence();
    _mm_empty();
    return 0;
}

NZ_API __attribute__((target("mmx,sse2"))) int NZ_CDECL iblit_mask_xmm(unsigned char *dst, int dpitch,
        const unsigned char *src, int w, int h, int spitch, int pixelbytes, int linebytes, unsigned int mask)
{
    if (declines(pixelbytes, w, linebytes, false)) return -1;
    if (nz_cpu_has(kCpuAvx2)) {
        // Whole AVX2 registers: the built-in's rows.
        keyed_rect_simd(keyed_rect_of(dst, dpitch, src, spitch, w, h, pixelbytes, mask), pixelbytes);
    } else {
        keyed_blit<MergeBlock128>(dst, dpitch, src, w, h, spitch, pixelbytes, mask);
    }
    _mm_sfence();
    _mm_empty();
    return 0;
}

#else

// Without the x86 instruction sets: the built-in keyed copy, with the same declines.
namespace {
int portable_keyed(unsigned char *dst, int dpitch, const unsigned char *src, int w, int h,
                   int spitch, int pixelbytes, int linebytes, unsigned mask, bool with24)
{
    if (declines(pixelbytes, w, linebytes, with24)) return -1;
    return iblit_mask_generic(dst, dpitch, src, w, h, spitch, pixelbytes, linebytes, mask);
}
} // namespace

NZ_API int NZ_CDECL iblit_mask_mmx(unsigned char *dst, int dpitch, const unsigned char *src,
        int w, int h, int spitch, int pixelbytes, int linebytes, unsigned int mask)
{
    return portable_keyed(dst, dpitch, src, w, h, spitch, pixelbytes, linebytes, mask, true);
}

NZ_API int NZ_CDECL iblit_mask_sse(unsigned char *dst, int dpitch, const unsigned char *src,
        int w, int h, int spitch, int pixelbytes, int linebytes, unsigned int mask)
{
    return portable_keyed(dst, dpitch, src, w, h, spitch, pixelbytes, linebytes, mask, true);
}

NZ_API int NZ_CDECL iblit_mask_mix(unsigned char *dst, int dpitch, const unsigned char *src,
        int w, int h, int spitch, int pixelbytes, int linebytes, unsigned int mask)
{
    return portable_keyed(dst, dpitch, src, w, h, spitch, pixelbytes, linebytes, mask, true);
}

NZ_API int NZ_CDECL iblit_mask_xmm(unsigned char *dst, int dpitch, const unsigned char *src,
        int w, int h, int spitch, int pixelbytes, int linebytes, unsigned int mask)
{
    return portable_keyed(dst, dpitch, src, w, h, spitch, pixelbytes, linebytes, mask, false);
}

#endif

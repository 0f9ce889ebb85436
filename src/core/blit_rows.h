// The keyed row of the built-in blit: the plain loop that defines the result,
// and the SIMD rectangles beside it that give the same bytes faster.
#pragma once

#include "common/cpu_features.h"
#include "common/pixel_format.h"
#include "core.h"

#include <cstdint>
#include <cstring>

template <int PB>
inline void copy_pixel(unsigned char *d, const unsigned char *s)
{
    if constexpr (PB == 3) { d[0] = s[0]; d[1] = s[1]; d[2] = s[2]; }
    else std::memcpy(d, s, PB);
}

// One keyed row pixel by pixel; `step` is +PB (forward) or -PB (the source
// read backwards for a horizontal mirror).
template <int PB>
inline void keyed_pixels(unsigned char *d, const unsigned char *s, int w, int step, std::uint32_t key)
{
    const nz::HostStore<PB> px;
    for (int x = 0; x < w; ++x, d += PB, s += step)
        if (px.load(s) != key) copy_pixel<PB>(d, s);
}

// A keyed copy of whole rows, source read forwards. The pitches may be
// negative (a vertical mirror reads the source bottom up).
struct KeyedRect {
    unsigned char *dst;
    int dpitch;
    const unsigned char *src;
    int spitch, w, h;
    std::uint32_t key;   // pixel_key of the mask
};

inline KeyedRect keyed_rect_of(unsigned char *dst, int dpitch, const unsigned char *src, int spitch, int w, int h,
                               int pixelbytes, std::uint32_t mask)
{
    const std::uint32_t key = pixelbytes == 1 ? nz::pixel_key<1>(mask) : pixelbytes == 2 ? nz::pixel_key<2>(mask)
                            : pixelbytes == 3 ? nz::pixel_key<3>(mask) : nz::pixel_key<4>(mask);
    return {dst, dpitch, src, spitch, w, h, key};
}

// The 24-bit key repeated with period 3, as the three 32-bit words that
// follow each other in memory (b0 b1 b2 b0, b1 b2 b0 b1, b2 b0 b1 b2).
struct Key24Words {
    std::uint32_t w0, w1, w2;
};
inline Key24Words key24_words(std::uint32_t key)
{
    return {key | key << 24, key >> 8 | key << 16, key >> 16 | key << 8};
}

// The SIMD rectangles: whole groups of pixels compared and merged at once in
// rows that share no byte with their source (the destination's key pixels are
// written back unchanged), the rest of a row and rows that share bytes by
// keyed_pixels. Each needs its instruction set (see keyed_rect_simd).
#if NZ_X86
void keyed_rect_sse2(const KeyedRect &r, int pixelbytes);
void keyed_rect24_ssse3(const KeyedRect &r);
void keyed_rect_avx2(const KeyedRect &r, int pixelbytes);
void keyed_rect_avx512(const KeyedRect &r, int pixelbytes);   // 1, 2 and 4 bytes only
#endif

// The fastest of them this processor runs for the pixel size, or false when
// none applies (then the caller loops over keyed_pixels).
bool keyed_rect_simd(const KeyedRect &r, int pixelbytes);

// The frame of every SIMD rectangle: rows that share bytes with their source
// go pixel by pixel; the others take `group` (Group::kPixels at a time) and,
// when the row is at least one group wide, a last group that ends at the row's
// end. That group may cover pixels already done: merging them again writes
// the bytes they already hold.
template <int PB, typename Group>
__attribute__((always_inline)) inline void keyed_groups(const KeyedRect &r, const Group &group)
{
    constexpr int n = Group::kPixels;
    const int w = r.w, h = r.h, dpitch = r.dpitch, spitch = r.spitch;
    const std::uint32_t key = r.key;
    unsigned char *d = r.dst;
    const unsigned char *s = r.src;
    for (int y = 0; y < h; ++y, d += dpitch, s += spitch) {
        if (w < n || nz_rows_overlap(d, s, w * PB)) { keyed_pixels<PB>(d, s, w, PB, key); continue; }
        int x = 0;
        for (; x + n <= w; x += n) group(d + x * PB, s + x * PB);
        if (x < w) group(d + (w - n) * PB, s + (w - n) * PB);
    }
}

// Nearest palette entry for many colours against one palette, with the same
// answer as ibestfit_color: least weighted squared distance, lowest index on ties.
// The cube of colours is cut into cells; a cell keeps the entries that can be
// nearest to some colour in it, so a colour is compared with those only. Cells
// are listed when first met: 16-wide cells from the list of the 32-wide cell
// they lie in, which comes from the whole palette; or all at once, by threads.
#pragma once

#include "convert.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nz {

class NearestColour {
public:
    NearestColour(const IRGB *palette, int count);

    // r, g, b in 0..255: the entry as red | green << 8 | blue << 16 | index << 24.
    __attribute__((always_inline)) std::uint32_t find_entry(int r, int g, int b)
    {
        const int cell = (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4);
        if (__builtin_expect(fine_.size[cell] >= kEveryEntry, 0)) return unlisted(cell, r, g, b);
        const int n = fine_.size[cell];
        const std::uint32_t *list = fine_.pool + fine_.start[cell];
        // Four candidates at a time, every one taken in full, those past the end
        // of the list (the next list's, or spare words) made farthest of all: the
        // comparisons compile to conditional moves, and only the count of
        // groups of four is a branch.
        int best = 0x7FFFFFFF;
        std::uint32_t found = list[0];
        int i = 0;
        do {
            nearer(list[i], 0 - (n - i), r, g, b, best, found);
            nearer(list[i + 1], 1 - (n - i), r, g, b, best, found);
            nearer(list[i + 2], 2 - (n - i), r, g, b, best, found);
            nearer(list[i + 3], 3 - (n - i), r, g, b, best, found);
            i += 4;
        } while (i < n);
        return found;
    }
    int find(int r, int g, int b) { return static_cast<int>(find_entry(r, g, b) >> 24); }
#if defined(__SSE2__)
    // The same for `want` in 16-bit lanes (red, green, blue, any; each 0..255).
    // Four candidates at a time: (30 dr)^2 + (59 dg)^2 and (11 db)^2 by one
    // multiply-add, ordered by distance, then place.
    __attribute__((always_inline)) std::uint32_t find_entry_lanes(__m128i want)
    {
        const std::uint32_t u = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(want, want))) & 0xFFFFFF;
        const int cell = static_cast<int>((u << 4 & 0xF00) | (u >> 8 & 0xF0) | (u >> 20 & 0xF));
        const int n = fine_.size[cell];
        if (__builtin_expect(n >= kEveryEntry, 0))
            return unlisted(cell, static_cast<int>(u & 255), static_cast<int>(u >> 8 & 255), static_cast<int>(u >> 16));
        const std::uint32_t *list = fine_.pool + fine_.start[cell];
        const __m128i zero = _mm_setzero_si128(), t = _mm_unpacklo_epi64(want, want);
        const __m128i weights = _mm_setr_epi16(30, 59, 11, 0, 30, 59, 11, 0);
        const __m128i places = _mm_setr_epi32(0, 1, 2, 3);
        int best = 0x7FFFFFFF;
        std::uint32_t found = list[0];
        int i = 0;
        do {
            const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i *>(list + i));
            __m128i lo = _mm_mullo_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(e, zero), t), weights);
            __m128i hi = _mm_mullo_epi16(_mm_sub_epi16(_mm_unpackhi_epi8(e, zero), t), weights);
            lo = _mm_madd_epi16(lo, lo);
            hi = _mm_madd_epi16(hi, hi);
            const __m128 l = _mm_castsi128_ps(lo), h = _mm_castsi128_ps(hi);
            const __m128i dist = _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(l, h, _MM_SHUFFLE(2, 0, 2, 0))),
                                               _mm_castps_si128(_mm_shuffle_ps(l, h, _MM_SHUFFLE(3, 1, 3, 1))));
            // A distance is below 2^29: distance * 4 + place orders by both;
            // places past the list's end become the largest int.
            const __m128i past = _mm_srli_epi32(_mm_cmpgt_epi32(places, _mm_set1_epi32(n - i - 1)), 1);
            __m128i key = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(dist, 2), places), past);
            key = least_of(key, _mm_shuffle_epi32(key, _MM_SHUFFLE(1, 0, 3, 2)));
            key = least_of(key, _mm_shuffle_epi32(key, _MM_SHUFFLE(2, 3, 0, 1)));
            const int k = _mm_cvtsi128_si32(key);
            const bool is_nearer = (k >> 2) < best;
            const std::uint32_t e_k = list[i + (k & 3)];
            best = is_nearer ? k >> 2 : best;
            found = is_nearer ? e_k : found;
            i += 4;
        } while (i < n);
        return found;
    }
#endif
    // Listing shared by threads: each calls list_shared with the same Sharing
    // after one call of share_begin; the cells go 64 at a time (those of one
    // 64-wide cell) to whichever thread comes, and each returns once all are
    // listed, their lists then read by all.
    struct Sharing {
        std::atomic<int> next{0}, done{0};
    };
    void share_begin();
    void list_shared(Sharing &sharing);

    // The best-fit weights (the squares of each channel's share of luminance in hundredths).
    static constexpr int kRed = 30 * 30, kGreen = 59 * 59, kBlue = 11 * 11;

private:
#if defined(__SSE2__)
    __attribute__((always_inline)) static __m128i least_of(__m128i a, __m128i b)
    {
        const __m128i more = _mm_cmpgt_epi32(a, b);
        return _mm_or_si128(_mm_and_si128(more, b), _mm_andnot_si128(more, a));
    }
#endif
    static constexpr std::uint16_t kUnbuilt = 0xFFFF, kEveryEntry = 0xFFFE;

    // `past` is negative for a listed candidate.
    __attribute__((always_inline)) static void nearer(std::uint32_t e, int past, int r, int g, int b, int &best,
                                                      std::uint32_t &found)
    {
        const int dr = static_cast<int>(e & 255) - r, dg = static_cast<int>(e >> 8 & 255) - g,
                  db = static_cast<int>(e >> 16 & 255) - b;
        // A distance is below 2^29, so or-ing the mask makes it the largest int.
        const int dist = (kRed * dr * dr + kGreen * dg * dg + kBlue * db * db) | (~(past >> 31) & 0x7FFFFFFF);
        const bool is_nearer = dist < best;   // strictly: an equal distance keeps the lower index
        best = is_nearer ? dist : best;
        found = is_nearer ? e : found;
    }
    std::uint32_t entry_word(int n) const
    {
        const IRGB &e = pal_[n];
        return static_cast<std::uint32_t>(e.r) | static_cast<std::uint32_t>(e.g) << 8 |
               static_cast<std::uint32_t>(e.b) << 16 | static_cast<std::uint32_t>(n) << 24;
    }

    // Cells of one size: each one's candidates in a shared pool.
    template <int Cells, int Pool, class T> struct Level {
        std::uint16_t start[Cells];
        std::uint16_t size[Cells];
        std::atomic<int> used;   // taken by threads at once when shared
        T pool[Pool];
    };

    std::uint32_t unlisted(int cell, int r, int g, int b);
    void build_fine(int cell);
    void build_fine(int cell, const unsigned char *from, int n, bool spare);
    void build_coarse(int cell);
    int keep(int r0, int g0, int b0, int side, const unsigned char *from, int n, unsigned char *out) const;

    const IRGB *pal_;
    int count_;
    unsigned char all_[256];   // the entries, repeated colours left out (they never win)
    int distinct_ = 0;
    Level<512, 16384, unsigned char> coarse_;   // palette indices, in palette order
    Level<4096, 16384 + 3, std::uint32_t> fine_;   // entry words, in palette order; 3 spare
};

} // namespace nz

// The scaled blit's pieces that tests and the SIMD rows share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace nz {

// Successive quotients q = floor(num / den) of num, num + step, ... by
// additions alone: a row or column costs no division (on i386 a 64-bit
// division is a library call).
struct Steps {
    std::int64_t q, r, dq, dr, den;   // num = q * den + r, 0 <= r < den

    Steps(std::int64_t q0, std::int64_t r0, std::int64_t step, std::int64_t d)
        : q(q0), r(r0), dq(step / d), dr(step % d), den(d) {}
    void next()
    {
        q += dq;
        r += dr;
        if (r >= den) {
            ++q;
            r -= den;
        }
    }
};

// Source index of destination index i, i + 1, ... (0 <= i < n) of an axis of
// n pixels over m source pixels, by pixel centres: ((2i + 1) * m) / (2n).
// Every product stays below 2^63 for i < n < 2^31 and m < 2^31.
inline Steps nearest_steps(std::int64_t i, std::int64_t m, std::int64_t n)
{
    const std::int64_t num = (2 * i + 1) * m, den = 2 * n;
    return {num / den, num % den, 2 * m, den};
}

// `count` source pixels from `s` on, `step` bytes apart, each written `factor`
// times at `d`.
template <int N>
void replicate_scalar(const unsigned char *s, std::ptrdiff_t step, unsigned char *d, int count, int factor)
{
    for (int x = 0; x < count; ++x, s += step)
        for (int c = 0; c < factor; ++c, d += N) std::memcpy(d, s, N);
}

// The same for 32-bit pixels and one factor and direction (backwards: `s` is
// the first pixel read, the highest in memory); null where there is none.
using ReplicateRow = void (*)(const unsigned char *s, unsigned char *d, int count);
ReplicateRow replicate_row_sse2(int factor, bool reverse);

// Nearest neighbour over 32-bit pixels: destination pixel k is the one at s + off[k].
using NearestRow = void (*)(const unsigned char *s, const std::ptrdiff_t *off, unsigned char *d, int n);
NearestRow nearest_row_sse2();

// The same for two rows at once (s0 to d0, s1 to d1; the same pointers for
// one row), in groups of `group` pixels taken from one window of 2 * group
// pixels at s + off[group * g] when they lie ascending in it: places[k] is
// pixel k's place in its group's window, 0xFF throughout a group that does
// not fit (AVX2: groups of 4, AVX-512: groups of 16).
// Nearest 32-bit pixels of two rows one at a time: the groups and row ends
// the windows do not serve.
inline void nearest_pixels(const unsigned char *s0, const unsigned char *s1, const std::ptrdiff_t *off,
                           unsigned char *d0, unsigned char *d1, int n)
{
    for (int k = 0; k < n; ++k) {
        std::memcpy(d0 + 4 * k, s0 + off[k], 4);
        std::memcpy(d1 + 4 * k, s1 + off[k], 4);
    }
}
using NearestWindowRow = void (*)(const unsigned char *s0, const unsigned char *s1, const std::ptrdiff_t *off,
                                  const unsigned char *places, unsigned char *d0, unsigned char *d1, int n);
struct NearestWindows {
    NearestWindowRow row;
    int group;
};
NearestWindows nearest_windows_avx2();
NearestWindows nearest_windows_avx512();

// The two source pixels of a bilinear tap and the weight of the second, in
// 128ths: position X = floor((2i + 1) * m * 128 / (2n)) - 64, first pixel
// floor(X / 128), weight X mod 128, both pixels clamped to 0 .. m - 1.
struct Tap {
    std::int64_t first, second;
    unsigned weight;   // of `second`; `first` weighs 128 - weight
};

// X + 64 of destination index i, i + 1, ...: floor((2i + 1) * m * 128 / (2n)),
// exact in 64 bits (the product itself may not fit).
inline Steps bilinear_steps(std::int64_t i, std::int64_t m, std::int64_t n)
{
    const std::int64_t num = (2 * i + 1) * m, den = 2 * n, part = num % den * 128;
    return {num / den * 128 + part / den, part % den, 256 * m, den};
}

// The tap at X + 64 = q >= 0.
inline Tap bilinear_tap_at(std::int64_t q, std::int64_t m)
{
    const std::int64_t a = ((q + 64) >> 7) - 1;   // floor((q - 64) / 128)
    const auto clamp = [m](std::int64_t v) { return v < 0 ? 0 : v >= m ? m - 1 : v; };
    return {clamp(a), clamp(a + 1), static_cast<unsigned>((q + 64) & 127)};
}

// The two passes of the bilinear filter. Horizontal: each destination column
// k of a source row, from the bytes at first[k] and second[k] with weights
// 128 - weight[k] and weight[k], kept unrounded (at most 255 * 128). Vertical:
// two such rows with weights 128 - w and w, rounded to bytes; the four weights
// of a pixel sum to 2^14, so the result is the exact weighted sum rounded half up.
struct BilinearColumns {
    const std::int32_t *first, *second;
    const std::uint16_t *weight;
    // The same taps as the two neighbouring 32-bit pixels at low[k], weighted
    // lane by lane by lanes[8k .. 8k + 7] (a weight of 0 on a clamped edge).
    const std::int32_t *low;
    const std::uint16_t *lanes;
    // The two weights of lanes[8k] and lanes[8k + 4] as left | right << 16, at
    // pairs[4k .. 4k + 3].
    const std::uint32_t *pairs;
};

template <int N>
void bilinear_across_scalar(const unsigned char *row, const BilinearColumns &c, std::uint16_t *out, int n)
{
    for (int k = 0; k < n; ++k, out += N) {
        const unsigned w1 = c.weight[k], w0 = 128 - w1;
        const unsigned char *a = row + c.first[k], *b = row + c.second[k];
        for (int e = 0; e < N; ++e) out[e] = static_cast<std::uint16_t>(a[e] * w0 + b[e] * w1);
    }
}

inline void bilinear_down_scalar(const std::uint16_t *h0, const std::uint16_t *h1, unsigned char *d, int count, unsigned w1)
{
    const unsigned w0 = 128 - w1;
    for (int k = 0; k < count; ++k) d[k] = static_cast<unsigned char>((h0[k] * w0 + h1[k] * w1 + 8192) >> 14);
}

using BilinearAcross = void (*)(const unsigned char *row, const BilinearColumns &c, std::uint16_t *out, int n);
using BilinearDown = void (*)(const std::uint16_t *h0, const std::uint16_t *h1, unsigned char *d, int count, unsigned w1);
// SSE2 passes: across for 32-bit pixels of rows at least two wide, down for any.
BilinearAcross bilinear_across_sse2();
BilinearDown bilinear_down_sse2();

// Both passes at once for one destination row of 32-bit pixels from source
// rows r0 and r1 (weight of r1: w1), for rows at least two wide: a reduction
// reads each source row it needs about once, so nothing is worth keeping.
using BilinearRow = void (*)(const unsigned char *r0, const unsigned char *r1, const BilinearColumns &c,
                             unsigned char *d, int n, unsigned w1);
BilinearRow bilinear_row_sse2();

// Across for 32-bit pixels two destination pixels a 16-byte window (AVX2):
// window g, of pixels 2g and 2g + 1, is read at row + at[g], its bytes put in
// pairs by order[16g .. 16g + 15] and weighted by weights[16g ..] (signed
// bytes for pmaddubsw: a weight of 128 is 64 + 64 of one byte). For an odd n
// the last window's second half repeats its first. Two rows at once (row1 to
// out1), or one where row1 is null.
struct PairedColumns {
    const std::int32_t *at;
    const unsigned char *order;
    const signed char *weights;
};
using BilinearPaired = void (*)(const unsigned char *row0, const unsigned char *row1, const PairedColumns &c,
                                std::uint16_t *out0, std::uint16_t *out1, int n);
BilinearPaired bilinear_paired_avx2();
// Both passes of one destination row from source rows r0 and r1 (weight of
// r1: w1) by the same windows, for reductions.
using BilinearPairedRow = void (*)(const unsigned char *r0, const unsigned char *r1, const PairedColumns &c,
                                   unsigned char *d, int n, unsigned w1);
BilinearPairedRow bilinear_paired_row_avx2();
// Down for any pixel width (AVX2), as (h0 + floor((h1 - h0) * w1 / 128) + 64) >> 7,
// equal to the rule's rounding since the four weights sum to 2^14.
BilinearDown bilinear_down_avx2();

// The same as two steps (AVX2): the bytes [span_low, span_low + span_bytes) of
// both rows filtered down into v, then across from v. The span covers every
// pair c.low[k] .. c.low[k] + 7 of the n pixels.
using BilinearReduce = void (*)(const unsigned char *r0, const unsigned char *r1, const BilinearColumns &c,
                                std::int32_t span_low, int span_bytes, std::uint16_t *v, unsigned char *d, int n,
                                unsigned w1);
BilinearReduce bilinear_reduce_avx2();

} // namespace nz

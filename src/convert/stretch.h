// The scaled blit's pieces that tests and the SIMD rows share.
#pragma once

#include <cstdint>

namespace nz {

// Destination index i (0 <= i < n) of an axis of n pixels over m source
// pixels, by pixel centres: ((2i + 1) * m) / (2n). Every product stays below
// 2^63 for i < n < 2^31 and m < 2^31.
inline std::int64_t nearest_index(std::int64_t i, std::int64_t m, std::int64_t n)
{
    return ((2 * i + 1) * m) / (2 * n);
}

// The two source pixels of a bilinear tap and the weight of the second, in
// 128ths: position X = floor((2i + 1) * m * 128 / (2n)) - 64, first pixel
// floor(X / 128), weight X mod 128, both pixels clamped to 0 .. m - 1.
struct Tap {
    std::int64_t first, second;
    unsigned weight;   // of `second`; `first` weighs 128 - weight
};

inline Tap bilinear_tap(std::int64_t i, std::int64_t m, std::int64_t n)
{
    const std::int64_t num = (2 * i + 1) * m, den = 2 * n;
    const std::int64_t x = num / den * 128 + num % den * 128 / den - 64;   // >= -64
    const std::int64_t a = x < 0 ? -1 : x / 128;
    const auto clamp = [m](std::int64_t v) { return v < 0 ? 0 : v >= m ? m - 1 : v; };
    return {clamp(a), clamp(a + 1), static_cast<unsigned>(x - a * 128)};
}

// One horizontal pass of the bilinear filter over 32-bit pixels: destination
// pixel k takes the vertically filtered pixels at offsets first[k] and
// second[k] (in 16-bit lanes) with weights 128 - weight[k] and weight[k].
struct BilinearColumns {
    const std::int32_t *first, *second;
    const std::uint16_t *weight;
};
template <int N>
void bilinear_row_scalar(const std::uint16_t *v, const BilinearColumns &c, unsigned char *d, int n)
{
    for (int k = 0; k < n; ++k, d += N) {
        const unsigned w1 = c.weight[k], w0 = 128 - w1;
        const std::uint16_t *a = v + c.first[k], *b = v + c.second[k];
        for (int e = 0; e < N; ++e) d[e] = static_cast<unsigned char>((a[e] * w0 + b[e] * w1 + 8192) >> 14);
    }
}

using BilinearRow = void (*)(const std::uint16_t *v, const BilinearColumns &c, unsigned char *d, int n);
BilinearRow bilinear_row_sse2();

} // namespace nz

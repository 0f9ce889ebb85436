// File pixels (little-endian words, blue-green-red bytes) to bitmap rows,
// shared by the BMP and TGA readers; bitmap pixels are stored through the
// pixel vocabulary's storage.
#pragma once

#include "convert/pixel_traits.h"

#include <cstdint>
#include <cstring>

inline std::uint16_t nz_le16(const unsigned char *p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
inline std::uint32_t nz_le32(const unsigned char *p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Blue, green, red bytes to 24-bit pixels.
inline void nz_bgr24_row(const unsigned char *src, unsigned char *dst, int w)
{
    const nz::Store<3> out;
    for (int x = 0; x < w; ++x, src += 3) out.put(dst + 3 * x, static_cast<std::uint32_t>(src[2]) << 16 | src[1] << 8 | src[0]);
}

// Little-endian words to 16-bit pixels, keeping the bits of `keep`.
inline void nz_le16_row(const unsigned char *src, unsigned char *dst, int w, unsigned keep)
{
    const nz::Store<2> out;
    for (int x = 0; x < w; ++x) out.put(dst + 2 * x, nz_le16(src + 2 * x) & keep);
}

// Little-endian 32-bit words (blue, green, red, alpha bytes) to 32-bit pixels, keeping the bits of `keep`.
inline void nz_le32_row(const unsigned char *src, unsigned char *dst, int w, std::uint32_t keep)
{
    const nz::Store<4> out;
    for (int x = 0; x < w; ++x) out.put(dst + 4 * x, nz_le32(src + 4 * x) & keep);
}

// Rows `from` onwards (stepping by `step`) become copies of row `row`: once the
// stream is exhausted every row left reads the same.
inline void nz_repeat_row(IBITMAP *bmp, int row, int from, int step, int count)
{
    const size_t bytes = static_cast<size_t>(bmp->pitch);
    for (int i = 0, y = from; i < count; ++i, y += step) std::memcpy(bmp->line[y], bmp->line[row], bytes);
}

class ByteSink;

// Writes the rows of `bmp` from the bottom row up as file pixels of `depth`:
// 8 the indices of an 8-bit bitmap; 15 little-endian 5-5-5 words (bit 15
// zero); 24 blue, green, red; 32 blue, green, red, alpha. Colours come from
// the exact conversion (the colours ipixel_to_argb gives), with red and blue
// exchanged when `mode` bit 0 is set. Each row is padded with zero bytes to a
// multiple of `align` (1 or 4). False when the scratch row cannot be made or
// a write failed.
bool nz_write_rows_bottom_up(ByteSink &out, const IBITMAP *bmp, const IRGB *pal, int depth, int align);

/*
 * Undoes PNG row filters for the reader and picks and applies them for the writer, with pixel
 * reordering, the checksum and zlib's allocation hooks beside them. The dispatching functions ask
 * for SSE2 on each call and otherwise, or for what the SSE2 row leaves over, run the scalar rule.
 * Unfiltering works in place, while filtering needs a separate output because it predicts from the
 * original bytes.
 */
#include "png.h"

#include "common/cpu_features.h"
#include "core/core.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace {

// The distances are those of a + b - c from a, b and c. With a = 10, b = 20, c = 15 the estimate
// is 15, the distances are 5, 5 and 0, and c is returned. Ties go to a, then b; both directions
// must keep that order or rows decode wrongly.
inline unsigned char paeth(int a, int b, int c)
{
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc) return static_cast<unsigned char>(a);
    return static_cast<unsigned char>(pb <= pc ? b : c);
}

// A filtered byte's weight in the encoder's choice: its distance from zero as a signed byte.
inline unsigned weight(unsigned char v) { return v < 128 ? v : 256u - v; }

} // namespace

void png_unfilter_row_scalar(int type, unsigned char *row, const unsigned char *prev, std::size_t n, int bpp)
{
    // Clamped so that the loops over the first pixel stay inside a row shorter than one pixel.
    const std::size_t k = static_cast<std::size_t>(bpp) < n ? static_cast<std::size_t>(bpp) : n;
    switch (type) {
    case kPngSub:
        // Must run left to right: row[i - k] has to be unfiltered already when it is added.
        for (std::size_t i = k; i < n; ++i) row[i] = static_cast<unsigned char>(row[i] + row[i - k]);
        break;
    case kPngUp:
        for (std::size_t i = 0; i < n; ++i) row[i] = static_cast<unsigned char>(row[i] + prev[i]);
        break;
    case kPngAverage:
        for (std::size_t i = 0; i < k; ++i) row[i] = static_cast<unsigned char>(row[i] + (prev[i] >> 1));
        for (std::size_t i = k; i < n; ++i)
            row[i] = static_cast<unsigned char>(row[i] + ((row[i - k] + prev[i]) >> 1));
        break;
    case kPngPaeth:
        for (std::size_t i = 0; i < k; ++i) row[i] = static_cast<unsigned char>(row[i] + prev[i]);
        for (std::size_t i = k; i < n; ++i)
            row[i] = static_cast<unsigned char>(row[i] + paeth(row[i - k], prev[i], prev[i - k]));
        break;
    default:
        break;
    }
}

void png_unfilter_row(int type, unsigned char *row, const unsigned char *prev, std::size_t n, int bpp)
{
    const bool sse2 = nz_cpu_has(kCpuSse2);
    // On false the scalar rule starts over from the first byte, so the row must still be filtered
    // as it came.
    if (sse2 && png_unfilter_row_sse2(type, row, prev, n, bpp)) return;
    png_unfilter_row_scalar(type, row, prev, n, bpp);
}

void png_rgba_to_argb_scalar(const unsigned char *src, unsigned char *dst, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char *s = src + 4 * i;
        unsigned char *d = dst + 4 * i;
        // All four samples are read before any is written, so src and dst may be the same buffer.
        const unsigned char r = s[0], g = s[1], b = s[2], a = s[3];
        d[0] = b;
        d[1] = g;
        d[2] = r;
        d[3] = a;
    }
}

void png_rgba_to_argb(const unsigned char *src, unsigned char *dst, std::size_t n)
{
    const bool sse2 = nz_cpu_has(kCpuSse2);
    const std::size_t done = sse2 ? png_rgba_to_argb_sse2(src, dst, n) : 0;
    png_rgba_to_argb_scalar(src + 4 * done, dst + 4 * done, n - done);
}

void png_filter_row_tail(int type, const unsigned char *row, const unsigned char *prev, std::size_t from,
        std::size_t n, int bpp, unsigned char *out)
{
    const std::size_t k = static_cast<std::size_t>(bpp);
    for (std::size_t i = from; i < n; ++i) {
        // The sums are made in int: for Average, 255 and 255 give 510 >> 1 = 255 without wrapping.
        const int a = i >= k ? row[i - k] : 0, b = prev[i], c = i >= k ? prev[i - k] : 0;
        int pred = 0;
        switch (type) {
        case kPngSub: pred = a; break;
        case kPngUp: pred = b; break;
        case kPngAverage: pred = (a + b) >> 1; break;
        case kPngPaeth: pred = paeth(a, b, c); break;
        default: break;
        }
        // The difference wraps modulo 256: 3 - 5 is stored as 254, and unfiltering adds 254 + 5 =
        // 259, which is 3 again.
        out[i] = static_cast<unsigned char>(row[i] - pred);
    }
}

void png_filter_row(int type, const unsigned char *row, const unsigned char *prev, std::size_t n, int bpp,
        unsigned char *out)
{
    png_filter_row_tail(type, row, prev, 0, n, bpp, out);
}

int png_choose_filter(const unsigned char *row, const unsigned char *prev, std::size_t n, int bpp,
        unsigned char *out)
{
    const bool sse2 = nz_cpu_has(kCpuSse2);
    return sse2 ? png_choose_filter_sse2(row, prev, n, bpp, out) : png_choose_filter_scalar(row, prev, n, bpp, out);
}

int png_choose_filter_scalar(const unsigned char *row, const unsigned char *prev, std::size_t n, int bpp,
        unsigned char *out)
{
    int best = kPngNone;
    unsigned long long best_sum = 0;
    // Type None outputs the row itself, so it is weighed without filtering; a byte of 250 counts
    // as 6.
    for (std::size_t i = 0; i < n; ++i) best_sum += weight(row[i]);
    for (int type = kPngSub; type <= kPngPaeth; ++type) {
        png_filter_row(type, row, prev, n, bpp, out);
        unsigned long long sum = 0;
        // Stops once the sum reaches the best so far, as that type can no longer win; an equal sum
        // keeps the lower type.
        for (std::size_t i = 0; i < n && sum < best_sum; ++i) sum += weight(out[i]);
        if (sum < best_sum) {
            best_sum = sum;
            best = type;
        }
    }
    // After the loop `out` holds the Paeth row whichever type won, so the winner is filtered
    // again.
    png_filter_row(best, row, prev, n, bpp, out);
    return best;
}

std::uint32_t png_adler32(std::uint32_t adler, const unsigned char *p, std::size_t n)
{
    const bool sse2 = nz_cpu_has(kCpuSse2);
    if (sse2) return png_adler32_sse2(adler, p, n);
    for (std::size_t done = 0; done < n;) {
        // zlib takes the length as a uInt, which a size_t may exceed, so the checksum is carried
        // across steps of at most 1 GiB.
        const std::size_t step = n - done < 0x40000000u ? n - done : 0x40000000u;
        adler = static_cast<std::uint32_t>(adler32(adler, p + done, static_cast<uInt>(step)));
        done += step;
    }
    return adler;
}

void *png_zalloc(void *, unsigned items, unsigned size)
{
    // Multiplied in 64 bits: 65536 items of 65536 bytes would wrap to 0 in 32. A null return is
    // how zlib learns that the allocation failed.
    const unsigned long long bytes = static_cast<unsigned long long>(items) * size;
    if (bytes == 0 || bytes > 0x7FFFFFFF) return nullptr;
    return nz_slot_malloc(static_cast<std::size_t>(bytes));
}

void png_zfree(void *, void *block) { nz_slot_free(block); }

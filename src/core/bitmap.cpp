/*
 * Creates and frees bitmaps made of three separate blocks: the header, the pixels, and a table of
 * row pointers into the pixels. Creation checks the sizes first, then allocates in that order and
 * frees the earlier blocks if a later one fails, so the caller gets a complete bitmap or null.
 */
#include "core.h"

#include "common/assert_report.h"

#include <cstdint>

namespace {

constexpr std::int64_t kMaxBlock = 0x7FFFFFFF;   // byte counts must fit a signed 32-bit int

} // namespace

NZ_API IBITMAP *NZ_CDECL ibitmap_create(int w, int h, int bpp)
{
    NZ_REQUIRE(bpp >= 8 && bpp <= 32 && w > 0 && h > 0,
               "bpp >= 8 && bpp <=32 && w > 0 && h > 0", NZ_AREA_IBITMAPM, nullptr);

    // Refuse sizes whose buffers would wrap, before anything is allocated.
    const std::int64_t pitch = (static_cast<std::int64_t>(w) * nz_pixelbytes(bpp) + 3) & ~std::int64_t(3);
    // The pitch, rounded up to 4 bytes (15 becomes 16), is tested first: once it fits 31 bits,
    // pitch * h cannot overflow 64 bits.
    if (pitch > kMaxBlock || pitch * h > kMaxBlock ||
        static_cast<std::int64_t>(h) * static_cast<std::int64_t>(sizeof(unsigned char *)) > kMaxBlock)
        return nullptr;

    auto *bmp = static_cast<IBITMAP *>(nz_slot_malloc(sizeof(IBITMAP)));
    if (!bmp) return nullptr;
    bmp->w = w;
    bmp->h = h;
    bmp->bpp = bpp;
    bmp->code = 0;
    bmp->pitch = static_cast<int>(pitch);

    bmp->pixel = static_cast<unsigned char *>(nz_slot_malloc(static_cast<size_t>(pitch * h)));
    if (!bmp->pixel) {
        nz_slot_free(bmp);
        return nullptr;
    }
    bmp->mode = 0;
    bmp->mask = 0;
    bmp->extra = nullptr;

    bmp->line = static_cast<unsigned char **>(nz_slot_malloc(sizeof(unsigned char *) * static_cast<size_t>(h)));
    if (!bmp->line) {
        nz_slot_free(bmp->pixel);
        nz_slot_free(bmp);
        return nullptr;
    }
    for (int y = 0; y < h; ++y)
        bmp->line[y] = bmp->pixel + static_cast<std::ptrdiff_t>(y) * bmp->pitch;
    return bmp;
}

NZ_API void NZ_CDECL ibitmap_release(IBITMAP *bmp)
{
    NZ_REQUIRE(bmp, "bmp", NZ_AREA_IBITMAPM);
    if (bmp->pixel) nz_slot_free(bmp->pixel);
    if (bmp->line) nz_slot_free(bmp->line);
    // extra is freed with the bitmap, so whatever is stored there must come from the slot
    // allocator.
    if (bmp->extra) nz_slot_free(bmp->extra);
    nz_slot_free(bmp);
}

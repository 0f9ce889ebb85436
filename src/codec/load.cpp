#include "codec.h"
#include "png.h"

#include "common/assert_report.h"
#include "core/core.h"
#include "convert/convert.h"
#include "convert/pixel_formats.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

#if defined(__linux__) && defined(__i386__)
#include <sys/mman.h>
#endif

namespace {

// Makes the pages of a large new bitmap present in one call before it is
// written. Large blocks are fresh mappings on 32-bit Linux (its malloc never
// serves blocks of 512 KiB or more from its heap), and faulting them in one
// page at a time cost a fifth of a large GIF's decoding and most of a large
// BMP's. The 64-bit malloc serves them from its heap after the first is
// freed: there the call would only cost.
void prefault(IBITMAP *b)
{
#if defined(__linux__) && defined(__i386__) && defined(MADV_POPULATE_WRITE)
    constexpr std::uintptr_t kPage = 4096;
    const size_t bytes = static_cast<size_t>(b->pitch) * static_cast<size_t>(b->h);
    if (bytes < (size_t(512) << 10)) return;   // from the heap, whose pages are mostly present
    const auto at = reinterpret_cast<std::uintptr_t>(b->pixel);
    const std::uintptr_t first = (at + kPage - 1) & ~(kPage - 1), last = (at + bytes) & ~(kPage - 1);
    // Only the whole pages inside the block; a kernel without the advice just refuses it.
    if (last > first) madvise(reinterpret_cast<void *>(first), last - first, MADV_POPULATE_WRITE);
#else
    (void)b;
#endif
}

} // namespace

IBITMAP *nz_picture_create(int w, int h, int bpp)
{
    IBITMAP *b = ibitmap_create(w, h, bpp);
    if (b) prefault(b);
    return b;
}

int nz_save_file(const char *filename, const IBITMAP *bmp, const IRGB *palette, const NzEncoder &encoder)
{
    NZ_REQUIRE(bmp, "bmp", NZ_AREA_IPICTURE, -1);
    if (encoder.refuses(bmp)) return -1;   // before opening: an existing file stays as it was
    ISTREAM stream{};
    if (is_open_file(&stream, filename, "wb") != 0) return -1;
    const bool written = encoder.write(&stream, bmp, palette) == 0;
    // The type is taken from the open handle: the name may lead to a device or
    // a pipe (through a link, too), which must never be removed.
    const NzWrittenFile file = nz_written_file(&stream);
    const bool complete = nz_close_written_file(&stream) && written;
    if (!complete) nz_remove_written_file(filename, file);
    return complete ? 0 : -1;
}

NZ_API IBITMAP *NZ_CDECL iload_picture(ISTREAM *stream, IRGB *palette)
{
    NZ_REQUIRE(stream, "stream", NZ_AREA_IPICTURE, nullptr);
    const int c = is_getc(stream);
    if (c < 0) return nullptr;
    is_ungetc(stream, c);
    if (c == 'B') return iload_bmp(stream, palette);
    if (c == 'G') return iload_gif(stream, palette);
    if (c == 0x89) return nz_load_after_0x89(stream, palette);   // PNG's signature
    return iload_tga(stream, palette);   // TGA has no signature
}

NZ_API IBITMAP *NZ_CDECL ipic_load_file(const char *filename, long offset, IRGB *palette)
{
    IRGB *pal = nz_palette_or_shared(palette);
    ISTREAM stream{};
    if (is_open_file(&stream, filename, "rb") != 0) return nullptr;
    // An offset the seek refuses gives no picture rather than the one at byte 0.
    IBITMAP *bmp = offset >= 0 && std::fseek(static_cast<std::FILE *>(stream.data), offset, SEEK_SET) == 0
                           ? iload_picture(&stream, pal)
                           : nullptr;
    is_close_file(&stream);
    return bmp;
}

NZ_API IBITMAP *NZ_CDECL ipic_load_mem(const void *data, int size, IRGB *palette)
{
    IRGB *pal = nz_palette_or_shared(palette);
    ISTREAM stream{};
    // The stream is only read from.
    is_init_mem(&stream, const_cast<void *>(data), size > 0 ? size : 0x7FFFFFFF);
    return iload_picture(&stream, pal);
}

NZ_API IBITMAP *NZ_CDECL ipic_convert(const IBITMAP *bmp, int bpp, const IRGB *palette)
{
    const int flags = bpp < 0 ? ICONV_SWAPRB : 0;
    const long long magnitude = bpp < 0 ? -static_cast<long long>(bpp) : bpp;
    const int depth = magnitude > 32 ? 33 : static_cast<int>(magnitude);   // beyond 32 is refused by creation alike
    if (!bmp) return nullptr;
    static const IRGB kBlack[256] = {};   // never written; not the shared palette
    const IRGB *pal = palette ? palette : kBlack;
    IBITMAP *out = ibitmap_create(bmp->w, bmp->h, depth);
    if (!out) return nullptr;
    iconvert_blit(out, 0, 0, bmp, 0, 0, bmp->w, bmp->h, pal, flags);
    return out;
}

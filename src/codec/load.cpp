#include "codec.h"
#include "png.h"

#include "common/assert_report.h"
#include "core/core.h"
#include "convert/convert.h"
#include "convert/pixel_formats.h"

#include <cstdio>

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

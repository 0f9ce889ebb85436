/*
 * Loads a BMP, GIF or TGA picture from an open stream, a file or a memory block. The file and
 * memory entry points wrap their source in a stream and hand it to iload_picture, which peeks at
 * one byte to choose the decoder. They resolve the palette through nz_palette_or_shared first,
 * while iload_picture passes its palette on unchanged.
 */
#include "ipicture.h"

#include "ibitmapm/assert_report.h"
#include "ibmcols/pixel_formats.h"

#include <cstdio>

NZ_API IBITMAP *NZ_CDECL iload_picture(ISTREAM *stream, IRGB *palette)
{
    NZ_REQUIRE(stream, "stream", NZ_AREA_IPICTURE, nullptr);
    const int c = is_getc(stream);
    if (c < 0) return nullptr;
    // The byte goes back so that the decoder starts at the very beginning of the picture.
    is_ungetc(stream, c);
    if (c == 'B') return _iload_bmp(stream, palette);
    if (c == 'G') return _iload_gif(stream, palette);
    return _iload_tga(stream, palette);   // TGA has no signature
}

NZ_API IBITMAP *NZ_CDECL ipic_load_file(const char *filename, long offset, IRGB *palette)
{
    IRGB *pal = nz_palette_or_shared(palette);
    ISTREAM stream{};
    if (is_open_file(&stream, filename, "rb") != 0) return nullptr;
    std::fseek(static_cast<std::FILE *>(stream.data), offset, SEEK_SET);
    IBITMAP *bmp = iload_picture(&stream, pal);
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

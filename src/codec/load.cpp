#include "codec.h"

#include "common/assert_report.h"
#include "core/core.h"
#include "convert/convert.h"
#include "convert/pixel_formats.h"

#include <cstdio>

int nz_save_file(const char *filename, const IBITMAP *bmp, const IRGB *palette,
        int (*save)(ISTREAM *, const IBITMAP *, const IRGB *))
{
    ISTREAM stream{};
    if (is_open_file(&stream, filename, "wb") != 0) return -1;
    const int r = save(&stream, bmp, palette);
    is_close_file(&stream);
    return r;
}

NZ_API IBITMAP *NZ_CDECL iload_picture(ISTREAM *stream, IRGB *palette)
{
    NZ_REQUIRE(stream, "stream", NZ_AREA_IPICTURE, nullptr);
    const int c = is_getc(stream);
    if (c < 0) return nullptr;
    is_ungetc(stream, c);
    if (c == 'B') return iload_bmp(stream, palette);
    if (c == 'G') return iload_gif(stream, palette);
    return iload_tga(stream, palette);   // TGA has no signature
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

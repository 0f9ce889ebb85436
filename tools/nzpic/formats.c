/* The formats nzpic writes: one row each. A new format is a new row here,
 * its writer, and its signature in format_of_data. */
#include "nzpic.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

static int save_bmp(const char *path, const IBITMAP *bmp, const IRGB *pal) { return nz.isave_bmp_file(path, bmp, pal); }
static int save_tga(const char *path, const IBITMAP *bmp, const IRGB *pal) { return nz.isave_tga_file(path, bmp, pal); }
static int save_gif(const char *path, const IBITMAP *bmp, const IRGB *pal) { return nz.isave_gif_file(path, bmp, pal); }
static int save_png(const char *path, const IBITMAP *bmp, const IRGB *pal)
{
    if (nz.isave_png_file) return nz.isave_png_file(path, bmp, pal);
    warn("this nzanth library has no PNG writer (an older one)");
    return -1;
}

/* BMP writes 15, 16 and 32 as 24, TGA writes 16-bit pixels as 5-5-5. */
static const FormatInfo kFormats[] = {
    {"?", "", "", {0}, 0, 0, NULL},
    {"BMP", "bmp", "8 or 24", {8, 24}, 0, 0, save_bmp},
    {"TGA", "tga", "8, 15, 24 or 32", {8, 15, 24, 32}, 1, 0, save_tga},
    {"GIF", "gif", "8", {8}, 0, 1, save_gif},
    {"PNG", "png", "8, 24 or 32", {8, 24, 32}, 1, 1, save_png},
};

const FormatInfo *format_info(Format f) { return &kFormats[f]; }

int format_holds(Format f, int bpp)
{
    int i;
    for (i = 0; i < 4 && kFormats[f].depth_list[i]; ++i)
        if (kFormats[f].depth_list[i] == bpp) return 1;
    return 0;
}

Format format_by_name(const char *name)
{
    int f;
    char low[8];
    size_t i;
    if (strlen(name) >= sizeof low) return FMT_NONE;
    for (i = 0; name[i]; ++i) low[i] = (char)tolower((unsigned char)name[i]);
    low[i] = '\0';
    for (f = FMT_BMP; f < (int)(sizeof kFormats / sizeof kFormats[0]); ++f)
        if (!strcmp(low, kFormats[f].ext)) return (Format)f;
    return FMT_NONE;
}

Format format_of_path(const char *path)
{
    const char *dot = strrchr(path, '.');
    const char *sep = strrchr(path, '/');
    if (!dot || (sep && sep > dot)) return FMT_NONE;
    return format_by_name(dot + 1);
}

/* The reader the library picks by the first bytes; TGA has no signature. */
Format format_of_data(const unsigned char *data, size_t size)
{
    if (!size) return FMT_NONE;
    if (data[0] == 0x89 && size > 1 && data[1] == 'P') return FMT_PNG;
    return data[0] == 'B' ? FMT_BMP : data[0] == 'G' ? FMT_GIF : FMT_TGA;
}

/* The depth a format is written with when none is asked for: the picture's
 * own where the format holds it; 32 bits for TGA when the picture has
 * transparency, which only its alpha keeps. */
int default_depth(Format f, int bpp, int transparent)
{
    if (f == FMT_GIF) return 8;
    if (f == FMT_BMP) return bpp == 8 ? 8 : 24;
    if (f == FMT_PNG) return bpp == 8 ? 8 : transparent || bpp == 32 ? 32 : 24;
    if (transparent) return 32;
    return bpp == 16 ? 15 : bpp;
}

/* The table's extensions as a list for messages, with or without dots. */
static const char *list_of(char *buf, size_t size, const char *dot)
{
    const int n = (int)(sizeof kFormats / sizeof kFormats[0]);
    int f;
    if (buf[0]) return buf;
    for (f = FMT_BMP; f < n; ++f) {
        size_t used = strlen(buf);
        snprintf(buf + used, size - used, "%s%s%s", f == FMT_BMP ? "" : f == n - 1 ? " or " : ", ", dot, kFormats[f].ext);
    }
    return buf;
}

const char *format_extensions(void)
{
    static char buf[128];
    return list_of(buf, sizeof buf, ".");
}

const char *format_names(void)
{
    static char buf[128];
    return list_of(buf, sizeof buf, "");
}

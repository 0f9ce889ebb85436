/* Pictures: loading from memory with the library's readers, conversion to
 * an output format's depth with transparency kept where the format holds it,
 * and writing through the library's writers. */
#include "nzpic.h"

#include <stdlib.h>
#include <string.h>

/* 2^27 pixels, the area ImageMagick's usual policy allows. */
long long max_pixels = 134217728LL;

static size_t block_limit;

/* Every block the library asks for goes through here: a picture larger than
 * the limit cannot take its memory, whatever its header claims. */
static void *NZ_CDECL limited_malloc(size_t size) { return size > block_limit ? NULL : malloc(size); }
static void NZ_CDECL plain_free(void *block) { free(block); }

void limit_memory(void)
{
    /* the widest pixel is 4 bytes; the palette builder's tables need up to 19 MB */
    const long long bytes = max_pixels * 4 + 65536;
    block_limit = bytes < (32LL << 20) ? (size_t)32 << 20 : bytes > (long long)((size_t)-1 / 2) ? (size_t)-1 / 2 : (size_t)bytes;
    nz.ibitmap_funcset(IBITMAP_SLOT_MALLOC, (void *)limited_malloc);
    nz.ibitmap_funcset(IBITMAP_SLOT_FREE, (void *)plain_free);
}

/* ---- loading ---------------------------------------------------------------- */

/* A stream over the file's bytes that notes when a reader wants more. */
typedef struct Input {
    ISTREAM s;   /* first, so the library's pointer is ours */
    const unsigned char *data;
    size_t size, pos;
    int past_end;
} Input;

static int NZ_CDECL input_read(ISTREAM *s)
{
    Input *in = (Input *)s;
    if (in->pos >= in->size) {
        in->past_end = 1;
        return -1;
    }
    return in->data[in->pos++];
}

static int NZ_CDECL input_write(ISTREAM *s, int c)
{
    (void)s;
    (void)c;
    return -1;
}

static int looks_like_text(const Bytes *f)
{
    size_t i, n = f->size < 512 ? f->size : 512;
    for (i = 0; i < n; ++i) {
        unsigned char c = f->data[i];
        if (c < 0x20 && c != '\n' && c != '\r' && c != '\t') return 0;
    }
    return 1;
}

void release_picture(Picture *pic)
{
    if (pic->bmp) nz.ibitmap_release(pic->bmp);
    pic->bmp = NULL;
}

static int alpha_at(const IBITMAP *b, int x, int y) { return b->line[y][4 * x + 3]; }

int load_picture(const char *name, const Bytes *file, Picture *pic, const IRGB *fill)
{
    Input in;
    Probe probe;
    int x, y;

    memset(pic, 0, sizeof *pic);
    if (fill) memcpy(pic->palette, fill, sizeof pic->palette);
    pic->transparent = -1;
    probe_picture(file, &probe);
    pic->format = probe.format;
    if ((long long)probe.width * probe.height > max_pixels)
        return fail(EXIT_TOO_LARGE, "\"%s\" is %ld x %ld, more than %lld pixels (--max-pixels)", name, probe.width,
                    probe.height, max_pixels);

    memset(&in, 0, sizeof in);
    in.s.readbyte = input_read;
    in.s.writebyte = input_write;
    in.s.unget = -1;
    in.data = file->data;
    in.size = file->size;
    pic->bmp = nz.iload_picture(&in.s, pic->palette);
    if (!pic->bmp) {
        if (looks_like_text(file)) return fail(EXIT_BAD_PICTURE, "\"%s\" is not a picture: it holds text", name);
        return fail(EXIT_BAD_PICTURE, "\"%s\" is not a picture nzanth can read (tried it as %s)", name,
                    format_info(pic->format)->name);
    }
    if ((long long)pic->bmp->w * pic->bmp->h > max_pixels) {
        release_picture(pic);
        return fail(EXIT_TOO_LARGE, "\"%s\" is larger than %lld pixels (--max-pixels)", name, max_pixels);
    }
    if (in.past_end)
        warn("\"%s\" is cut short: its data ends at byte %lu, before the picture does", name, (unsigned long)file->size);

    if ((pic->format == FMT_GIF || pic->format == FMT_PNG) && pic->bmp->bpp == 8 && (pic->bmp->mask & 0xFFFF) != 0xFFFF)
        pic->transparent = (int)(pic->bmp->mask & 0xFF);
    if (pic->bmp->bpp == 32 && (pic->bmp->mode & IMODE_ALPHA)) {
        pic->alpha = 1;   /* a PNG's alpha, which may well be all zero */
    } else if (pic->bmp->bpp == 32) {
        /* alpha all zero is how writers without alpha store 32 bits: opaque */
        for (y = 0; y < pic->bmp->h && !pic->alpha; ++y)
            for (x = 0; x < pic->bmp->w; ++x)
                if (alpha_at(pic->bmp, x, y)) {
                    pic->alpha = 1;
                    break;
                }
        if (!pic->alpha)
            for (y = 0; y < pic->bmp->h; ++y)
                for (x = 0; x < pic->bmp->w; ++x) pic->bmp->line[y][4 * x + 3] = 0xFF;
    }
    return EXIT_OK;
}

/* ---- conversion -------------------------------------------------------------- */

static int transparent_at(const Picture *pic, int x, int y)
{
    if (pic->bmp->bpp == 8) return pic->transparent >= 0 && pic->bmp->line[y][x] == pic->transparent;
    return pic->bmp->bpp == 32 && pic->alpha && alpha_at(pic->bmp, x, y) < 128;
}

static int has_transparency(const Picture *pic)
{
    int x, y;
    if (pic->bmp->bpp == 8) return pic->transparent >= 0;
    for (y = 0; y < pic->bmp->h; ++y)
        for (x = 0; x < pic->bmp->w; ++x)
            if (transparent_at(pic, x, y)) return 1;
    return 0;
}

/* The library's default palette, as its loaders hand it back with every
 * true-colour picture: here from a 1 x 1 24-bit TGA held in memory. */
static void default_palette(IRGB *palette)
{
    static const unsigned char kTga[18 + 3] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0};
    IBITMAP *bmp = nz.ipic_load_mem(kTga, (int)sizeof kTga, palette);
    if (bmp) nz.ibitmap_release(bmp);
}

static void swap_palette(IRGB *pal)
{
    int i;
    for (i = 0; i < 256; ++i) {
        unsigned char r = pal[i].r;
        pal[i].r = pal[i].b;
        pal[i].b = r;
    }
}

/* An 8-bit copy of `src` fitted to `palette`: dithered with `kernel`, or best
 * fit per pixel when `kernel` is -1. */
static IBITMAP *to_indexed(const IBITMAP *src, const IRGB *palette, int kernel, int flags)
{
    IBITMAP *dst = nz.ibitmap_create(src->w, src->h, 8);
    void *work;
    int need;
    if (!dst) return NULL;
    if (kernel < 0) {
        nz._iconvert_slow(dst, 0, 0, src, 0, 0, src->w, src->h, palette, flags);
        return dst;
    }
    need = nz._iconvert_dither(dst, 0, 0, src, 0, 0, src->w, src->h, palette, flags, kernel, NULL, 0);
    work = malloc((size_t)need);
    if (!work) {
        nz.ibitmap_release(dst);
        return NULL;
    }
    nz._iconvert_dither(dst, 0, 0, src, 0, 0, src->w, src->h, palette, flags, kernel, work, need);
    free(work);
    return dst;
}

/* True colour to 8 bits: a palette built for the picture (or the default
 * one), transparent pixels on an entry of their own. */
static IBITMAP *reduce(const char *name, Picture *pic, const Conversion *c, int keep_key)
{
    IBITMAP *src = pic->bmp, *copy = NULL, *out;
    const int keyed = keep_key && has_transparency(pic);
    int kernel = c->kernel == -2 ? (c->optimal ? -1 : IDITHER_FLOYD) : c->kernel;
    int n = 256, x, y;

    if (keyed) {
        /* transparent pixels become one key value that no opaque pixel has */
        copy = nz.ibitmap_create(src->w, src->h, 32);
        if (!copy) return NULL;
        nz._iconvert_blit(copy, 0, 0, src, 0, 0, src->w, src->h, pic->palette, 0);
        for (y = 0; y < src->h; ++y)
            for (x = 0; x < src->w; ++x) {
                unsigned char *p = copy->line[y] + 4 * x;
                if (transparent_at(pic, x, y)) memset(p, 0, 4);
                else p[3] = 0xFF;
            }
        copy->mask = 0;
        src = copy;
    }
    if (c->optimal && nz.ipalette_build) {
        n = nz.ipalette_build(src, pic->palette, keyed ? IBLIT_MASK : 0, pic->palette, keyed ? 255 : 256);
        if (n < 0) {
            if (copy) nz.ibitmap_release(copy);
            return NULL;
        }
        /* unused entries repeat entry 0, so the best fit (lowest index on
         * ties) never picks one, the transparent entry among them */
        for (x = n; x < 256; ++x) pic->palette[x] = pic->palette[0];
        if (c->swaprb) swap_palette(pic->palette);
    } else {
        if (c->optimal) warn("%s: this library builds no palettes; the default palette is used", name);
        default_palette(pic->palette);
        n = 0;   /* transparent pixels take entry 0 */
    }
    if (keyed) {
        /* keyed pixels carry an exact entry's colour, so they spread no error */
        const unsigned colour = (unsigned)pic->palette[0].r << 16 | pic->palette[0].g << 8 | pic->palette[0].b;
        for (y = 0; y < src->h; ++y)
            for (x = 0; x < src->w; ++x)
                if (!copy->line[y][4 * x + 3]) memcpy(copy->line[y] + 4 * x, &colour, 4);
    }
    out = to_indexed(src, pic->palette, kernel, c->swaprb ? ICONV_SWAPRB : 0);
    if (out && keyed) {
        /* the default palette has no free entry: opaque pixels on entry 0
         * move to the nearest other one (its twin in the 3-3-2 layout) */
        const IRGB *e = &pic->palette[0];
        const int twin = n ? n : 1 + nz._ibestfit_color(pic->palette + 1, e->r, e->g, e->b, 255);
        for (y = 0; y < src->h; ++y)
            for (x = 0; x < src->w; ++x) {
                unsigned char *p = &out->line[y][x];
                if (!copy->line[y][4 * x + 3]) *p = (unsigned char)n;
                else if (*p == n) *p = (unsigned char)twin;
            }
    }
    if (copy) nz.ibitmap_release(copy);
    pic->transparent = keyed ? n : -1;
    return out;
}

int convert_picture(const char *name, Picture *pic, Format to, const Conversion *c)
{
    const FormatInfo *fi = format_info(to);
    const int transparent = has_transparency(pic);
    const int bpp = c->bpp ? c->bpp : default_depth(to, pic->bmp->bpp, transparent);
    IBITMAP *out = NULL;
    int x, y;

    if (transparent && !(bpp == 8 ? fi->keyed : bpp == 32 && fi->alpha))
        warn("%s: %s files at %d bits keep no transparency; transparent pixels keep their colour", name, fi->name, bpp);
    if (pic->bmp->bpp == 8 && bpp == 8) {
        if (c->swaprb) swap_palette(pic->palette);
        out = pic->bmp;
    } else if (bpp == 8) {
        out = reduce(name, pic, c, fi->keyed);
    } else {
        out = nz.ipic_convert(pic->bmp, c->swaprb ? -bpp : bpp, pic->palette);
        if (out && bpp == 32) {
            /* alpha: the picture's own, 0 at a transparent index, otherwise opaque */
            for (y = 0; y < out->h; ++y)
                for (x = 0; x < out->w; ++x)
                    out->line[y][4 * x + 3] = pic->bmp->bpp == 32 ? (unsigned char)alpha_at(pic->bmp, x, y)
                                              : transparent_at(pic, x, y) ? 0 : 0xFF;
        }
        if (out) pic->alpha = bpp == 32 && transparent;
        pic->transparent = -1;
    }
    if (!out) return fail(EXIT_FAILED, "%s: out of memory for a %d x %d picture", name, pic->bmp->w, pic->bmp->h);
    if (out != pic->bmp) {
        nz.ibitmap_release(pic->bmp);
        pic->bmp = out;
    }

    /* the GIF words: the transparent index (with the GIF89a bit that keeps
     * it), the user flag byte and values; no format word for the others */
    if (to == FMT_GIF) {
        const unsigned user = pic->format == FMT_GIF ? out->mask & 0x00FF0000u : 0;
        out->mask = user | (pic->transparent >= 0 ? 0x01000000u | (unsigned)pic->transparent : 0xFFFFu);
        if (pic->format != FMT_GIF) out->mode = 0;
    } else if (out->bpp == 8) {
        /* PNG keeps the transparent index as the GIF writer does */
        if (to == FMT_PNG) out->mask = pic->transparent >= 0 ? 0x01000000u | (unsigned)pic->transparent : 0xFFFFu;
        out->mode = 0;
    }
    return EXIT_OK;
}

int save_picture(const char *path, Format fmt, Picture *pic)
{
    Bytes encoded;
    int rc;
    if (encode(fmt, pic->bmp, pic->palette, &encoded) != 0)
        return fail(EXIT_FAILED, "cannot write \"%s\": the %s writer failed (out of memory?)", path,
                    format_info(fmt)->name);
    rc = write_output(path, encoded.data, encoded.size);
    free(encoded.data);
    return rc;
}

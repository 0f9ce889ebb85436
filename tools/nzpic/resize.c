/* resize: a picture scaled to a new size by the library's stretch, nearest
 * neighbour or bilinear, then written as convert writes it. */
#include "options.h"
#include "settings.h"

#include <stdlib.h>
#include <string.h>

/* Ids in the shared enum count up from 0, so starting at 1000 keeps this one from being mistaken
   for any of them. */
enum { OPT_SMOOTH = 1000 };   /* beyond the shared settings */

typedef struct Resize {
    Settings settings;
    int smooth;
} Resize;

/* ctx must point to a Resize, not a Settings: --smooth is taken here and any other id goes on to
   take_setting with the embedded settings. */
static int take_resize(const char *cmd, int id, const char *value, void *ctx)
{
    Resize *r = (Resize *)ctx;
    if (id == OPT_SMOOTH) {
        r->smooth = 1;
        return EXIT_OK;
    }
    return take_setting(cmd, id, value, &r->settings);
}

/* "WxH" with both sides 1 to 32768. */
static int parse_size(const char *s, long *w, long *h)
{
    char *end;
    const char *t;
    *w = strtol(s, &end, 10);
    /* For "640x480" the first strtol stops at the x and the second starts just after it. end == s
       means no number was read. */
    if (end == s || (*end != 'x' && *end != 'X')) return -1;
    t = end + 1;
    *h = strtol(t, &end, 10);
    if (end == t || *end) return -1;
    /* strtol clamps a number too big for long to LONG_MAX or LONG_MIN, so the range test rejects
       overflow too. */
    return *w >= 1 && *w <= 32768 && *h >= 1 && *h <= 32768 ? 0 : -1;
}

static const OptionSpec kResizeOptions[] = {
    {"--smooth", 0, OPT_SMOOTH}, {"--bpp", 1, OPT_BPP}, {"--dither", 1, OPT_DITHER}, {"--palette", 1, OPT_PALETTE},
    {"--to", 1, OPT_TO}, {"--max-pixels", 1, OPT_MAX_PIXELS}, {NULL, 0, 0}};

/* The picture scaled in place; the filter wants 24 or 32 bits, so other
 * depths are widened to 32 first (alpha 0 where the picture is transparent). */
static int scale(const char *name, Picture *pic, long w, long h, int smooth)
{
    IBITMAP *out;
    if (smooth && pic->bmp->bpp != 24 && pic->bmp->bpp != 32) {
        const Conversion wide = {32, -2, 1, 0};
        const int rc = convert_picture(name, pic, FMT_TGA, &wide);
        if (rc != EXIT_OK) return rc;
    }
    /* Reads the depth after any widening, so source and target match. On failure pic keeps its old
       bitmap, which the caller still releases. */
    out = nz.ibitmap_create((int)w, (int)h, pic->bmp->bpp);
    if (!out) return fail(EXIT_FAILED, "%s: out of memory for a %ld x %ld picture", name, w, h);
    nz.ibitmap_stretch(out, 0, 0, (int)w, (int)h, pic->bmp, 0, 0, pic->bmp->w, pic->bmp->h, 0, smooth ? IBLIT_SMOOTH : 0);
    /* Both fields come from the old bitmap, so copy them before it is released. */
    out->mask = pic->bmp->mask;
    out->mode = pic->bmp->mode;
    nz.ibitmap_release(pic->bmp);
    pic->bmp = out;
    return EXIT_OK;
}

int cmd_resize(int argc, char **argv)
{
    Resize r;
    char **pos = (char **)malloc(sizeof(char *) * (size_t)(argc + 1));
    Format to;
    Bytes file;
    Picture pic;
    long w = 0, h = 0;
    int npos = 0, rc;

    settings_init(&r.settings);
    r.smooth = 0;
    if (!pos) return fail(EXIT_FAILED, "resize: out of memory");
    /* From here each step runs only while rc is EXIT_OK, so the first failure is kept and control
       still reaches free(pos). */
    rc = parse_options("resize", kResizeOptions, argc, argv, pos, &npos, take_resize, &r);
    if (rc == EXIT_OK && npos != 3) rc = fail(EXIT_USAGE, "resize: wants IN, OUT and WxH (see nzpic --help)");
    if (rc == EXIT_OK && parse_size(pos[2], &w, &h) != 0)
        rc = fail(EXIT_USAGE, "resize: \"%s\" is not a size WxH with sides from 1 to 32768", pos[2]);
    /* --to wins over the name. pos[1] is read only when rc is EXIT_OK, which guarantees three
       arguments. */
    to = r.settings.to ? r.settings.to : rc == EXIT_OK ? format_of_path(pos[1]) : FMT_NONE;
    if (rc == EXIT_OK && to == FMT_NONE)
        rc = fail(EXIT_UNSUPPORTED, "resize: cannot tell the format of \"%s\": name it %s or give --to", pos[1],
                  format_extensions());
    if (rc == EXIT_OK) rc = check_depth("resize", to, r.settings.conv.bpp);
    if (rc == EXIT_OK && !nz.ibitmap_stretch) rc = fail(EXIT_UNSUPPORTED, "resize: the library is too old to scale pictures");
    if (rc == EXIT_OK && (rc = read_input(pos[0], &file)) == EXIT_OK) {
        rc = load_picture(pos[0], &file, &pic, NULL);
        free(file.data);
        if (rc == EXIT_OK) {
            /* Scaling precedes conversion, so an 8-bit picture widened to 32 by --smooth is
               brought to the output depth afterwards. */
            rc = scale(pos[0], &pic, w, h, r.smooth);
            if (rc == EXIT_OK) rc = convert_picture(pos[0], &pic, to, &r.settings.conv);
            if (rc == EXIT_OK) rc = save_picture(pos[1], to, &pic);
            /* Runs whenever loading succeeded, even if a later step failed. */
            release_picture(&pic);
        }
    }
    free(pos);
    return rc;
}

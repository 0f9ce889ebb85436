/* nzpic: picture information, conversion between BMP, TGA and GIF, and text
 * rendering, done by the nzanth library as any host reaches it: loaded at run
 * time through nzanth_loader.h. */
#include "nzanth_loader.h"

#include <ctype.h>
#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>

#if !defined(_WIN32)
#  include <unistd.h>
#endif

#ifndef NZPIC_LIBDIR_FROM_BINDIR
#  define NZPIC_LIBDIR_FROM_BINDIR "../lib"
#endif

#if defined(_WIN32)
#  define NZPIC_LIBRARY_NAME "nzanth.dll"
#else
#  define NZPIC_LIBRARY_NAME "libnzanth.so"
#endif

/* Exit codes; each failure class has its own so scripts can tell them apart. */
enum {
    EXIT_OK = 0,
    EXIT_FAILED = 1,        /* output not written (cannot create the file, no memory) */
    EXIT_USAGE = 2,         /* bad command line */
    EXIT_NO_FILE = 3,       /* input file missing or unreadable */
    EXIT_BAD_PICTURE = 4,   /* input is not a picture the library reads */
    EXIT_UNSUPPORTED = 5,   /* request the output format cannot hold */
    EXIT_NO_LIBRARY = 6     /* the library could not be loaded */
};

typedef enum { FMT_NONE, FMT_BMP, FMT_TGA, FMT_GIF } Format;

static const char *const kFormatName[] = {"?", "BMP", "TGA", "GIF"};

static nz_library nz;

static const char kUsage[] =
    "usage: nzpic [--library PATH] COMMAND ...\n"
    "\n"
    "commands:\n"
    "  info FILE [--palette]\n"
    "      format, size, depth, palette and the mask and mode words of a picture\n"
    "      (for GIFs: transparent index, user flag byte and user values);\n"
    "      --palette also lists the palette entries the file set\n"
    "  convert IN OUT [--bpp N] [--dither fs|burkes|stucki|none] [--swaprb]\n"
    "      converts between BMP, TGA and GIF; the output format comes from OUT's\n"
    "      extension (.bmp, .tga, .gif). --bpp: BMP 8 or 24, TGA 8, 15, 24 or 32,\n"
    "      GIF 8 (the default keeps the depth where the format holds it).\n"
    "      8-bit outputs of true-colour pictures are dithered (default fs) to the\n"
    "      library's default palette; 8-bit pictures keep their own palette.\n"
    "      --swaprb exchanges red and blue\n"
    "  text OUT TEXT [--style opaque|transparent|bold|shadow] [--color RRGGBB]\n"
    "       [--background RRGGBB] [--bpp N] [--dither fs|burkes|stucki|none]\n"
    "      renders TEXT (newlines start new lines) with the built-in 8x16 font\n"
    "      (default: transparent style, white on black, 8-bit outputs best-fitted\n"
    "      to the default palette without dithering)\n"
    "\n"
    "options:\n"
    "  --library PATH  the library to load (also the NZANTH_LIBRARY environment\n"
    "                  variable); by default " NZPIC_LIBRARY_NAME " next to nzpic\n"
    "  --help          this text\n"
    "\n"
    "exit codes: 0 done, 1 output not written, 2 bad command line, 3 input file\n"
    "missing, 4 not a readable picture, 5 unsupported request, 6 no library\n";

static int fail(int code, const char *fmt, ...)
{
    va_list ap;
    fputs("nzpic: ", stderr);
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
    fputc('\n', stderr);
    return code;
}

/* ---- finding and loading the library ------------------------------------ */

/* Directory of the running program, with its trailing separator; "" when unknown. */
static void program_dir(char *dir, size_t size)
{
    size_t n = 0;
#if defined(_WIN32)
    DWORD got = GetModuleFileNameA(NULL, dir, (DWORD)size);
    if (got > 0 && got < size) n = got;
#else
    ssize_t got = readlink("/proc/self/exe", dir, size - 1);
    if (got > 0) n = (size_t)got;
#endif
    while (n > 0 && dir[n - 1] != '/' && dir[n - 1] != '\\') --n;
    dir[n] = '\0';
}

static int file_exists(const char *path)
{
    FILE *f = fopen(path, "rb");
    if (!f) return 0;
    fclose(f);
    return 1;
}

static int load_library(const char *option)
{
    char path[4096];
    const char *chosen = option;

    if (!chosen || !*chosen) chosen = getenv("NZANTH_LIBRARY");
    if (!chosen || !*chosen) {
        char dir[2048];
        program_dir(dir, sizeof dir);
        chosen = NZPIC_LIBRARY_NAME;   /* last, the system's own search */
        if (snprintf(path, sizeof path, "%s%s", dir, NZPIC_LIBRARY_NAME) < (int)sizeof path && file_exists(path))
            chosen = path;
        /* installed trees keep the library in their lib directory */
        else if (snprintf(path, sizeof path, "%s%s/%s", dir, NZPIC_LIBDIR_FROM_BINDIR, NZPIC_LIBRARY_NAME) <
                     (int)sizeof path && file_exists(path))
            chosen = path;
    }
    if (nz_load_library(&nz, chosen) != 0) return fail(EXIT_NO_LIBRARY, "%s", nz.error + strlen("nzanth: "));
    return EXIT_OK;
}

/* ---- small parsers ------------------------------------------------------ */

static Format format_of_name(const char *path)
{
    const char *dot = strrchr(path, '.');
    char ext[5];
    size_t i;
    if (!dot || strlen(dot + 1) != 3) return FMT_NONE;
    for (i = 0; i < 4; ++i) ext[i] = (char)tolower((unsigned char)dot[1 + i]);
    if (!strcmp(ext, "bmp")) return FMT_BMP;
    if (!strcmp(ext, "tga")) return FMT_TGA;
    if (!strcmp(ext, "gif")) return FMT_GIF;
    return FMT_NONE;
}

/* The reader the library picks by the first byte; TGA has no signature. */
static Format format_of_byte(int c)
{
    return c == 'B' ? FMT_BMP : c == 'G' ? FMT_GIF : FMT_TGA;
}

static int parse_int(const char *s, long lo, long hi, long *out)
{
    char *end;
    long v;
    errno = 0;
    v = strtol(s, &end, 10);
    if (errno || end == s || *end || v < lo || v > hi) return -1;
    *out = v;
    return 0;
}

static int parse_colour(const char *s, unsigned int *out)
{
    char *end;
    unsigned long v;
    if (*s == '#') ++s;
    else if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s += 2;
    if (strlen(s) != 6 || !isxdigit((unsigned char)*s)) return -1;
    v = strtoul(s, &end, 16);
    if (*end) return -1;
    *out = (unsigned int)v;
    return 0;
}

/* Dither kernel by name; -1 is "none" (best fit without error diffusion). */
static int parse_dither(const char *s, int *out)
{
    static const struct { const char *name; int kernel; } kNames[] = {
        {"fs", IDITHER_FLOYD}, {"floyd", IDITHER_FLOYD}, {"burkes", IDITHER_BURKES},
        {"stucki", IDITHER_STUCKI}, {"none", -1}};
    size_t i;
    for (i = 0; i < sizeof kNames / sizeof kNames[0]; ++i)
        if (!strcmp(s, kNames[i].name)) { *out = kNames[i].kernel; return 0; }
    return -1;
}

static int parse_style(const char *s, int *out)
{
    static const char *const kNames[] = {"opaque", "transparent", "bold", "shadow"};
    int i;
    for (i = 0; i < 4; ++i)
        if (!strcmp(s, kNames[i])) { *out = i; return 0; }   /* IFONT_OPAQUE .. IFONT_SHADOW */
    return -1;
}

/* ---- pictures ----------------------------------------------------------- */

typedef struct Picture {
    IBITMAP *bmp;
    Format format;
    IRGB palette[256];
} Picture;

/* Loads `path`; checks first that the file is there, so a missing file and
 * a file the readers refuse are reported apart. */
static int load_picture(const char *path, Picture *pic, const IRGB *fill)
{
    FILE *f = fopen(path, "rb");
    int first;
    if (!f) return fail(EXIT_NO_FILE, "cannot open \"%s\": %s", path, strerror(errno));
    first = fgetc(f);
    fclose(f);
    if (first == EOF) return fail(EXIT_BAD_PICTURE, "\"%s\" is empty", path);
    pic->format = format_of_byte(first);
    if (fill) memcpy(pic->palette, fill, sizeof pic->palette);
    else memset(pic->palette, 0, sizeof pic->palette);
    pic->bmp = nz.ipic_load_file(path, 0, pic->palette);
    if (!pic->bmp)
        return fail(EXIT_BAD_PICTURE, "\"%s\" is not a picture nzanth can read (tried it as %s)", path,
                    kFormatName[pic->format]);
    return EXIT_OK;
}

/* The library's default palette, as its loaders hand it back with every
 * true-colour picture: here from a 1 x 1 24-bit TGA held in memory. */
static void default_palette(IRGB *palette)
{
    static const unsigned char kTga[18 + 3] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0};
    IBITMAP *bmp = nz.ipic_load_mem(kTga, (int)sizeof kTga, palette);
    if (bmp) nz.ibitmap_release(bmp);
}

/* An 8-bit copy of a true-colour bitmap, fitted to `palette`: dithered with
 * `kernel`, or best fit per pixel when `kernel` is -1. */
static IBITMAP *to_indexed(IBITMAP *src, const IRGB *palette, int kernel, int flags)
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

/* Converts `pic` in place to `bpp` bits. 8-bit pictures keep their palette
 * (red and blue exchanged in it for `swaprb`); true-colour pictures going to
 * 8 bits are fitted to the default palette, which the loader left in
 * pic->palette. Returns 0, or -1 when out of memory. */
static int convert_depth(Picture *pic, int bpp, int kernel, int swaprb)
{
    IBITMAP *out;
    if (pic->bmp->bpp == 8 && bpp == 8) {
        if (swaprb) {
            int i;
            for (i = 0; i < 256; ++i) {
                unsigned char r = pic->palette[i].r;
                pic->palette[i].r = pic->palette[i].b;
                pic->palette[i].b = r;
            }
        }
        return 0;
    }
    if (bpp == 8)
        out = to_indexed(pic->bmp, pic->palette, kernel, swaprb ? ICONV_SWAPRB : 0);
    else
        out = nz.ipic_convert(pic->bmp, swaprb ? -bpp : bpp, pic->palette);
    if (!out) return -1;
    nz.ibitmap_release(pic->bmp);
    pic->bmp = out;
    return 0;
}

static int is_pixel_depth(long bpp)
{
    return bpp == 8 || bpp == 15 || bpp == 16 || bpp == 24 || bpp == 32;
}

/* Depths each writer stores as they are (BMP writes 15, 16 and 32 as 24,
 * TGA writes 16-bit pixels as 5-5-5). */
static int depth_fits(Format fmt, int bpp)
{
    switch (fmt) {
    case FMT_BMP: return bpp == 8 || bpp == 24;
    case FMT_TGA: return bpp == 8 || bpp == 15 || bpp == 24 || bpp == 32;
    case FMT_GIF: return bpp == 8;
    default: return 0;
    }
}

static const char *depths_of(Format fmt)
{
    return fmt == FMT_BMP ? "8 or 24" : fmt == FMT_TGA ? "8, 15, 24 or 32" : "8";
}

static int default_depth(Format fmt, int bpp)
{
    if (fmt == FMT_GIF) return 8;
    if (fmt == FMT_BMP) return bpp == 8 ? 8 : 24;
    return bpp == 16 ? 15 : bpp;
}

static int save_picture(const char *path, Format fmt, IBITMAP *bmp, const IRGB *palette)
{
    int r;
    if (fmt == FMT_BMP) r = nz.isave_bmp_file(path, bmp, palette);
    else if (fmt == FMT_TGA) r = nz.isave_tga_file(path, bmp, palette);
    else r = nz.isave_gif_file(path, bmp, palette);
    if (r != 0) return fail(EXIT_FAILED, "cannot write \"%s\"", path);
    return EXIT_OK;
}

/* ---- commands ----------------------------------------------------------- */

static void print_gif_words(unsigned int mask, unsigned int mode)
{
    unsigned int transparent = mask & 0xFFFF;
    if (transparent == 0xFFFF) printf("  transparent:  none\n");
    else printf("  transparent:  index %u\n", transparent & 0xFF);
    printf("  user flags:   0x%02X\n", (mask >> 16) & 0xFF);
    printf("mode:           0x%08X\n", mode);
    printf("  user values:  %d, %d\n", (int)(short)(mode >> 16), (int)(short)(mode & 0xFFFF));
}

static int cmd_info(int argc, char **argv)
{
    const char *path = NULL;
    int list = 0, i, rc, entries = 0;
    Picture a, b;
    IRGB probe[256];

    for (i = 0; i < argc; ++i) {
        if (!strcmp(argv[i], "--palette")) list = 1;
        else if (argv[i][0] == '-' && argv[i][1]) return fail(EXIT_USAGE, "info: unknown option \"%s\"", argv[i]);
        else if (!path) path = argv[i];
        else return fail(EXIT_USAGE, "info: one file at a time");
    }
    if (!path) return fail(EXIT_USAGE, "info: no file given (see nzpic --help)");

    /* Readers write only the entries the file has: two loads over different
     * fillings tell those entries from the untouched ones. */
    memset(probe, 0x11, sizeof probe);
    if ((rc = load_picture(path, &a, probe)) != EXIT_OK) return rc;
    if (a.bmp->bpp == 8) {
        memset(probe, 0xEE, sizeof probe);
        if ((rc = load_picture(path, &b, probe)) != EXIT_OK) {
            nz.ibitmap_release(a.bmp);
            return rc;
        }
        nz.ibitmap_release(b.bmp);
        for (i = 0; i < 256; ++i)
            if (a.palette[i].r == b.palette[i].r && a.palette[i].g == b.palette[i].g &&
                a.palette[i].b == b.palette[i].b)
                ++entries;
    }

    printf("file:           %s\n", path);
    printf("format:         %s\n", kFormatName[a.format]);
    printf("size:           %d x %d\n", a.bmp->w, a.bmp->h);
    printf("depth:          %d bits\n", a.bmp->bpp);
    if (a.bmp->bpp == 8) printf("palette:        %d entries\n", entries);
    else printf("palette:        none (true colour)\n");
    printf("mask:           0x%08X\n", a.bmp->mask);
    if (a.format == FMT_GIF) print_gif_words(a.bmp->mask, a.bmp->mode);
    else printf("mode:           0x%08X\n", a.bmp->mode);
    if (list && a.bmp->bpp == 8)
        for (i = 0; i < 256; ++i)
            if (a.palette[i].r == b.palette[i].r && a.palette[i].g == b.palette[i].g &&
                a.palette[i].b == b.palette[i].b)
                printf("  %3d: %3u %3u %3u\n", i, a.palette[i].r, a.palette[i].g, a.palette[i].b);
    nz.ibitmap_release(a.bmp);
    return EXIT_OK;
}

/* Options shared by convert and text. */
typedef struct Options {
    long bpp;           /* 0: the format's default */
    int kernel;
    int kernel_given;
    int swaprb;
    int style;
    unsigned int colour;
    unsigned int background;
} Options;

/* Takes the option at argv[*i] (and its value); returns EXIT_OK, or an exit
 * code after reporting. `allowed` lists the options of the command. */
static int take_option(const char *cmd, const char *allowed, int argc, char **argv, int *i, Options *o)
{
    const char *name = argv[*i];
    const char *value = *i + 1 < argc ? argv[*i + 1] : NULL;
    char key[32];

    snprintf(key, sizeof key, " %s ", name);
    if (strlen(name) > 20 || !strstr(allowed, key)) return fail(EXIT_USAGE, "%s: unknown option \"%s\"", cmd, name);
    if (!strcmp(name, "--swaprb")) {
        o->swaprb = 1;
        return EXIT_OK;
    }
    if (!value) return fail(EXIT_USAGE, "%s: %s needs a value", cmd, name);
    ++*i;
    if (!strcmp(name, "--bpp")) {
        if (parse_int(value, 1, 64, &o->bpp) != 0) return fail(EXIT_USAGE, "%s: --bpp wants a number, not \"%s\"", cmd, value);
        if (!is_pixel_depth((int)o->bpp))
            return fail(EXIT_UNSUPPORTED, "%s: no pixel format has %ld bits (8, 15, 16, 24 or 32)", cmd, o->bpp);
    } else if (!strcmp(name, "--dither")) {
        if (parse_dither(value, &o->kernel) != 0)
            return fail(EXIT_USAGE, "%s: --dither wants fs, burkes, stucki or none, not \"%s\"", cmd, value);
        o->kernel_given = 1;
    } else if (!strcmp(name, "--style")) {
        if (parse_style(value, &o->style) != 0)
            return fail(EXIT_USAGE, "%s: --style wants opaque, transparent, bold or shadow, not \"%s\"", cmd, value);
    } else {
        unsigned int *target = !strcmp(name, "--color") ? &o->colour : &o->background;
        if (parse_colour(value, target) != 0)
            return fail(EXIT_USAGE, "%s: %s wants a colour RRGGBB in hex, not \"%s\"", cmd, name, value);
    }
    return EXIT_OK;
}

static int cmd_convert(int argc, char **argv)
{
    const char *in = NULL, *out = NULL;
    Options o;
    Format fmt;
    Picture pic;
    int i, rc, bpp;

    memset(&o, 0, sizeof o);
    o.kernel = IDITHER_FLOYD;
    for (i = 0; i < argc; ++i) {
        if (argv[i][0] == '-' && argv[i][1]) {
            if ((rc = take_option("convert", " --bpp --dither --swaprb ", argc, argv, &i, &o)) != EXIT_OK) return rc;
        } else if (!in) in = argv[i];
        else if (!out) out = argv[i];
        else return fail(EXIT_USAGE, "convert: one input and one output file");
    }
    if (!out) return fail(EXIT_USAGE, "convert: wants IN and OUT files (see nzpic --help)");
    fmt = format_of_name(out);
    if (fmt == FMT_NONE)
        return fail(EXIT_UNSUPPORTED, "convert: cannot tell the format of \"%s\": name it .bmp, .tga or .gif", out);
    if (o.bpp && !depth_fits(fmt, (int)o.bpp))
        return fail(EXIT_UNSUPPORTED, "convert: %s files are written with %s bits, not %ld", kFormatName[fmt],
                    depths_of(fmt), o.bpp);

    if ((rc = load_picture(in, &pic, NULL)) != EXIT_OK) return rc;
    bpp = o.bpp ? (int)o.bpp : default_depth(fmt, pic.bmp->bpp);
    if (convert_depth(&pic, bpp, o.kernel, o.swaprb) != 0) {
        rc = fail(EXIT_FAILED, "convert: out of memory for a %d x %d picture", pic.bmp->w, pic.bmp->h);
        nz.ibitmap_release(pic.bmp);
        return rc;
    }
    /* a GIF's user values are no format word for the other writers */
    if (pic.format == FMT_GIF && fmt != FMT_GIF && pic.bmp->bpp == 8) pic.bmp->mode = 0;
    rc = save_picture(out, fmt, pic.bmp, pic.palette);
    nz.ibitmap_release(pic.bmp);
    return rc;
}

static int cmd_text(int argc, char **argv)
{
    enum { kPad = 2 };   /* room for the bold and shadow copies around the cells */
    const char *out = NULL, *text = NULL, *line;
    Options o;
    Format fmt;
    Picture pic;
    int i, rc, lines = 1, longest = 0, run = 0, bpp, y;

    memset(&o, 0, sizeof o);
    o.kernel = -1;
    o.style = IFONT_TRANSPARENT;
    o.colour = 0xFFFFFF;
    for (i = 0; i < argc; ++i) {
        if (argv[i][0] == '-' && argv[i][1]) {
            rc = take_option("text", " --bpp --dither --style --color --background ", argc, argv, &i, &o);
            if (rc != EXIT_OK) return rc;
        } else if (!out) out = argv[i];
        else if (!text) text = argv[i];
        else return fail(EXIT_USAGE, "text: wants OUT and one TEXT argument (quote it)");
    }
    if (!text) return fail(EXIT_USAGE, "text: wants OUT and TEXT (see nzpic --help)");
    fmt = format_of_name(out);
    if (fmt == FMT_NONE)
        return fail(EXIT_UNSUPPORTED, "text: cannot tell the format of \"%s\": name it .bmp, .tga or .gif", out);
    bpp = o.bpp ? (int)o.bpp : fmt == FMT_GIF ? 8 : 24;
    if (!depth_fits(fmt, bpp))
        return fail(EXIT_UNSUPPORTED, "text: %s files are written with %s bits, not %d", kFormatName[fmt],
                    depths_of(fmt), bpp);

    for (line = text; *line; ++line) {
        if (*line == '\n') {
            ++lines;
            run = 0;
        } else if (++run > longest) {
            longest = run;
        }
    }
    if (longest > 4096 || lines > 4096) return fail(EXIT_UNSUPPORTED, "text: at most 4096 lines of 4096 characters");

    /* Drawn at 24 bits, where every style blends exactly, then brought to the
     * output depth like any converted picture. */
    pic.format = FMT_NONE;
    pic.bmp = nz.ibitmap_create(longest * 8 + 2 * kPad, lines * 16 + 2 * kPad, 24);
    if (!pic.bmp) return fail(EXIT_FAILED, "text: out of memory");
    nz.ibitmap_fill(pic.bmp, 0, 0, pic.bmp->w, pic.bmp->h, o.background, 0);
    for (line = text, y = kPad;; y += 16) {
        const char *end = strchr(line, '\n');
        int length = end ? (int)(end - line) : (int)strlen(line);
        nz._ipixel_font_put(pic.bmp, kPad, y, o.colour, o.style, line, length);
        if (!end) break;
        line = end + 1;
    }
    default_palette(pic.palette);
    if (convert_depth(&pic, bpp, o.kernel, 0) != 0) {
        nz.ibitmap_release(pic.bmp);
        return fail(EXIT_FAILED, "text: out of memory");
    }
    rc = save_picture(out, fmt, pic.bmp, pic.palette);
    nz.ibitmap_release(pic.bmp);
    return rc;
}

int main(int argc, char **argv)
{
    static const struct { const char *name; int (*run)(int, char **); } kCommands[] = {
        {"info", cmd_info}, {"convert", cmd_convert}, {"text", cmd_text}};
    const char *library = NULL;
    int i, c, rc;

    for (i = 1; i < argc; ++i)
        if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h")) {
            fputs(kUsage, stdout);
            return EXIT_OK;
        }
    for (i = 1; i < argc && argv[i][0] == '-'; ++i) {
        if (!strcmp(argv[i], "--library") && i + 1 < argc) library = argv[++i];
        else if (!strcmp(argv[i], "--library")) return fail(EXIT_USAGE, "--library needs a path");
        else return fail(EXIT_USAGE, "unknown option \"%s\" (see nzpic --help)", argv[i]);
    }
    if (i >= argc) {
        fputs(kUsage, stderr);
        return EXIT_USAGE;
    }
    for (c = 0; c < (int)(sizeof kCommands / sizeof kCommands[0]); ++c)
        if (!strcmp(argv[i], kCommands[c].name)) break;
    if (c == (int)(sizeof kCommands / sizeof kCommands[0]))
        return fail(EXIT_USAGE, "unknown command \"%s\" (see nzpic --help)", argv[i]);

    if ((rc = load_library(library)) != EXIT_OK) return rc;
    /* The library stays loaded until the process ends: it keeps blocks for
     * the process's lifetime, which unloading would only strand. */
    return kCommands[c].run(argc - i - 1, argv + i + 1);
}

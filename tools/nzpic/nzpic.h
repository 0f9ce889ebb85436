/* nzpic: what the parts of the tool share. */
#ifndef NZPIC_H
#define NZPIC_H

#include "nzanth_loader.h"

#include <stddef.h>

/* Exit codes; each failure class has its own so scripts can tell them apart. */
enum {
    EXIT_OK = 0,
    EXIT_FAILED = 1,        /* output not written (cannot create or write the file, no memory) */
    EXIT_USAGE = 2,         /* bad command line */
    EXIT_NO_FILE = 3,       /* input file missing or unreadable */
    EXIT_BAD_PICTURE = 4,   /* input is not a picture the library reads */
    EXIT_UNSUPPORTED = 5,   /* request the output format cannot hold */
    EXIT_NO_LIBRARY = 6,    /* the library could not be loaded */
    EXIT_TOO_LARGE = 7      /* the picture has more pixels than --max-pixels allows */
};

extern nz_library nz;

void messages_init(void);   /* before the first message */
int fail(int code, const char *fmt, ...);
void warn(const char *fmt, ...);

/* ---- formats (formats.c) ------------------------------------------------ */

typedef enum { FMT_NONE, FMT_BMP, FMT_TGA, FMT_GIF, FMT_PNG } Format;

typedef struct FormatInfo {
    const char *name;       /* "BMP" */
    const char *ext;        /* "bmp", the extension it is written with */
    const char *depths;     /* depths it stores, for messages */
    int depth_list[4];      /* depths it stores as they are, 0 ends */
    int alpha;              /* 32-bit pixels keep their alpha */
    int keyed;              /* 8-bit pictures keep a transparent index */
    int (*save)(const char *path, const IBITMAP *bmp, const IRGB *palette);
} FormatInfo;

const FormatInfo *format_info(Format f);
int format_holds(Format f, int bpp);
Format format_by_name(const char *name);      /* "gif", "GIF" */
Format format_of_path(const char *path);      /* by extension */
Format format_of_data(const unsigned char *data, size_t size);
int default_depth(Format f, int bpp, int transparent);
const char *format_extensions(void);   /* ".bmp, .tga, .gif or .png" */
const char *format_names(void);        /* "bmp, tga, gif or png" */

/* ---- files (files.c) ---------------------------------------------------- */

typedef struct Bytes {
    unsigned char *data;
    size_t size;
} Bytes;

/* Reads a whole file ("-": standard input); reports and returns an exit code. */
int read_input(const char *path, Bytes *out);
/* Writes bytes to `path` without ever leaving a part of them under its name:
 * regular files through a temporary file in the same folder and a rename;
 * what exists and is not a regular file (a device, a pipe), and "-", in place. */
int write_output(const char *path, const unsigned char *data, size_t size);
int is_directory(const char *path);
int make_directory(const char *path);
const char *base_name(const char *path);
/* The library's writer of `f` run into memory. */
int encode(Format f, const IBITMAP *bmp, const IRGB *palette, Bytes *out);
int path_exists(const char *path);

/* ---- pictures (picture.c) ----------------------------------------------- */

typedef struct Picture {
    IBITMAP *bmp;
    IRGB palette[256];
    Format format;      /* of the file it came from */
    int transparent;    /* 8-bit: the transparent index, -1 none */
    int alpha;          /* 32-bit: the alpha bytes mean something */
} Picture;

extern long long max_pixels;
/* --max-pixels: 0, or -1 for a value that is no count */
int parse_pixel_limit(const char *value);
/* Puts the pixel limit into the library's allocation slot. */
void limit_memory(void);

/* Loads a picture held in memory over a palette filled from `fill` (null:
 * zeros); `name` is for messages. */
int load_picture(const char *name, const Bytes *file, Picture *pic, const IRGB *fill);
void release_picture(Picture *pic);

typedef struct Conversion {
    int bpp;            /* 0: the output format's default */
    int kernel;         /* IDITHER_*, -1 best fit without diffusion, -2 the palette's default */
    int optimal;        /* 8-bit outputs get a palette built for the picture */
    int swaprb;
} Conversion;

int convert_picture(const char *name, Picture *pic, Format to, const Conversion *c);
int save_picture(const char *path, Format fmt, Picture *pic);

/* ---- header facts (probe.c) --------------------------------------------- */

#define NZPIC_MAX_FRAMES 4096   /* frames whose delays and ends are kept */

typedef struct Probe {
    Format format;
    long width, height;
    int depth;              /* bits per pixel in the file */
    const char *variant;    /* "GIF89a", "Windows 3.x", ... */
    char version[7];        /* a GIF's own, which `variant` shows */
    const char *compression;
    int interlaced;
    int frames;
    int delays[NZPIC_MAX_FRAMES];       /* hundredths of a second */
    size_t frame_end[NZPIC_MAX_FRAMES]; /* the byte after each image */
    int has_alpha;          /* the file stores alpha bits */
} Probe;

void probe_picture(const Bytes *file, Probe *p);

/* ---- commands ----------------------------------------------------------- */

int cmd_info(int argc, char **argv);
int cmd_convert(int argc, char **argv);
int cmd_frames(int argc, char **argv);
int cmd_text(int argc, char **argv);
int cmd_resize(int argc, char **argv);

/* Runs `job(i)` for i in 0..count-1 on `threads` threads, with a progress
 * bar when standard error is a terminal; returns the worst exit code. */
int run_jobs(int count, int threads, int (*job)(int index, void *arg), void *arg);
int cores(void);

#endif

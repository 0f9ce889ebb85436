/*
 * nzanth: a small, fast 2D pixel library.
 *
 * The library exports one function, zodiru_rozuru, which returns the address of
 * any of its routines by name. Cast the result to the matching typedef below:
 *
 *     nz_ibitmap_create_fn create = (nz_ibitmap_create_fn)zodiru_rozuru("ibitmap_create");
 *
 * Valid C and C++. All routines use the cdecl convention on 32-bit x86.
 */
#ifndef NZANTH_H
#define NZANTH_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__i386__) || defined(_M_IX86)
#  if defined(__GNUC__)
#    define NZ_CDECL __attribute__((cdecl))
#  else
#    define NZ_CDECL __cdecl
#  endif
#else
#  define NZ_CDECL
#endif

/* The version of these headers; nzanth_version() gives the loaded library's. */
#define NZANTH_VERSION_MAJOR 1
#define NZANTH_VERSION_MINOR 0
#define NZANTH_VERSION_PATCH 0
#define NZ_VERSION_TEXT_(n) #n
#define NZ_VERSION_NUMBER_(n) NZ_VERSION_TEXT_(n)
#define NZANTH_VERSION NZ_VERSION_NUMBER_(NZANTH_VERSION_MAJOR) "." \
    NZ_VERSION_NUMBER_(NZANTH_VERSION_MINOR) "." NZ_VERSION_NUMBER_(NZANTH_VERSION_PATCH)

/* ---- records ---------------------------------------------------------- */

/* A bitmap. The host reads and writes the fields directly; on 32-bit targets
 * the record is exactly ten 32-bit fields. Row y starts at line[y]. */
typedef struct IBITMAP {
    int w;                  /* width in pixels, >= 1 */
    int h;                  /* height in pixels, >= 1 */
    int bpp;                /* bits per pixel, 8..32 (8, 15, 16, 24, 32 are formats) */
    int pitch;              /* bytes from one row to the next, a multiple of 4 */
    unsigned int mask;      /* colour key of this bitmap as a conversion source */
    int code;               /* the host's own word; never read by the library */
    unsigned int mode;      /* format word: option bits low, format code high */
    unsigned char *pixel;   /* pixel buffer, pitch * h bytes */
    void *extra;            /* optional block, freed by ibitmap_release */
    unsigned char **line;   /* row table, h entries */
} IBITMAP;

/* A palette entry; palettes hold 256 of them. */
typedef struct IRGB {
    unsigned char r, g, b, reserved;
} IRGB;

/* A byte stream: memory, file, or the host's own callbacks. On 32-bit
 * targets the record is exactly eleven 32-bit fields. */
typedef struct ISTREAM ISTREAM;
struct ISTREAM {
    int (NZ_CDECL *readbyte)(ISTREAM *stream);          /* 0..255, negative: none */
    int (NZ_CDECL *writebyte)(ISTREAM *stream, int c);  /* negative: not accepted */
    int state;      /* 0 memory, 1 open file, -1 a file that failed to open */
    int pos;        /* memory: index of the next byte */
    int size;       /* memory: bytes in the block */
    int reserved0;
    int reserved1;
    int reserved2;
    int count;      /* bytes delivered or accepted by the callbacks */
    int unget;      /* pushed-back byte, -1 when none */
    void *data;     /* memory: the block; file: the FILE handle */
};

/* ---- constants -------------------------------------------------------- */

/* blit and conversion flags */
#define IBLIT_CLIP      1
#define IBLIT_MASK      2
#define IBLIT_HFLIP     4
#define IBLIT_VFLIP     8
#define ICONV_SWAPRB    0x20
#define ICONV_NOTABLE   0x40
#define IBLIT_SMOOTH    0x10   /* ibitmap_stretch: bilinear filtering */

/* mode word: option bits (low half) and format code (high half) */
#define IMODE_SWAPRB    1
#define IMODE_ALPHA     4
#define IMODE_ALPHALOW  8

/* routine slots of ibitmap_funcset / ibitmap_funcget */
#define IBITMAP_SLOT_BLIT   0
#define IBITMAP_SLOT_MASK   1
#define IBITMAP_SLOT_FLIP   2
#define IBITMAP_SLOT_FILL   3
#define IBITMAP_SLOT_MALLOC 4
#define IBITMAP_SLOT_FREE   5

/* kernels of _iconvert_dither */
#define IDITHER_FLOYD   0
#define IDITHER_BURKES  1
#define IDITHER_STUCKI  2

/* styles of _ipixel_font_put */
#define IFONT_OPAQUE      0
#define IFONT_TRANSPARENT 1
#define IFONT_BOLD        2
#define IFONT_SHADOW      3

/* kinds of iMidiPlay */
#define IMIDI_SEQUENCER 0
#define IMIDI_WAVEAUDIO 1
#define IMIDI_MPEGVIDEO 2
#define IMIDI_AVIVIDEO  3

/* ---- slot routine signatures ------------------------------------------ */

typedef int (NZ_CDECL *iblit_proc)(unsigned char *dst, int dpitch,
        const unsigned char *src, int w, int h, int spitch,
        int pixelbytes, int linebytes);
typedef int (NZ_CDECL *iblit_mask_proc)(unsigned char *dst, int dpitch,
        const unsigned char *src, int w, int h, int spitch,
        int pixelbytes, int linebytes, unsigned int mask);
typedef int (NZ_CDECL *iblit_flip_proc)(unsigned char *dst, int dpitch,
        const unsigned char *src, int w, int h, int spitch,
        int pixelbytes, int linebytes, unsigned int mask, int flags);
typedef int (NZ_CDECL *ifill_proc)(unsigned char *dst, int pitch, int w, int h,
        int pixelbytes, unsigned int color);
typedef void *(NZ_CDECL *imalloc_proc)(size_t size);
typedef void (NZ_CDECL *ifree_proc)(void *block);

/* the host's window message handler */
typedef int (NZ_CDECL *iwin_handler)(int msg, int wparam, int lparam);

/* ---- the export -------------------------------------------------------- */

void *NZ_CDECL zodiru_rozuru(const char *name);

/* ---- routine signatures, by entry-table row ---------------------------- */

/* bitmap core */
typedef IBITMAP *(NZ_CDECL *nz_ibitmap_create_fn)(int w, int h, int bpp);
typedef void (NZ_CDECL *nz_ibitmap_release_fn)(IBITMAP *bmp);
typedef int (NZ_CDECL *nz_ibitmap_blit_fn)(IBITMAP *dst, int dx, int dy,
        const IBITMAP *src, int sx, int sy, int w, int h, unsigned int mask, int flags);
typedef int (NZ_CDECL *nz_ibitmap_clip_fn)(int dstw, int dsth, int srcw, int srch,
        int *dx, int *dy, int *sl, int *st, int *sr, int *sb);
typedef int (NZ_CDECL *nz_ibitmap_fill_fn)(IBITMAP *dst, int x, int y, int w, int h,
        unsigned int color, int noclip);
typedef int (NZ_CDECL *nz_ibitmap_funcset_fn)(int type, void *fn);
typedef void *(NZ_CDECL *nz_ibitmap_funcget_fn)(int type, int builtin);

/* colour conversion */
typedef int (NZ_CDECL *nz_ibestfit_color_fn)(const IRGB *palette, int r, int g, int b, int count);
typedef int (NZ_CDECL *nz_iconvert_slow_fn)(IBITMAP *dst, int dx, int dy,
        const IBITMAP *src, int sx, int sy, int w, int h, const IRGB *pal, int flags);
typedef int (NZ_CDECL *nz_iconvert_blit_fn)(IBITMAP *dst, int dx, int dy,
        const IBITMAP *src, int sx, int sy, int w, int h, const IRGB *pal, int flags);
typedef int (NZ_CDECL *nz_iconvert_argb_fn)(IBITMAP *dst, int dx, int dy,
        IBITMAP *src, int sx, int sy, int w, int h, const IRGB *pal, int flags);
typedef int (NZ_CDECL *nz_iconvert_dither_fn)(IBITMAP *dst, int dx, int dy,
        const IBITMAP *src, int sx, int sy, int w, int h, const IRGB *pal, int flags,
        int dither, void *work, int worksize);
typedef void (NZ_CDECL *nz_iblit_fill_fn)(IBITMAP *dst, int x, int y, int w, int h,
        unsigned int color, int alpha);

/* alpha-blended and scaled blits (rows after 59) */
typedef int (NZ_CDECL *nz_ibitmap_blend_fn)(IBITMAP *dst, int dx, int dy,
        const IBITMAP *src, int sx, int sy, int w, int h, int opacity, int flags);
typedef int (NZ_CDECL *nz_ibitmap_stretch_fn)(IBITMAP *dst, int dx, int dy, int dw, int dh,
        const IBITMAP *src, int sx, int sy, int sw, int sh, unsigned int mask, int flags);

/* font */
typedef void (NZ_CDECL *nz_ipixel_font_put_fn)(IBITMAP *bmp, int x, int y,
        unsigned int color, int mode, const char *text, int length);

/* processor */
typedef void (NZ_CDECL *nz_x86_cpuid_fn)(int op, int *a, int *b, int *c, int *d);
typedef void (NZ_CDECL *nz_x86_detect_fn)(void);
typedef void (NZ_CDECL *nz_x86_choose_blitter_fn)(void);
/* iblit_386, iblit_mmx, iblit_sse: iblit_proc;
 * iblit_mask_mmx, iblit_mask_sse, iblit_mask_mix, iblit_mask_xmm: iblit_mask_proc */

/* streams and pictures */
typedef int (NZ_CDECL *nz_is_init_mem_fn)(ISTREAM *stream, void *data, int size);
typedef int (NZ_CDECL *nz_is_open_file_fn)(ISTREAM *stream, const char *filename, const char *mode);
typedef int (NZ_CDECL *nz_is_close_file_fn)(ISTREAM *stream);
typedef IBITMAP *(NZ_CDECL *nz_iload_picture_fn)(ISTREAM *stream, IRGB *palette);
typedef IBITMAP *(NZ_CDECL *nz_ipic_load_file_fn)(const char *filename, long offset, IRGB *palette);
typedef IBITMAP *(NZ_CDECL *nz_ipic_load_mem_fn)(const void *data, int size, IRGB *palette);
typedef int (NZ_CDECL *nz_isave_bmp_file_fn)(const char *filename, const IBITMAP *bmp, const IRGB *palette);
typedef int (NZ_CDECL *nz_isave_tga_file_fn)(const char *filename, const IBITMAP *bmp, const IRGB *palette);
typedef int (NZ_CDECL *nz_isave_gif_file_fn)(const char *filename, const IBITMAP *bmp, const IRGB *palette);
typedef IBITMAP *(NZ_CDECL *nz_ipic_convert_fn)(const IBITMAP *bmp, int bpp, const IRGB *palette);

/* palette builder (added after row 59) */
typedef int (NZ_CDECL *nz_ipalette_build_fn)(const IBITMAP *src, const IRGB *srcpal, int flags,
        IRGB *palette, int count);

/* PNG writer (added after row 59) */
typedef int (NZ_CDECL *nz_isave_png_file_fn)(const char *filename, const IBITMAP *bmp, const IRGB *palette);

/* window and input */
typedef int (NZ_CDECL *nz_iWinCreate_fn)(int width, int height, const char *title, int flags);
typedef int (NZ_CDECL *nz_iWinClose_fn)(void);
typedef int (NZ_CDECL *nz_iWinSizeClient_fn)(int width, int height);
typedef int (NZ_CDECL *nz_iWinMessage_fn)(void);
typedef int (NZ_CDECL *nz_iWinKey_fn)(int vk);
typedef void (NZ_CDECL *nz_iWinMouse_fn)(int *x, int *y, int *buttons);
typedef int (NZ_CDECL *nz_iWinKeyClear_fn)(void);
typedef void (NZ_CDECL *nz_iWinMouseClear_fn)(void);
typedef void *(NZ_CDECL *nz_iWinHandle_fn)(void);
typedef int (NZ_CDECL *nz_iWinShow_fn)(int show);
typedef int (NZ_CDECL *nz_iWinDesktopBpp_fn)(void);
typedef int (NZ_CDECL *nz_iWinExitMsg_fn)(void);
typedef int (NZ_CDECL *nz_iWinCaption_fn)(const char *text);
typedef void (NZ_CDECL *nz_iWinSetHandle_fn)(iwin_handler handler);
typedef int (NZ_CDECL *nz_iWinCenterPos_fn)(void *hwnd);
typedef char *(NZ_CDECL *nz_iWinTextDialog_fn)(void *parent, const char *title,
        const char *prompt, const char *button);

/* presentation: 8-bit bitmaps are drawn through the shared palette as it
 * stands at the call (all zero until a loader or the default palette fills it) */
typedef int (NZ_CDECL *nz_idraw2dc_fn)(void *hdc, int dx, int dy, int dw, int dh,
        const IBITMAP *bmp, int sx, int sy, int sw, int sh);
typedef void *(NZ_CDECL *nz_iWinGetDC_fn)(void);
typedef int (NZ_CDECL *nz_iWinReleaseDC_fn)(void);

/* music */
typedef int (NZ_CDECL *nz_iMidiPlay_fn)(const char *path, int kind);
typedef int (NZ_CDECL *nz_iMidiStatus_fn)(void);
typedef int (NZ_CDECL *nz_iMidiStop_fn)(void);
typedef int (NZ_CDECL *nz_iMidiPause_fn)(void);
typedef int (NZ_CDECL *nz_iMidiResume_fn)(void);
typedef int (NZ_CDECL *nz_iMidiRestart_fn)(void);

/* the library's version, "MAJOR.MINOR.PATCH" as NZANTH_VERSION */
typedef const char *(NZ_CDECL *nz_nzanth_version_fn)(void);

#ifdef __cplusplus
}
#endif

#include "nzanth_routines.h"

#if defined(__i386__) || defined(_M_IX86)
#  ifdef __cplusplus
static_assert(sizeof(IBITMAP) == 40, "IBITMAP is ten 32-bit fields");
static_assert(sizeof(ISTREAM) == 44, "ISTREAM is eleven 32-bit fields");
#  elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(IBITMAP) == 40, "IBITMAP is ten 32-bit fields");
_Static_assert(sizeof(ISTREAM) == 44, "ISTREAM is eleven 32-bit fields");
#  endif
#endif

#endif /* NZANTH_H */

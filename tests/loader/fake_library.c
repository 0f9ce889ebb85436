/* A stand-in for the library, for the loader's own tests: its export knows the
 * 59 routine names (its own list, in row order) and answers each with the
 * address of slot `row`, so a test can tell which row a pointer came from.
 * NZ_FAKE_GAPS leaves out rows 34 and 48; NZ_FAKE_NO_EXPORT exports nothing
 * under the library's export name. NZ_FAKE_WHERE, a string, is answered under
 * "nz_fake_where", so the search tests can tell which copy was loaded. */
#include "nzanth.h"

#include <string.h>

#if defined(_WIN32)
#  define FAKE_EXPORT __declspec(dllexport)
#else
#  define FAKE_EXPORT __attribute__((visibility("default")))
#endif

static const char *const names[] = {
    "ibitmap_create", "ibitmap_release", "ibitmap_blit", "ibitmap_clip", "ibitmap_fill",
    "ibitmap_funcset", "ibitmap_funcget", "_ibestfit_color", "_iconvert_slow", "_iconvert_blit",
    "_iconvert_argb", "_iconvert_dither", "_iblit_fill", "_ipixel_font_put", "_x86_cpuid",
    "_x86_detect", "_x86_choose_blitter", "iblit_386", "iblit_mmx", "iblit_sse",
    "iblit_mask_mmx", "iblit_mask_sse", "iblit_mask_mix", "iblit_mask_xmm", "is_init_mem",
    "is_open_file", "is_close_file", "iload_picture", "ipic_load_file", "ipic_load_mem",
    "isave_bmp_file", "isave_tga_file", "isave_gif_file", "ipic_convert", "iWinCreate",
    "iWinClose", "iWinSizeClient", "iWinMessage", "iWinKey", "iWinMouse",
    "iWinKeyClear", "iWinMouseClear", "iWinHandle", "iWinShow", "iWinDesktopBpp",
    "iWinExitMsg", "iWinCaption", "iWinSetHandle", "iMidiPlay", "iMidiStatus",
    "iMidiStop", "iMidiPause", "iMidiResume", "iMidiRestart", "iWinCenterPos",
    "iWinTextDialog", "idraw2dc", "iWinGetDC", "iWinReleaseDC",
};

static char slots[sizeof names / sizeof names[0]];

static void *lookup(const char *name)
{
    int row;
#ifdef NZ_FAKE_WHERE
    if (strcmp(name, "nz_fake_where") == 0) return (void *)NZ_FAKE_WHERE;
#endif
    for (row = 0; row < (int)(sizeof names / sizeof names[0]); ++row) {
#ifdef NZ_FAKE_GAPS
        if (row == 34 || row == 48) continue;
#endif
        if (strcmp(name, names[row]) == 0) return &slots[row];
    }
    return NULL;
}

#ifdef NZ_FAKE_NO_EXPORT
FAKE_EXPORT void *NZ_CDECL zodiru_rozuru_v0(const char *name) { return lookup(name); }
#else
FAKE_EXPORT void *NZ_CDECL zodiru_rozuru(const char *name) { return lookup(name); }
#endif

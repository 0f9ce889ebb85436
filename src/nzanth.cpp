// The front door: the single export and the entry table it searches. The table
// lives here, above every area, because it must name every routine.
#include "ibitmapm/ibitmapm.h"
#include "ibmcols/convert.h"
#include "ibmcols/pixel_formats.h"
#include "font/font.h"
#include "ipicture/ipicture.h"
#include "music/music.h"
#include "window/text_dialog.h"
#include "window/window.h"
#include "x86/x86.h"

namespace {

struct EntryRow {
    const char *name;
    void *routine;
};

#define NZ_ROW(fn) {#fn, reinterpret_cast<void *>(fn)}

// Rows in their published order; the first matching row wins.
const EntryRow kEntryTable[] = {
    NZ_ROW(ibitmap_create),
    NZ_ROW(ibitmap_release),
    NZ_ROW(ibitmap_blit),
    NZ_ROW(ibitmap_clip),
    NZ_ROW(ibitmap_fill),
    NZ_ROW(ibitmap_funcset),
    NZ_ROW(ibitmap_funcget),
    NZ_ROW(_ibestfit_color),
    NZ_ROW(_iconvert_slow),
    NZ_ROW(_iconvert_blit),
    NZ_ROW(_iconvert_argb),
    NZ_ROW(_iconvert_dither),
    NZ_ROW(_iblit_fill),
    NZ_ROW(_ipixel_font_put),
    NZ_ROW(_x86_cpuid),
    NZ_ROW(_x86_detect),
    NZ_ROW(_x86_choose_blitter),
    NZ_ROW(iblit_386),
    NZ_ROW(iblit_mmx),
    NZ_ROW(iblit_sse),
    NZ_ROW(iblit_mask_mmx),
    NZ_ROW(iblit_mask_sse),
    NZ_ROW(iblit_mask_mix),
    NZ_ROW(iblit_mask_xmm),
    NZ_ROW(is_init_mem),
    NZ_ROW(is_open_file),
    NZ_ROW(is_close_file),
    NZ_ROW(iload_picture),
    NZ_ROW(ipic_load_file),
    NZ_ROW(ipic_load_mem),
    NZ_ROW(isave_bmp_file),
    NZ_ROW(isave_tga_file),
    NZ_ROW(isave_gif_file),
    NZ_ROW(ipic_convert),
    NZ_ROW(iWinCreate),
    NZ_ROW(iWinClose),
    NZ_ROW(iWinSizeClient),
    NZ_ROW(iWinMessage),
    NZ_ROW(iWinKey),
    NZ_ROW(iWinMouse),
    NZ_ROW(iWinKeyClear),
    NZ_ROW(iWinMouseClear),
    NZ_ROW(iWinHandle),
    NZ_ROW(iWinShow),
    NZ_ROW(iWinDesktopBpp),
    NZ_ROW(iWinExitMsg),
    NZ_ROW(iWinCaption),
    NZ_ROW(iWinSetHandle),
    NZ_ROW(iMidiPlay),
    NZ_ROW(iMidiStatus),
    NZ_ROW(iMidiStop),
    NZ_ROW(iMidiPause),
    NZ_ROW(iMidiResume),
    NZ_ROW(iMidiRestart),
    NZ_ROW(iWinCenterPos),
    NZ_ROW(iWinTextDialog),
    NZ_ROW(idraw2dc),
    NZ_ROW(iWinGetDC),
    NZ_ROW(iWinReleaseDC),
    {nullptr, nullptr},
};

#undef NZ_ROW

bool same_name(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        if (*a != *b) return false;
        if (*a == '\0') return true;
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) NZ_REALIGN void *NZ_CDECL zodiru_rozuru(const char *name)
{
    if (!name) return nullptr;   // nothing to compare
    for (const EntryRow *row = kEntryTable; row->name; ++row)
        if (same_name(name, row->name)) return row->routine;
    return nullptr;
}

/*
 * nzanth_routines.h: the one list of nzanth's routines, in entry-table row
 * order. Each row is X(signature typedef, published name, function inside the
 * library); the entry table, its signature checks and the loader's fields all
 * come from it. Included by nzanth.h.
 */
#ifndef NZANTH_ROUTINES_H
#define NZANTH_ROUTINES_H

/* Rows 1 to 59: every library has them. */
#define NZ_ROUTINES(X) \
    X(nz_ibitmap_create_fn,     ibitmap_create,      ibitmap_create) \
    X(nz_ibitmap_release_fn,    ibitmap_release,     ibitmap_release) \
    X(nz_ibitmap_blit_fn,       ibitmap_blit,        ibitmap_blit) \
    X(nz_ibitmap_clip_fn,       ibitmap_clip,        ibitmap_clip) \
    X(nz_ibitmap_fill_fn,       ibitmap_fill,        ibitmap_fill) \
    X(nz_ibitmap_funcset_fn,    ibitmap_funcset,     ibitmap_funcset) \
    X(nz_ibitmap_funcget_fn,    ibitmap_funcget,     ibitmap_funcget) \
    X(nz_ibestfit_color_fn,     _ibestfit_color,     ibestfit_color) \
    X(nz_iconvert_slow_fn,      _iconvert_slow,      iconvert_slow) \
    X(nz_iconvert_blit_fn,      _iconvert_blit,      iconvert_blit) \
    X(nz_iconvert_argb_fn,      _iconvert_argb,      iconvert_argb) \
    X(nz_iconvert_dither_fn,    _iconvert_dither,    iconvert_dither) \
    X(nz_iblit_fill_fn,         _iblit_fill,         iblit_fill) \
    X(nz_ipixel_font_put_fn,    _ipixel_font_put,    ipixel_font_put) \
    X(nz_x86_cpuid_fn,          _x86_cpuid,          x86_cpuid) \
    X(nz_x86_detect_fn,         _x86_detect,         x86_detect) \
    X(nz_x86_choose_blitter_fn, _x86_choose_blitter, x86_choose_blitter) \
    X(iblit_proc,               iblit_386,           iblit_386) \
    X(iblit_proc,               iblit_mmx,           iblit_mmx) \
    X(iblit_proc,               iblit_sse,           iblit_sse) \
    X(iblit_mask_proc,          iblit_mask_mmx,      iblit_mask_mmx) \
    X(iblit_mask_proc,          iblit_mask_sse,      iblit_mask_sse) \
    X(iblit_mask_proc,          iblit_mask_mix,      iblit_mask_mix) \
    X(iblit_mask_proc,          iblit_mask_xmm,      iblit_mask_xmm) \
    X(nz_is_init_mem_fn,        is_init_mem,         is_init_mem) \
    X(nz_is_open_file_fn,       is_open_file,        is_open_file) \
    X(nz_is_close_file_fn,      is_close_file,       is_close_file) \
    X(nz_iload_picture_fn,      iload_picture,       iload_picture) \
    X(nz_ipic_load_file_fn,     ipic_load_file,      ipic_load_file) \
    X(nz_ipic_load_mem_fn,      ipic_load_mem,       ipic_load_mem) \
    X(nz_isave_bmp_file_fn,     isave_bmp_file,      isave_bmp_file) \
    X(nz_isave_tga_file_fn,     isave_tga_file,      isave_tga_file) \
    X(nz_isave_gif_file_fn,     isave_gif_file,      isave_gif_file) \
    X(nz_ipic_convert_fn,       ipic_convert,        ipic_convert) \
    X(nz_iWinCreate_fn,         iWinCreate,          iWinCreate) \
    X(nz_iWinClose_fn,          iWinClose,           iWinClose) \
    X(nz_iWinSizeClient_fn,     iWinSizeClient,      iWinSizeClient) \
    X(nz_iWinMessage_fn,        iWinMessage,         iWinMessage) \
    X(nz_iWinKey_fn,            iWinKey,             iWinKey) \
    X(nz_iWinMouse_fn,          iWinMouse,           iWinMouse) \
    X(nz_iWinKeyClear_fn,       iWinKeyClear,        iWinKeyClear) \
    X(nz_iWinMouseClear_fn,     iWinMouseClear,      iWinMouseClear) \
    X(nz_iWinHandle_fn,         iWinHandle,          iWinHandle) \
    X(nz_iWinShow_fn,           iWinShow,            iWinShow) \
    X(nz_iWinDesktopBpp_fn,     iWinDesktopBpp,      iWinDesktopBpp) \
    X(nz_iWinExitMsg_fn,        iWinExitMsg,         iWinExitMsg) \
    X(nz_iWinCaption_fn,        iWinCaption,         iWinCaption) \
    X(nz_iWinSetHandle_fn,      iWinSetHandle,       iWinSetHandle) \
    X(nz_iMidiPlay_fn,          iMidiPlay,           iMidiPlay) \
    X(nz_iMidiStatus_fn,        iMidiStatus,         iMidiStatus) \
    X(nz_iMidiStop_fn,          iMidiStop,           iMidiStop) \
    X(nz_iMidiPause_fn,         iMidiPause,          iMidiPause) \
    X(nz_iMidiResume_fn,        iMidiResume,         iMidiResume) \
    X(nz_iMidiRestart_fn,       iMidiRestart,        iMidiRestart) \
    X(nz_iWinCenterPos_fn,      iWinCenterPos,       iWinCenterPos) \
    X(nz_iWinTextDialog_fn,     iWinTextDialog,      iWinTextDialog) \
    X(nz_idraw2dc_fn,           idraw2dc,            idraw2dc) \
    X(nz_iWinGetDC_fn,          iWinGetDC,           iWinGetDC) \
    X(nz_iWinReleaseDC_fn,      iWinReleaseDC,       iWinReleaseDC)

/* This literal is not computed from the list, so it has to be changed by hand to match the X rows
   of NZ_ROUTINES. Rows count from 1: ibitmap_create is row 1 and iWinReleaseDC is row 59. The rows
   in NZ_ROUTINES_ADDED are not included, so ipalette_build is row 60 and ibitmap_stretch is row
   64. Position identifies a routine in the entry table, so inserting, removing or reordering a row
   moves all later ones, and a program built with the old order would then call the wrong function.
   A new routine therefore goes after the last added row, which leaves this count at 59. */
#define NZ_ROUTINE_COUNT 59

/* Rows added after row 59, in row order: an older library lacks them, so a
 * loader treats them as optional. */
#define NZ_ROUTINES_ADDED(X) \
    X(nz_ipalette_build_fn,     ipalette_build,      ipalette_build) \
    X(nz_nzanth_version_fn,     nzanth_version,      nzanth_version) \
    X(nz_isave_png_file_fn,     isave_png_file,      isave_png_file) \
    X(nz_ibitmap_blend_fn,      ibitmap_blend,       ibitmap_blend) \
    X(nz_ibitmap_stretch_fn,    ibitmap_stretch,     ibitmap_stretch)

#endif /* NZANTH_ROUTINES_H */

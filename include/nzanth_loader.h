/*
 * nzanth_loader.h: loads the nzanth library at run time and fetches all of its
 * routines through zodiru_rozuru into one record of typed pointers.
 * Header only; valid C (C99 or later) and C++.
 *
 *     nz_library nz;
 *     if (nz_load_library(&nz, "./libnzanth.so") != 0) {    // "nzanth.dll" on Windows
 *         fprintf(stderr, "%s\n", nz.error);
 *         return 1;
 *     }
 *     IBITMAP *frame = nz.ibitmap_create(640, 480, 32);
 *     ...
 *     nz.ibitmap_release(frame);
 *     nz_unload_library(&nz);
 *
 * On Linux link with -ldl where the C library does not hold dlopen itself.
 */
#ifndef NZANTH_LOADER_H
#define NZANTH_LOADER_H

#include "nzanth.h"

#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <dlfcn.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef void *(NZ_CDECL *nz_zodiru_rozuru_fn)(const char *name);

/* Every routine of the entry table as X(type, name), in row order. */
#define NZ_LOADER_ROUTINES(X)                           \
    X(nz_ibitmap_create_fn, ibitmap_create)             \
    X(nz_ibitmap_release_fn, ibitmap_release)           \
    X(nz_ibitmap_blit_fn, ibitmap_blit)                 \
    X(nz_ibitmap_clip_fn, ibitmap_clip)                 \
    X(nz_ibitmap_fill_fn, ibitmap_fill)                 \
    X(nz_ibitmap_funcset_fn, ibitmap_funcset)           \
    X(nz_ibitmap_funcget_fn, ibitmap_funcget)           \
    X(nz_ibestfit_color_fn, _ibestfit_color)            \
    X(nz_iconvert_slow_fn, _iconvert_slow)              \
    X(nz_iconvert_blit_fn, _iconvert_blit)              \
    X(nz_iconvert_argb_fn, _iconvert_argb)              \
    X(nz_iconvert_dither_fn, _iconvert_dither)          \
    X(nz_iblit_fill_fn, _iblit_fill)                    \
    X(nz_ipixel_font_put_fn, _ipixel_font_put)          \
    X(nz_x86_cpuid_fn, _x86_cpuid)                      \
    X(nz_x86_detect_fn, _x86_detect)                    \
    X(nz_x86_choose_blitter_fn, _x86_choose_blitter)    \
    X(iblit_proc, iblit_386)                            \
    X(iblit_proc, iblit_mmx)                            \
    X(iblit_proc, iblit_sse)                            \
    X(iblit_mask_proc, iblit_mask_mmx)                  \
    X(iblit_mask_proc, iblit_mask_sse)                  \
    X(iblit_mask_proc, iblit_mask_mix)                  \
    X(iblit_mask_proc, iblit_mask_xmm)                  \
    X(nz_is_init_mem_fn, is_init_mem)                   \
    X(nz_is_open_file_fn, is_open_file)                 \
    X(nz_is_close_file_fn, is_close_file)               \
    X(nz_iload_picture_fn, iload_picture)               \
    X(nz_ipic_load_file_fn, ipic_load_file)             \
    X(nz_ipic_load_mem_fn, ipic_load_mem)               \
    X(nz_isave_bmp_file_fn, isave_bmp_file)             \
    X(nz_isave_tga_file_fn, isave_tga_file)             \
    X(nz_isave_gif_file_fn, isave_gif_file)             \
    X(nz_ipic_convert_fn, ipic_convert)                 \
    X(nz_iWinCreate_fn, iWinCreate)                     \
    X(nz_iWinClose_fn, iWinClose)                       \
    X(nz_iWinSizeClient_fn, iWinSizeClient)             \
    X(nz_iWinMessage_fn, iWinMessage)                   \
    X(nz_iWinKey_fn, iWinKey)                           \
    X(nz_iWinMouse_fn, iWinMouse)                       \
    X(nz_iWinKeyClear_fn, iWinKeyClear)                 \
    X(nz_iWinMouseClear_fn, iWinMouseClear)             \
    X(nz_iWinHandle_fn, iWinHandle)                     \
    X(nz_iWinShow_fn, iWinShow)                         \
    X(nz_iWinDesktopBpp_fn, iWinDesktopBpp)             \
    X(nz_iWinExitMsg_fn, iWinExitMsg)                   \
    X(nz_iWinCaption_fn, iWinCaption)                   \
    X(nz_iWinSetHandle_fn, iWinSetHandle)               \
    X(nz_iMidiPlay_fn, iMidiPlay)                       \
    X(nz_iMidiStatus_fn, iMidiStatus)                   \
    X(nz_iMidiStop_fn, iMidiStop)                       \
    X(nz_iMidiPause_fn, iMidiPause)                     \
    X(nz_iMidiResume_fn, iMidiResume)                   \
    X(nz_iMidiRestart_fn, iMidiRestart)                 \
    X(nz_iWinCenterPos_fn, iWinCenterPos)               \
    X(nz_iWinTextDialog_fn, iWinTextDialog)             \
    X(nz_idraw2dc_fn, idraw2dc)                         \
    X(nz_iWinGetDC_fn, iWinGetDC)                       \
    X(nz_iWinReleaseDC_fn, iWinReleaseDC)

#define NZ_ROUTINE_COUNT 59

/* The loaded library: its handle, its export and one pointer per routine. */
typedef struct nz_library {
    void *handle;
    nz_zodiru_rozuru_fn zodiru_rozuru;
#define NZ_LOADER_FIELD_(type, name) type name;
    NZ_LOADER_ROUTINES(NZ_LOADER_FIELD_)
#undef NZ_LOADER_FIELD_
    char error[384];    /* why the last nz_load_library failed, "" after success */
} nz_library;

/* The routine names in row order, for hosts that walk the table themselves. */
static inline const char *nz_routine_name(int row)
{
#define NZ_LOADER_NAME_(type, name) #name,
    static const char *const names[NZ_ROUTINE_COUNT] = {NZ_LOADER_ROUTINES(NZ_LOADER_NAME_)};
#undef NZ_LOADER_NAME_
    return row >= 0 && row < NZ_ROUTINE_COUNT ? names[row] : NULL;
}

/* The platform's loader: a library by path, its export, and closing it. */
static inline void *nz_loader_open(const char *path)
{
#if defined(_WIN32)
    return (void *)LoadLibraryA(path);
#else
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
#endif
}

static inline nz_zodiru_rozuru_fn nz_loader_export(void *handle)
{
    nz_zodiru_rozuru_fn fn;
#if defined(_WIN32)
    fn = (nz_zodiru_rozuru_fn)(void (*)(void))GetProcAddress((HMODULE)handle, "zodiru_rozuru");
#else
    /* POSIX lets a function's address travel as void *; copy it across. */
    void *sym = dlsym(handle, "zodiru_rozuru");
    memcpy(&fn, &sym, sizeof fn);
#endif
    return fn;
}

static inline void nz_loader_close(void *handle)
{
    if (!handle) return;
#if defined(_WIN32)
    FreeLibrary((HMODULE)handle);
#else
    dlclose(handle);
#endif
}

static inline void nz_unload_library(nz_library *lib)
{
    nz_loader_close(lib->handle);
    memset(lib, 0, sizeof *lib);
}

/* Loads the library at `path` and fills every pointer of `lib`. Returns 0, or
 * -1 with the reason in lib->error (the library is then closed again and every
 * pointer is null): the library would not load, it lacks zodiru_rozuru, or the
 * first routine it does not know is named with its row. */
static inline int nz_load_library(nz_library *lib, const char *path)
{
    void *routine;
    int row = 0;

    memset(lib, 0, sizeof *lib);
    if (!path) {   /* dlopen would hand back the program itself */
        snprintf(lib->error, sizeof lib->error, "nzanth: no library path given");
        return -1;
    }
    lib->handle = nz_loader_open(path);
    if (!lib->handle) {
#if defined(_WIN32)
        snprintf(lib->error, sizeof lib->error, "nzanth: cannot load \"%s\" (error %lu)", path,
                 (unsigned long)GetLastError());
#else
        const char *why = dlerror();
        snprintf(lib->error, sizeof lib->error, "nzanth: cannot load \"%s\": %s", path, why ? why : "unknown error");
#endif
        return -1;
    }
    lib->zodiru_rozuru = nz_loader_export(lib->handle);
    if (!lib->zodiru_rozuru) {
        nz_unload_library(lib);
        snprintf(lib->error, sizeof lib->error, "nzanth: \"%s\" does not export zodiru_rozuru", path);
        return -1;
    }
#define NZ_LOADER_FETCH_(type, name)                                                          \
    routine = lib->zodiru_rozuru(#name);                                                      \
    if (!routine) {                                                                           \
        nz_unload_library(lib);                                                               \
        snprintf(lib->error, sizeof lib->error,                                               \
                 "nzanth: \"%s\" has no routine \"%s\" (row %d of %d); the library is older " \
                 "or incomplete", path, #name, row, NZ_ROUTINE_COUNT);                        \
        return -1;                                                                            \
    }                                                                                         \
    memcpy(&lib->name, &routine, sizeof lib->name);                                           \
    ++row;
    NZ_LOADER_ROUTINES(NZ_LOADER_FETCH_)
#undef NZ_LOADER_FETCH_
    return 0;
}

#ifdef __cplusplus
}
#endif

#endif /* NZANTH_LOADER_H */

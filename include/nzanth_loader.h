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

/* The loaded library: its handle, its export and one pointer per routine. */
typedef struct nz_library {
    void *handle;
    nz_zodiru_rozuru_fn zodiru_rozuru;
#define NZ_LOADER_FIELD_(type, name, internal) type name;
    NZ_ROUTINES(NZ_LOADER_FIELD_)
    NZ_ROUTINES_ADDED(NZ_LOADER_FIELD_)   /* null when the library is older */
#undef NZ_LOADER_FIELD_
    char error[384];    /* why the last nz_load_library failed, "" after success */
} nz_library;

/* The routine names in row order, for hosts that walk the table themselves. */
static inline const char *nz_routine_name(int row)
{
#define NZ_LOADER_NAME_(type, name, internal) #name,
    static const char *const names[] = {NZ_ROUTINES(NZ_LOADER_NAME_) NZ_ROUTINES_ADDED(NZ_LOADER_NAME_) NULL};
#undef NZ_LOADER_NAME_
    return row >= 0 && row < (int)(sizeof names / sizeof names[0]) - 1 ? names[row] : NULL;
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
#define NZ_LOADER_FETCH_(type, name, internal)                                                \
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
    NZ_ROUTINES(NZ_LOADER_FETCH_)
#undef NZ_LOADER_FETCH_
#define NZ_LOADER_FETCH_ADDED_(type, name, internal)   \
    routine = lib->zodiru_rozuru(#name);               \
    memcpy(&lib->name, &routine, sizeof lib->name);
    NZ_ROUTINES_ADDED(NZ_LOADER_FETCH_ADDED_)
#undef NZ_LOADER_FETCH_ADDED_
    return 0;
}

#ifdef __cplusplus
}
#endif

#endif /* NZANTH_LOADER_H */

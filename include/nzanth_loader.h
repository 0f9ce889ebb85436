/*
 * nzanth_loader.h: loads the nzanth library at run time and fetches all of its
 * routines through zodiru_rozuru into one record of typed pointers.
 * Header only; valid C (C99 or later) and C++.
 *
 *     nz_library nz;
 *     if (nz_find_library(&nz) != 0) {     // or nz_load_library(&nz, "path/to/libnzanth.so.1")
 *         fprintf(stderr, "%s\n", nz.error);
 *         return 1;
 *     }
 *     IBITMAP *frame = nz.ibitmap_create(640, 480, 32);
 *     ...
 *     nz.ibitmap_release(frame);
 *     nz_unload_library(&nz);
 *
 * nz_find_library looks where users expect: the file named by the environment
 * variable NZANTH_LIBRARY when it is set (and only there), else beside the
 * program, then in the installed library folder NZANTH_LIBDIR (the CMake
 * package and pkg-config define it, as a bare path), then where the system
 * looks. On Linux link with -ldl where the C library does not hold dlopen itself.
 */
#ifndef NZANTH_LOADER_H
#define NZANTH_LOADER_H

#include "nzanth.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <dlfcn.h>
#  include <unistd.h>
#endif

/* The library's file name: the one the system resolves, beside the program and installed. */
#if defined(_WIN32)
#  define NZANTH_LIBRARY_NAME "nzanth.dll"
#else
#  define NZANTH_LIBRARY_NAME "libnzanth.so." NZ_VERSION_NUMBER_(NZANTH_VERSION_MAJOR)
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
    char error[1024];   /* why the last load failed, "" after success */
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

/* The installed library folder as a string: the CMake package and pkg-config
 * give NZANTH_LIBDIR as a bare path (a quoted one would not survive a shell's
 * $(pkg-config ...)), spelled out here with the system's lower-case macros
 * (linux, unix, i386) out of the way. */
#if defined(NZANTH_LIBDIR)
#  define NZ_LOADER_TEXT_(path) #path
#  define NZ_LOADER_SPELL_(path) NZ_LOADER_TEXT_(path)
#  pragma push_macro("linux")
#  pragma push_macro("unix")
#  pragma push_macro("i386")
#  undef linux
#  undef unix
#  undef i386
static inline const char *nz_loader_installed_dir(void) { return NZ_LOADER_SPELL_(NZANTH_LIBDIR); }
#  pragma pop_macro("i386")
#  pragma pop_macro("unix")
#  pragma pop_macro("linux")
#else
static inline const char *nz_loader_installed_dir(void) { return NULL; }
#endif

/* The folder of the running program with a separator at the end, or "" where
 * the system does not say. */
static inline void nz_loader_program_dir(char *dir, size_t size)
{
    size_t n = 0, cut = 0, i;
#if defined(_WIN32)
    DWORD got = GetModuleFileNameA(NULL, dir, (DWORD)size);
    n = got < size ? (size_t)got : 0;
#elif defined(__linux__)
    ssize_t got = readlink("/proc/self/exe", dir, size - 1);
    n = got > 0 ? (size_t)got : 0;
#endif
    for (i = 0; i < n; ++i)
        if (dir[i] == '/' || dir[i] == '\\') cut = i + 1;
    dir[cut] = '\0';
}

/* One place of the search: loads `path`, or adds why not to `tried`. */
static inline int nz_loader_try(nz_library *lib, const char *path, char *tried, size_t size)
{
    size_t used = strlen(tried);
    if (nz_load_library(lib, path) == 0) return 0;
    snprintf(tried + used, size - used, "\n  %s", lib->error + strlen("nzanth: "));
    return -1;
}

/* Finds and loads the library: NZANTH_LIBRARY when set (and nothing else), else
 * NZANTH_LIBRARY_NAME beside the program, in NZANTH_LIBDIR, then the system's
 * own search. Returns 0, or -1 with every place tried and why it failed in
 * lib->error. A file that is found but will not do (another architecture, an
 * incomplete library) does not end the search. */
static inline int nz_find_library(nz_library *lib)
{
    char tried[sizeof lib->error] = "", path[4096];
    const char *chosen = getenv("NZANTH_LIBRARY"), *installed = nz_loader_installed_dir();

    if (chosen && chosen[0]) {
        if (nz_loader_try(lib, chosen, tried, sizeof tried) == 0) return 0;
        snprintf(lib->error, sizeof lib->error, "nzanth: NZANTH_LIBRARY names a library that will not do:%s", tried);
        return -1;
    }
    nz_loader_program_dir(path, sizeof path);
    if (path[0] && strlen(path) + sizeof NZANTH_LIBRARY_NAME <= sizeof path) {
        strcat(path, NZANTH_LIBRARY_NAME);
        if (nz_loader_try(lib, path, tried, sizeof tried) == 0) return 0;
    }
    if (installed && strlen(installed) + sizeof NZANTH_LIBRARY_NAME < sizeof path) {
        snprintf(path, sizeof path, "%s/%s", installed, NZANTH_LIBRARY_NAME);
        if (nz_loader_try(lib, path, tried, sizeof tried) == 0) return 0;
    }
    if (nz_loader_try(lib, NZANTH_LIBRARY_NAME, tried, sizeof tried) == 0) return 0;
    snprintf(lib->error, sizeof lib->error, "nzanth: no usable %s (NZANTH_LIBRARY is not set); looked at:%s",
             NZANTH_LIBRARY_NAME, tried);
    return -1;
}

#ifdef __cplusplus
}
#endif

#endif /* NZANTH_LOADER_H */

/* The demo host: a program as users write them. It loads the library by path,
 * fetches its routines through zodiru_rozuru and draws a frame with fills and
 * colour-keyed blits, then prints what it did. */
#include "nzanth.h"

#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
#  include <windows.h>
static void *open_library(const char *path) { return (void *)LoadLibraryA(path); }
static void *find_symbol(void *lib, const char *name) { return (void *)GetProcAddress((HMODULE)lib, name); }
#else
#  include <dlfcn.h>
static void *open_library(const char *path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
static void *find_symbol(void *lib, const char *name) { return dlsym(lib, name); }
#endif

typedef void *(NZ_CDECL *lookup_fn)(const char *);

int main(int argc, char **argv)
{
    const char *path = argc > 1 ? argv[1] : "nzanth.dll";
    void *lib = open_library(path);
    lookup_fn lookup;
    nz_ibitmap_create_fn create;
    nz_ibitmap_release_fn release;
    nz_ibitmap_fill_fn fill;
    nz_ibitmap_blit_fn blit;
    IBITMAP *frame, *sprite;
    int i, x, y, covered = 0;

    if (!lib || !(lookup = (lookup_fn)find_symbol(lib, "zodiru_rozuru"))) {
        fprintf(stderr, "demo: cannot load %s\n", path);
        return 2;
    }
    create = (nz_ibitmap_create_fn)lookup("ibitmap_create");
    release = (nz_ibitmap_release_fn)lookup("ibitmap_release");
    fill = (nz_ibitmap_fill_fn)lookup("ibitmap_fill");
    blit = (nz_ibitmap_blit_fn)lookup("ibitmap_blit");
    if (!create || !release || !fill || !blit) {
        fprintf(stderr, "demo: %s lacks the bitmap routines\n", path);
        return 2;
    }

    frame = create(320, 200, 32);
    sprite = create(16, 16, 32);
    if (!frame || !sprite) return 1;
    fill(frame, 0, 0, frame->w, frame->h, 0x00203040u, 0);
    printf("demo: 320x200 32-bit frame filled with 0x203040 (pitch %d)\n", frame->pitch);

    /* a red diamond on a magenta key */
    fill(sprite, 0, 0, 16, 16, 0x00FF00FFu, 0);
    for (y = 0; y < 16; ++y) {
        int half = y < 8 ? y : 15 - y;
        fill(sprite, 7 - half, y, 2 * half + 2, 1, 0x00E02020u, 0);
    }
    for (i = 0; i < 12; ++i) {
        blit(frame, -8 + i * 29, 20 + (i * 37) % 170, sprite, 0, 0, 16, 16, 0x00FF00FFu,
             IBLIT_CLIP | IBLIT_MASK | (i & 1 ? IBLIT_HFLIP : 0));
    }
    for (y = 0; y < frame->h; ++y)
        for (x = 0; x < frame->w; ++x) {
            unsigned v;
            memcpy(&v, frame->line[y] + 4 * x, 4);
            covered += v == 0x00E02020u;
        }
    printf("demo: 12 colour-keyed sprites blitted, clipped at the edges: %d sprite pixels on screen\n", covered);

    release(sprite);
    release(frame);
    printf("demo: released everything\n");
    return 0;
}

/* A host built only from what `cmake --install` put down: the installed headers,
 * the pkg-config flags and the installed library, loaded by path. */
#include "nzanth_loader.h"

#include <stdio.h>

int main(int argc, char **argv)
{
    nz_library nz;
    IBITMAP *b;
    if (argc < 2 || nz_load_library(&nz, argv[1]) != 0) {
        fprintf(stderr, "%s\n", argc < 2 ? "usage: tiny_host LIBRARY" : nz.error);
        return 1;
    }
    b = nz.ibitmap_create(4, 4, 32);
    if (!b) return 1;
    nz.ibitmap_fill(b, 0, 0, 4, 4, 0x00123456u, 0);
    printf("installed library works: pixel %06x\n", *(unsigned *)b->line[3]);
    nz.ibitmap_release(b);
    nz_unload_library(&nz);
    return 0;
}

/* A host built only from what was installed: the installed headers and the
 * pkg-config flags. It finds the library itself (the installed folder comes
 * with the flags) and names the version it loaded. */
#include "nzanth_loader.h"

#include <stdio.h>

int main(void)
{
    nz_library nz;
    IBITMAP *b;
    if (nz_find_library(&nz) != 0) {
        fprintf(stderr, "%s\n", nz.error);
        return 1;
    }
    b = nz.ibitmap_create(4, 4, 32);
    if (!b || !nz.nzanth_version) return 1;
    nz.ibitmap_fill(b, 0, 0, 4, 4, 0x00123456u, 0);
    printf("installed library %s works: pixel %06x\n", nz.nzanth_version(), *(unsigned *)b->line[3]);
    nz.ibitmap_release(b);
    nz_unload_library(&nz);
    return 0;
}

/* A host that loads the library by path, for what only a process of its own
 * shows. Usage: platform_host LIBRARY pixels DIR | wait
 *   pixels: saves and loads pictures in DIR, then fails if any display or
 *           audio library is in its memory map;
 *   wait:   opens a window, says "ready" and waits in the text dialog. */
#include "nzanth_loader.h"

#include <stdio.h>
#include <string.h>

static int pixels(nz_library *nz, const char *dir)
{
    static const char *const kLoaded[] = {"libSDL2", "libnzanth_sdl2", "libasound", "libpulse", "libX11"};
    char path[1024], line[1024];
    int found = 0;
    IBITMAP *b = nz->ibitmap_create(16, 8, 32), *back;
    FILE *maps;
    if (!b) return 3;
    nz->ibitmap_fill(b, 0, 0, 16, 8, 0x123456, 0);
    snprintf(path, sizeof path, "%s/pixel_only.bmp", dir);
    if (nz->isave_bmp_file(path, b, NULL) != 0) return 3;
    back = nz->ipic_load_file(path, 0, NULL);
    if (!back || back->w != 16 || back->h != 8) return 3;
    nz->ibitmap_release(back);
    nz->ibitmap_release(b);
    maps = fopen("/proc/self/maps", "r");
    if (!maps) return 3;
    while (fgets(line, sizeof line, maps))
        for (size_t i = 0; i < sizeof kLoaded / sizeof kLoaded[0]; ++i)
            if (strstr(line, kLoaded[i])) {
                printf("loaded: %s", line);
                found = 1;
            }
    fclose(maps);
    if (!found) printf("pictures saved and loaded; no display or audio library in the memory map\n");
    return found;
}

static int wait_in_dialog(nz_library *nz)
{
    if (nz->iWinCreate(320, 200, "signal", 0) != 0) return 2;
    printf("ready\n");
    fflush(stdout);
    nz->iWinTextDialog(nz->iWinHandle(), "wait", "Waiting for a signal", "OK");
    return 4;   /* the dialog should never have ended */
}

int main(int argc, char **argv)
{
    nz_library nz;
    if (argc < 3 || nz_load_library(&nz, argv[1]) != 0) return 2;
    if (strcmp(argv[2], "pixels") == 0 && argc > 3) return pixels(&nz, argv[3]);
    if (strcmp(argv[2], "wait") == 0) return wait_in_dialog(&nz);
    return 2;
}

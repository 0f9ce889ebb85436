/* A complete nzanth host: a window with a picture, text and a moving square.
 * Build:  cc hello.c $(pkg-config --cflags --libs nzanth) -o hello
 * Run:    ./hello [picture.bmp|.tga|.gif] [frames]      (Esc or the close box ends it) */
#include "nzanth_loader.h"

#include <stdio.h>
#include <stdlib.h>

#if defined(_WIN32)
#  include <windows.h>
static void pause_ms(int ms) { Sleep((DWORD)ms); }
#else
#  include <time.h>
static void pause_ms(int ms)
{
    struct timespec t = {0, ms * 1000000L};
    nanosleep(&t, NULL);
}
#endif

#define VK_ESCAPE 0x1B

int main(int argc, char **argv)
{
    nz_library nz;
    IBITMAP *frame, *picture = NULL;
    IRGB palette[256];                           /* a loaded picture's own colours */
    int x = 0, frames = 0, limit = argc > 2 ? atoi(argv[2]) : -1;

    /* NZANTH_LIBRARY, beside this program, the installed folder, then the system */
    if (nz_find_library(&nz) != 0) {
        fprintf(stderr, "%s\n", nz.error);
        return 1;
    }
    nz._x86_choose_blitter();                    /* the fastest copies this processor has */

    if (nz.iWinCreate(640, 480, "hello nzanth", 0) != 0) {
        /* no display to open a window on (an ssh session, a container, CI), or a
         * build without a platform layer: nothing to draw into */
        fprintf(stderr, "hello: no window could be opened (no display?)\n");
        nz_unload_library(&nz);
        return 1;
    }
    nz.iWinSizeClient(640, 480);
    frame = nz.ibitmap_create(320, 240, 32);
    if (argc > 1) {
        /* an 8-bit picture's colours land in `palette`; the conversion reads them */
        IBITMAP *loaded = nz.ipic_load_file(argv[1], 0, palette);
        if (loaded) {
            picture = nz.ipic_convert(loaded, 32, palette);
            nz.ibitmap_release(loaded);
        }
        if (!picture) fprintf(stderr, "hello: cannot show \"%s\"\n", argv[1]);
    }

    while (!nz.iWinExitMsg() && !nz.iWinKey(VK_ESCAPE) && frames != limit) {
        while (nz.iWinMessage()) {}              /* every waiting message, then draw */
        nz.ibitmap_fill(frame, 0, 0, 320, 240, 0x00202040, 0);
        if (picture) nz.ibitmap_blit(frame, 0, 0, picture, 0, 0, picture->w, picture->h, 0, IBLIT_CLIP);
        nz.ibitmap_fill(frame, x, 100, 32, 32, 0x00FFC000, 0);   /* clipped at the edges */
        nz._ipixel_font_put(frame, 8, 8, 0xFFFFFF, IFONT_SHADOW, "Hello from nzanth", -1);
        nz.idraw2dc(nz.iWinGetDC(), 0, 0, 640, 480, frame, 0, 0, 320, 240);   /* scaled 2x */
        x = (x + 2) % 320;
        ++frames;
        pause_ms(16);                            /* about 60 frames a second, not a busy core */
    }
    printf("hello: %d frames shown\n", frames);

    nz.iWinReleaseDC();
    nz.iWinClose();
    if (picture) nz.ibitmap_release(picture);
    nz.ibitmap_release(frame);
    nz_unload_library(&nz);
    return 0;
}

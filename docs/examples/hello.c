/* A complete nzanth host: a window with a picture, text and a moving square.
 * Build:  cc hello.c -I<nzanth>/include -ldl -o hello
 * Run:    ./hello ./libnzanth.so [picture.bmp|.tga|.gif]     (nzanth.dll on Windows) */
#include "nzanth_loader.h"

#include <stdio.h>

#define VK_ESCAPE 0x1B

int main(int argc, char **argv)
{
    nz_library nz;
    IBITMAP *frame, *picture = NULL;
    int x = 0, frames = 0;

    if (nz_load_library(&nz, argc > 1 ? argv[1] : "./libnzanth.so") != 0) {
        fprintf(stderr, "%s\n", nz.error);
        return 1;
    }
    nz._x86_choose_blitter();                    /* the fastest copies this processor has */

    if (nz.iWinCreate(640, 480, "hello nzanth", 0) != 0) {
        fprintf(stderr, "no window (no display?)\n");
        return 1;
    }
    nz.iWinSizeClient(640, 480);
    frame = nz.ibitmap_create(320, 240, 32);
    if (argc > 2) {
        IBITMAP *loaded = nz.ipic_load_file(argv[2], 0, NULL);   /* palette into the shared one */
        if (loaded) {
            picture = nz.ipic_convert(loaded, 32, NULL);
            nz.ibitmap_release(loaded);
        }
    }

    while (!nz.iWinExitMsg() && !nz.iWinKey(VK_ESCAPE) && (argc < 4 || frames < 30)) {
        while (nz.iWinMessage()) {}              /* every waiting message, then draw */
        nz.ibitmap_fill(frame, 0, 0, 320, 240, 0x00202040, 0);
        if (picture) nz.ibitmap_blit(frame, 0, 0, picture, 0, 0, picture->w, picture->h, 0, IBLIT_CLIP);
        nz.ibitmap_fill(frame, x, 100, 32, 32, 0x00FFC000, 0);   /* clipped at the edges */
        nz._ipixel_font_put(frame, 8, 8, 0xFFFFFF, IFONT_SHADOW, "Hello from nzanth", -1);
        nz.idraw2dc(nz.iWinGetDC(), 0, 0, 640, 480, frame, 0, 0, 320, 240);   /* scaled 2x */
        x = (x + 2) % 320;
        ++frames;
    }

    nz.iWinReleaseDC();
    nz.iWinClose();
    if (picture) nz.ibitmap_release(picture);
    nz.ibitmap_release(frame);
    nz_unload_library(&nz);
    return 0;
}

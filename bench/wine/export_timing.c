/* The same workloads through the one export on the i386 .so and on the DLL
 * under Wine, to show that Wine runs the DLL's code at native speed: GIF decode
 * of a photo-like picture and Floyd-Steinberg to its own palette. Best of
 * several rounds, in Mpix/s. bench/wine/run.sh builds and runs both.
 *   export_timing LIBRARY DATA_FOLDER */
#include "nzanth_loader.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#if defined(_WIN32)
#  include <windows.h>
/* Loads the library named on the command line and times it through its function pointers. One GIF
   is decoded, expanded to 24 bits and given a fitted palette; these results then feed the repeated
   dithering. Each round times decoding, allocation alone and dithering, and the lowest mean of
   each is printed. The clock returns seconds from an arbitrary start, so only differences between
   two readings mean anything. */
static double now(void)
{
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    /* Both counts are converted before dividing, since integer division would lose the fraction:
       25,000,000 ticks at 10,000,000 a second are 2.5 s. */
    return (double)t.QuadPart / (double)f.QuadPart;
}
#else
#  include <time.h>
/* Joins seconds and nanoseconds into one number: 2 s and 500,000,000 ns give 2.5. The monotonic
   clock is not moved when the system time is set. */
static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}
#endif

/* Returns a block the caller frees, or NULL if the file cannot be opened or read in full. The size
   is meaningful only when the result is not NULL. */
static unsigned char *read_all(const char *path, int *size)
{
    FILE *f = fopen(path, "rb");
    unsigned char *b;
    long n;
    if (!f) return NULL;
    fseek(f, 0, SEEK_END);
    n = ftell(f);
    fseek(f, 0, SEEK_SET);
    b = (unsigned char *)malloc((size_t)n);
    if (b && fread(b, 1, (size_t)n, f) != (size_t)n) {
        free(b);
        b = NULL;
    }
    fclose(f);
    *size = (int)n;
    return b;
}

int main(int argc, char **argv)
{
    nz_library nz;
    char path[1024];
    unsigned char *gif;
    int size, round, i, reps;
    IRGB pal[256], own[256];
    IBITMAP *pic, *rgb, *out;
    double best_decode = 1e30, best_dither = 1e30, best_alloc = 1e30, pixels;
    void *work;
    int worksize;

    if (argc < 3) {
        fprintf(stderr, "usage: export_timing LIBRARY DATA_FOLDER\n");
        return 2;
    }
    /* The palette builder is tested separately, because loading can succeed without it. The error
       text is then empty and the fixed message is printed. */
    if (nz_load_library(&nz, argv[1]) != 0 || !nz.ipalette_build) {
        fprintf(stderr, "%s\n", nz.error[0] ? nz.error : "no ipalette_build");
        return 1;
    }
    snprintf(path, sizeof path, "%s/photo_plasma.gif", argv[2]);
    gif = read_all(path, &size);
    if (!gif) {
        fprintf(stderr, "cannot read %s\n", path);
        return 1;
    }
    pic = nz.ipic_load_mem(gif, size, pal);
    if (!pic) {
        fprintf(stderr, "cannot decode %s\n", path);
        return 1;
    }
    pixels = (double)pic->w * pic->h;
    rgb = nz.ibitmap_create(pic->w, pic->h, 24);
    out = nz.ibitmap_create(pic->w, pic->h, 8);
    /* The order matters: the expanded picture is what the palette is fitted to, and both are
       inputs of the dithering. */
    nz._iconvert_blit(rgb, 0, 0, pic, 0, 0, pic->w, pic->h, pal, 0);
    nz.ipalette_build(rgb, NULL, 0, own, 256);
    /* Called without a buffer, the function returns the work size it needs, which is then
       allocated once for all rounds. */
    worksize = nz._iconvert_dither(out, 0, 0, rgb, 0, 0, pic->w, pic->h, own, 0, 0, NULL, 0);
    work = malloc((size_t)worksize);

    reps = 20;
    /* Interruptions by the system add time, so the fastest of five rounds is kept. The starting
       value of 1e30 lets the first round replace it. */
    for (round = 0; round < 5; ++round) {
        double t = now(), d;
        for (i = 0; i < reps; ++i) nz.ibitmap_release(nz.ipic_load_mem(gif, size, pal));
        d = (now() - t) / reps;
        if (d < best_decode) best_decode = d;
        /* What the decoder allocates besides decoding: its canvas, which is
         * the result, touched once. */
        t = now();
        for (i = 0; i < reps; ++i) {
            IBITMAP *a = nz.ibitmap_create(pic->w, pic->h, 8);
            memset(a->pixel, 0, (size_t)a->pitch * a->h);
            nz.ibitmap_release(a);
        }
        d = (now() - t) / reps;
        if (d < best_alloc) best_alloc = d;
        t = now();
        for (i = 0; i < 4; ++i)
            nz._iconvert_dither(out, 0, 0, rgb, 0, 0, pic->w, pic->h, own, 0, 0, work, worksize);
        /* The divisor must equal the loop count above it. */
        d = (now() - t) / 4;
        if (d < best_dither) best_dither = d;
    }
    /* Pixels over seconds, scaled to millions: 1,000,000 pixels in 0.004 s print as 250.0 Mpix/s
       and 4.000 ms. */
    printf("gif decode photo_plasma: %.1f Mpix/s (%.3f ms)\n", pixels / best_decode / 1e6, best_decode * 1e3);
    printf("  of which its picture allocated and cleared: %.3f ms a decode\n", best_alloc * 1e3);
    printf("dither floyd to own palette: %.1f Mpix/s\n", pixels / best_dither / 1e6);
    free(work);
    free(gif);
    nz.ibitmap_release(pic);
    nz.ibitmap_release(rgb);
    nz.ibitmap_release(out);
    /* Comes last because the release calls above go through pointers into the library. */
    nz_unload_library(&nz);
    return 0;
}

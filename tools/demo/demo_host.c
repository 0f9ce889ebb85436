/* The demo host: a program as users write them, on the library loaded at run
 * time through nzanth_loader.h. It opens a window and, once per frame, pumps
 * the messages, draws pictures, moving colour-keyed sprites and text showing
 * the keys and the mouse, and presents the frame scaled to the window. Music
 * plays in a loop through the message handler; Enter asks for a name through
 * the dialog; Escape or the close box ends it.
 *
 * Without a display it renders its frames with the offscreen video driver and
 * writes every tenth one as a BMP file, then says where they are.
 *
 *     demo_host [LIBRARY] [--frames N] [--out DIR] [--headless]
 */
#include "nzanth_loader.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#  include <windows.h>
static void sleep_ms(int ms) { Sleep((DWORD)ms); }
static void set_env(const char *name, const char *value) { SetEnvironmentVariableA(name, value); }
#  define DEFAULT_LIBRARY "nzanth.dll"
#else
#  include <time.h>
static void sleep_ms(int ms)
{
    struct timespec t;
    t.tv_sec = ms / 1000;
    t.tv_nsec = (long)(ms % 1000) * 1000000L;
    nanosleep(&t, NULL);
}
static void set_env(const char *name, const char *value) { setenv(name, value, 0); }
#  define DEFAULT_LIBRARY "libnzanth.so"
#endif

/* Win32 message and key numbers: the library keeps them on every platform. */
#define DEMO_MM_MCINOTIFY 0x03B9
#define DEMO_MCI_NOTIFY_SUCCESSFUL 1
#define VK_RETURN 0x0D
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28

enum { FRAME_W = 320, FRAME_H = 240, SPRITES = 12, SPRITE = 16, KEY = 0x00FF00FF };

static nz_library nz;
static int music_loops;

/* The host's handler sees every message first; a finished piece starts again. */
static int NZ_CDECL on_message(int msg, int wparam, int lparam)
{
    (void)lparam;
    if (msg == DEMO_MM_MCINOTIFY && wparam == DEMO_MCI_NOTIFY_SUCCESSFUL) {
        ++music_loops;
        nz.iMidiRestart();
        return 1;
    }
    return 0;
}

/* A short tune as a 16-bit mono WAV file, so the demo needs no media of its own. */
static int write_tune(const char *path)
{
    static const double notes[] = {523.25, 659.25, 783.99, 1046.5, 783.99, 659.25};
    const int rate = 22050, per_note = rate / 4, count = (int)(sizeof notes / sizeof notes[0]);
    const unsigned data = (unsigned)(count * per_note * 2);
    unsigned char h[44];
    int i, n;
    FILE *f = fopen(path, "wb");
    if (!f) return -1;
    memcpy(h, "RIFF", 4);
    h[4] = (unsigned char)(36 + data); h[5] = (unsigned char)((36 + data) >> 8);
    h[6] = (unsigned char)((36 + data) >> 16); h[7] = (unsigned char)((36 + data) >> 24);
    memcpy(h + 8, "WAVEfmt ", 8);
    h[16] = 16; h[17] = h[18] = h[19] = 0;
    h[20] = 1; h[21] = 0; h[22] = 1; h[23] = 0;                 /* PCM, mono */
    h[24] = (unsigned char)rate; h[25] = (unsigned char)(rate >> 8); h[26] = h[27] = 0;
    h[28] = (unsigned char)(rate * 2); h[29] = (unsigned char)((rate * 2) >> 8);
    h[30] = (unsigned char)((rate * 2) >> 16); h[31] = 0;
    h[32] = 2; h[33] = 0; h[34] = 16; h[35] = 0;
    memcpy(h + 36, "data", 4);
    h[40] = (unsigned char)data; h[41] = (unsigned char)(data >> 8);
    h[42] = (unsigned char)(data >> 16); h[43] = (unsigned char)(data >> 24);
    fwrite(h, 1, 44, f);
    for (n = 0; n < count; ++n) {
        for (i = 0; i < per_note; ++i) {
            double fade = 1.0 - (double)i / per_note;
            int s = (int)(8000.0 * fade * sin(2.0 * 3.14159265358979 * notes[n] * i / rate));
            fputc(s & 0xFF, f);
            fputc((s >> 8) & 0xFF, f);
        }
    }
    return fclose(f) == 0 ? 0 : -1;
}

/* A picture made here, written as GIF and read back, as a host loads its art. */
static IBITMAP *make_picture(const char *dir)
{
    char path[1024];
    IBITMAP *rgb = nz.ibitmap_create(96, 64, 24), *shown = NULL, *loaded;
    IRGB palette[256];
    unsigned char *work;
    int x, y, size;
    if (!rgb) return NULL;
    for (y = 0; y < 64; ++y)
        for (x = 0; x < 96; ++x) {
            unsigned char *p = rgb->line[y] + 3 * x;
            p[0] = (unsigned char)(255 - x * 2);            /* blue */
            p[1] = (unsigned char)(y * 4);                  /* green */
            p[2] = (unsigned char)(x * 255 / 95);           /* red */
        }
    /* an 8-bit GIF needs a palette: dither into a 3-3-2 one */
    for (x = 0; x < 256; ++x) {
        palette[x].r = (unsigned char)(((x >> 5) & 7) * 255 / 7);
        palette[x].g = (unsigned char)(((x >> 2) & 7) * 255 / 7);
        palette[x].b = (unsigned char)((x & 3) * 85);
        palette[x].reserved = 0;
    }
    loaded = nz.ibitmap_create(96, 64, 8);
    size = nz._iconvert_dither(loaded, 0, 0, rgb, 0, 0, 96, 64, palette, 0, 0, NULL, 0);
    work = (unsigned char *)malloc((size_t)size);
    if (loaded && work) {
        nz._iconvert_dither(loaded, 0, 0, rgb, 0, 0, 96, 64, palette, 0, 0, work, size);
        snprintf(path, sizeof path, "%s/demo_picture.gif", dir);
        if (nz.isave_gif_file(path, loaded, palette) == 0) {
            IBITMAP *back = nz.ipic_load_file(path, 0, palette);
            if (back) {
                shown = nz.ipic_convert(back, 32, palette);
                nz.ibitmap_release(back);
            }
        }
    }
    free(work);
    if (loaded) nz.ibitmap_release(loaded);
    nz.ibitmap_release(rgb);
    return shown;
}

static IBITMAP *make_sprite(void)
{
    IBITMAP *s = nz.ibitmap_create(SPRITE, SPRITE, 32);
    int y;
    if (!s) return NULL;
    nz.ibitmap_fill(s, 0, 0, SPRITE, SPRITE, KEY, 0);
    for (y = 0; y < SPRITE; ++y) {
        int half = y < SPRITE / 2 ? y : SPRITE - 1 - y;
        nz.ibitmap_fill(s, SPRITE / 2 - 1 - half, y, 2 * half + 2, 1, 0x00F0C020u, 0);
    }
    nz.ibitmap_fill(s, 6, 6, 4, 4, 0x00FFFFFFu, 0);
    return s;
}

static void text(IBITMAP *frame, int x, int y, unsigned color, const char *s)
{
    nz._ipixel_font_put(frame, x, y, color, IFONT_SHADOW, s, -1);
}

int main(int argc, char **argv)
{
    const char *library = DEFAULT_LIBRARY, *out = ".";
    int frames = -1, headless = 0, i, f, sx[SPRITES], sy[SPRITES], vx[SPRITES], vy[SPRITES];
    char name[80] = "stranger", line[160], wav[1024], shot[1100];
    IBITMAP *frame, *picture, *sprite;
    void *dc;

    for (i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--frames") && i + 1 < argc) frames = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--out") && i + 1 < argc) out = argv[++i];
        else if (!strcmp(argv[i], "--headless")) headless = 1;
        else library = argv[i];
    }
#if !defined(_WIN32)
    if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) headless = 1;
#endif
    if (headless) {
        set_env("SDL_VIDEODRIVER", "offscreen");
        set_env("SDL_AUDIODRIVER", "dummy");
        if (frames < 0) frames = 60;
    }

    if (nz_load_library(&nz, library) != 0) {
        fprintf(stderr, "demo: %s\n", nz.error);
        return 2;
    }
    nz._x86_choose_blitter();
    nz.iWinSetHandle(on_message);
    if (nz.iWinCreate(640, 480, "nzanth demo", 0) != 0) {
        fprintf(stderr, "demo: no window could be created (no display?)\n");
        return 1;
    }
    nz.iWinSizeClient(640, 480);
    printf("demo: window open, desktop at %d bits per pixel\n", nz.iWinDesktopBpp());

    frame = nz.ibitmap_create(FRAME_W, FRAME_H, 32);
    picture = make_picture(out);
    sprite = make_sprite();
    if (!frame || !sprite) return 1;
    printf("demo: picture %s\n", picture ? "written as GIF and read back" : "could not be made");

    snprintf(wav, sizeof wav, "%s/demo_tune.wav", out);
    if (write_tune(wav) == 0 && nz.iMidiPlay(wav, IMIDI_WAVEAUDIO) == 0)
        printf("demo: music playing (%s), looped by the message handler\n", wav);
    else
        printf("demo: no music (no audio device?)\n");

    for (i = 0; i < SPRITES; ++i) {
        sx[i] = (i * 53) % (FRAME_W - SPRITE);
        sy[i] = (i * 37) % (FRAME_H - SPRITE);
        vx[i] = 1 + i % 3;
        vy[i] = 1 + (i * 7) % 3;
    }

    for (f = 0; frames < 0 || f < frames; ++f) {
        int mx = 0, my = 0, buttons = 0;
        while (nz.iWinMessage()) {}
        if (nz.iWinExitMsg() || nz.iWinKey(VK_ESCAPE)) break;
        if (nz.iWinKey(VK_RETURN) && !headless) {
            char *typed = nz.iWinTextDialog(nz.iWinHandle(), "nzanth demo", "What is your name?", "OK");
            if (typed && typed[0]) snprintf(name, sizeof name, "%s", typed);
            nz.iWinKeyClear();
        }
        nz.iWinMouse(&mx, &my, &buttons);

        nz.ibitmap_fill(frame, 0, 0, FRAME_W, FRAME_H, 0x00182838u, 0);
        if (picture) nz.ibitmap_blit(frame, FRAME_W - 104, 8, picture, 0, 0, picture->w, picture->h, 0, IBLIT_CLIP);
        nz._iblit_fill(frame, 8, 150, 200, 80, 0x00000000u, 128);        /* a dimmed panel */
        for (i = 0; i < SPRITES; ++i) {
            sx[i] += vx[i];
            sy[i] += vy[i];
            if (sx[i] < -4 || sx[i] > FRAME_W - SPRITE + 4) vx[i] = -vx[i];
            if (sy[i] < -4 || sy[i] > FRAME_H - SPRITE + 4) vy[i] = -vy[i];
            nz.ibitmap_blit(frame, sx[i], sy[i], sprite, 0, 0, SPRITE, SPRITE, KEY,
                            IBLIT_CLIP | IBLIT_MASK | (vx[i] < 0 ? IBLIT_HFLIP : 0));
        }
        snprintf(line, sizeof line, "Hello, %s!", name);
        text(frame, 8, 8, 0x00FFFF80u, line);
        text(frame, 8, 28, 0x00C0C0C0u, "Enter: name  Esc: quit");
        snprintf(line, sizeof line, "mouse %3d,%3d  buttons %d", mx / 2, my / 2, buttons);
        text(frame, 16, 158, 0x0080FF80u, line);
        snprintf(line, sizeof line, "keys %s%s%s%s%s", nz.iWinKey(VK_LEFT) ? "left " : "",
                 nz.iWinKey(VK_RIGHT) ? "right " : "", nz.iWinKey(VK_UP) ? "up " : "",
                 nz.iWinKey(VK_DOWN) ? "down " : "", nz.iWinKey(VK_SPACE) ? "space" : "");
        text(frame, 16, 178, 0x0080FF80u, line);
        snprintf(line, sizeof line, "music %s, loops %d", nz.iMidiStatus() == 1 ? "playing" : "stopped", music_loops);
        text(frame, 16, 198, 0x0080FF80u, line);

        dc = nz.iWinGetDC();
        nz.idraw2dc(dc, 0, 0, 640, 480, frame, 0, 0, FRAME_W, FRAME_H);
        if (headless && f % 10 == 0) {
            snprintf(shot, sizeof shot, "%s/demo_frame_%03d.bmp", out, f);
            if (nz.isave_bmp_file(shot, frame, NULL) == 0) printf("demo: frame %d written to %s\n", f, shot);
        }
        sleep_ms(16);
    }

    printf("demo: %d frames shown%s\n", f, headless ? " (offscreen)" : "");
    nz.iMidiStop();
    nz.iWinReleaseDC();
    nz.iWinClose();
    if (picture) nz.ibitmap_release(picture);
    nz.ibitmap_release(sprite);
    nz.ibitmap_release(frame);
    return 0;
}

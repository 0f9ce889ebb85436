/* The demo host: a program as users write them, on the library loaded at run
 * time through nzanth_loader.h. It opens a window and, once per frame, pumps
 * the messages, draws pictures, moving colour-keyed sprites, a pulsing glow
 * scaled with bilinear filtering and alpha-blended (on libraries that have the
 * blend and stretch routines) and text showing the keys and the mouse, and
 * presents the frame scaled to the window. A
 * showcase beside it: frames per second, the four text styles, the three
 * dither kernels side by side, and P to show the whole frame through an 8-bit
 * palette. Music plays in a loop through the message handler; Enter asks for a
 * name through the dialog; Escape or the close box ends it.
 *
 * Without a display it renders its frames with the offscreen video driver and
 * writes every tenth one as a BMP file, then says where they are; nothing is
 * shown or heard then, and it says so. The palette mode switches every 20
 * frames there, so both kinds of frame are written.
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
static double now_seconds(void) { return GetTickCount() / 1000.0; }
#  define DEFAULT_LIBRARY "nzanth.dll"
#else
#  include <time.h>
static double now_seconds(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + t.tv_nsec / 1e9;
}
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
#define VK_P 0x50

enum { FRAME_W = 320, FRAME_H = 240, SPRITES = 12, SPRITE = 16, KEY = 0x00FF00FF, GLOW = 16, GLOW_MAX = 64 };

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

/* A soft-edged ball written as a PNG with alpha and read back, when the library
 * has the (optional) PNG writer. It is drawn alpha-blended where the library
 * blends; otherwise its alpha cuts the sprite out for a keyed blit. */
static IBITMAP *make_png_sprite(const char *dir)
{
    char path[1100];
    IBITMAP *ball, *back = NULL;
    int x, y;
    if (!nz.isave_png_file) return NULL;
    ball = nz.ibitmap_create(24, 24, 32);
    if (!ball) return NULL;
    for (y = 0; y < 24; ++y)
        for (x = 0; x < 24; ++x) {
            double d = sqrt((x - 11.5) * (x - 11.5) + (y - 11.5) * (y - 11.5));
            int a = (int)((11.5 - d) * 128.0 + 128.0);
            unsigned int *p = (unsigned int *)(ball->line[y] + 4 * x);
            a = a < 0 ? 0 : a > 255 ? 255 : a;
            *p = (unsigned int)a << 24 | (unsigned int)(255 - 8 * y) << 16 | (unsigned int)(60 + 6 * x) << 8 | 200u;
        }
    ball->mode = IMODE_ALPHA;
    snprintf(path, sizeof path, "%s/demo_sprite.png", dir);
    if (nz.isave_png_file(path, ball, NULL) == 0) back = nz.ipic_load_file(path, 0, NULL);
    nz.ibitmap_release(ball);
    if (back && back->bpp != 32) {
        nz.ibitmap_release(back);
        return NULL;
    }
    if (back && !nz.ibitmap_blend)
        for (y = 0; y < back->h; ++y)
            for (x = 0; x < back->w; ++x) {
                unsigned int *p = (unsigned int *)(back->line[y] + 4 * x);
                *p = (*p >> 24) < 128 ? KEY : (*p & 0x00FFFFFFu);
            }
    return back;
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

/* ---- the showcase: frames per second, text styles, dither kernels, 8-bit mode ---- */

enum { STRIP_W = 96, STRIP_H = 18 };

typedef struct Showcase {
    IBITMAP *strips[3];     /* one gradient dithered by each kernel, shown at 32 bits */
    IBITMAP *frame8;        /* the frame through the 8-bit palette, when that mode is on */
    IRGB palette[256];      /* 3-3-2, also the shared palette the 8-bit frame is shown with */
    void *work;
    int worksize, palette_mode;
    double fps, since;
    int frames_since;
} Showcase;

/* The default 3-3-2 layout, so a 32-bit frame dithers into it with every colour near. */
static void palette_332(IRGB *palette)
{
    int i;
    for (i = 0; i < 256; ++i) {
        palette[i].r = (unsigned char)(((i >> 5) & 7) * 255 / 7);
        palette[i].g = (unsigned char)(((i >> 2) & 7) * 255 / 7);
        palette[i].b = (unsigned char)((i & 3) * 85);
        palette[i].reserved = 0;
    }
}

/* A gradient dithered to eight colours by each kernel, so their patterns differ visibly. */
static void make_dither_strips(Showcase *sc)
{
    static const int kernels[3] = {IDITHER_FLOYD, IDITHER_BURKES, IDITHER_STUCKI};
    IRGB eight[256];
    IBITMAP *gradient = nz.ibitmap_create(STRIP_W, STRIP_H, 24), *dithered = nz.ibitmap_create(STRIP_W, STRIP_H, 8);
    int i, x, y, size;
    void *work;
    for (i = 0; i < 256; ++i) {
        eight[i].r = (unsigned char)(i & 4 ? 255 : 0);
        eight[i].g = (unsigned char)(i & 2 ? 255 : 0);
        eight[i].b = (unsigned char)(i & 1 ? 255 : 0);
        eight[i].reserved = 0;
    }
    if (!gradient || !dithered) goto done;
    for (y = 0; y < STRIP_H; ++y)
        for (x = 0; x < STRIP_W; ++x) {
            unsigned char *p = gradient->line[y] + 3 * x;
            p[0] = (unsigned char)(y * 255 / (STRIP_H - 1));   /* blue */
            p[1] = (unsigned char)(x * 255 / (STRIP_W - 1));   /* green */
            p[2] = (unsigned char)(255 - x * 200 / STRIP_W);   /* red */
        }
    size = nz._iconvert_dither(dithered, 0, 0, gradient, 0, 0, STRIP_W, STRIP_H, eight, 0, 0, NULL, 0);
    work = malloc((size_t)size);
    for (i = 0; work && i < 3; ++i) {
        nz._iconvert_dither(dithered, 0, 0, gradient, 0, 0, STRIP_W, STRIP_H, eight, 0, kernels[i], work, size);
        sc->strips[i] = nz.ipic_convert(dithered, 32, eight);
    }
    free(work);
done:
    if (gradient) nz.ibitmap_release(gradient);
    if (dithered) nz.ibitmap_release(dithered);
}

/* The 8-bit frame is shown through the shared palette, which a picture loaded
 * without a palette of its own sets: the demo's GIF carries the 3-3-2 one. */
static void showcase_init(Showcase *sc, const char *dir)
{
    char path[1024];
    IBITMAP *load;
    memset(sc, 0, sizeof *sc);
    palette_332(sc->palette);
    make_dither_strips(sc);
    snprintf(path, sizeof path, "%s/demo_picture.gif", dir);
    load = nz.ipic_load_file(path, 0, NULL);
    if (load) {   /* without it the shared palette stays black: no 8-bit mode */
        nz.ibitmap_release(load);
        sc->frame8 = nz.ibitmap_create(FRAME_W, FRAME_H, 8);
    }
    sc->worksize = 48 * (FRAME_W + 6);   /* the width of the widest source */
    sc->work = malloc((size_t)sc->worksize);
    sc->since = now_seconds();
}

static void showcase_release(Showcase *sc)
{
    int i;
    for (i = 0; i < 3; ++i)
        if (sc->strips[i]) nz.ibitmap_release(sc->strips[i]);
    if (sc->frame8) nz.ibitmap_release(sc->frame8);
    free(sc->work);
}

/* Frames per second over the last half second or more. */
static void showcase_tick(Showcase *sc)
{
    double t = now_seconds();
    ++sc->frames_since;
    if (t - sc->since >= 0.5) {
        sc->fps = sc->frames_since / (t - sc->since);
        sc->frames_since = 0;
        sc->since = t;
    }
}

static void showcase_draw(Showcase *sc, IBITMAP *frame)
{
    static const char *const kernel_names[3] = {"Floyd", "Burkes", "Stucki"};
    static const struct { int mode; const char *name; } styles[4] = {
        {IFONT_OPAQUE, "opaque"}, {IFONT_TRANSPARENT, "transparent"}, {IFONT_BOLD, "bold"}, {IFONT_SHADOW, "shadow"},
    };
    char line[80];
    int i;
    for (i = 0; i < 4; ++i)
        nz._ipixel_font_put(frame, 8, 48 + 16 * i, 0x00FFD080u, styles[i].mode, styles[i].name, -1);
    for (i = 0; i < 3; ++i) {
        int y = 80 + (STRIP_H + 4) * i;
        if (!sc->strips[i]) continue;
        nz.ibitmap_blit(frame, FRAME_W - 104, y, sc->strips[i], 0, 0, STRIP_W, STRIP_H, 0, IBLIT_CLIP);
        nz._ipixel_font_put(frame, FRAME_W - 102, y + 1, 0x00FFFFFFu, IFONT_SHADOW, kernel_names[i], -1);
    }
    if (sc->fps > 0) snprintf(line, sizeof line, "%.1f fps", sc->fps);
    else snprintf(line, sizeof line, "-- fps");   /* not measured yet */
    snprintf(line + strlen(line), sizeof line - strlen(line), "  %s",
             sc->palette_mode ? "8-bit (P)" : sc->frame8 ? "32-bit (P)" : "32-bit");
    nz._ipixel_font_put(frame, 8, 124, 0x00FFFFFFu, IFONT_SHADOW, line, -1);
}

/* The frame to present: the 32-bit one, or it dithered into the 8-bit palette. */
static IBITMAP *showcase_present(Showcase *sc, IBITMAP *frame)
{
    if (!sc->palette_mode || !sc->frame8 || !sc->work) return frame;
    nz._iconvert_dither(sc->frame8, 0, 0, frame, 0, 0, FRAME_W, FRAME_H, sc->palette, 0, IDITHER_FLOYD,
                        sc->work, sc->worksize);
    return sc->frame8;
}

/* What started, said as it is: offscreen nothing is shown or heard. */
static void report_window(int offscreen, const char *out)
{
    if (offscreen)
        printf("demo: no display in use: drawing offscreen (SDL's offscreen driver), nothing is shown; "
               "every tenth frame is written to %s\n", out);
    else
        printf("demo: window open, desktop at %d bits per pixel\n", nz.iWinDesktopBpp());
}

static void report_music(int offscreen, int started, const char *wav)
{
    if (!started)
        printf("demo: no music (no audio device?)\n");
    else if (offscreen)
        printf("demo: music runs on SDL's dummy audio driver: nothing is heard (%s)\n", wav);
    else
        printf("demo: music playing (%s), looped by the message handler\n", wav);
}

/* A soft disc with straight alpha: opaque in the middle, clear at the rim. */
static IBITMAP *make_glow(void)
{
    IBITMAP *g = nz.ibitmap_create(GLOW, GLOW, 32);
    int x, y;
    if (!g) return NULL;
    for (y = 0; y < GLOW; ++y)
        for (x = 0; x < GLOW; ++x) {
            double dx = x + 0.5 - GLOW / 2.0, dy = y + 0.5 - GLOW / 2.0;
            double d = sqrt(dx * dx + dy * dy) / (GLOW / 2.0);
            unsigned a = d >= 1.0 ? 0u : (unsigned)((1.0 - d) * 255.0);
            unsigned v = a << 24 | 0x0060C0FFu;
            memcpy(g->line[y] + 4 * x, &v, 4);
        }
    return g;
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
    IBITMAP *frame, *picture, *sprite, *ball, *shown, *glow = NULL, *scaled = NULL;
    Showcase showcase;
    int offscreen = 0, music;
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
#if !defined(_WIN32)
        offscreen = 1;   /* Windows has no offscreen driver: the window still shows */
#endif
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
    report_window(offscreen, out);

    frame = nz.ibitmap_create(FRAME_W, FRAME_H, 32);
    picture = make_picture(out);
    sprite = make_sprite();
    if (!frame || !sprite) return 1;
    if (nz.ibitmap_blend && nz.ibitmap_stretch) {   /* optional: an older library lacks them */
        glow = make_glow();
        scaled = nz.ibitmap_create(GLOW_MAX, GLOW_MAX, 32);
    }
    printf("demo: glow %s\n", glow && scaled ? "blended and scaled each frame" : "not drawn (older library)");
    printf("demo: picture %s\n", picture ? "written as GIF and read back" : "could not be made");
    ball = make_png_sprite(out);
    printf("demo: sprite %s\n", ball ? "with alpha written as PNG and read back" : "as PNG not available");
    showcase_init(&showcase, out);

    snprintf(wav, sizeof wav, "%s/demo_tune.wav", out);
    music = write_tune(wav) == 0 && nz.iMidiPlay(wav, IMIDI_WAVEAUDIO) == 0;
    report_music(offscreen, music, wav);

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
        if (headless ? f % 20 == 19 : nz.iWinKey(VK_P)) {
            showcase.palette_mode = !showcase.palette_mode;
            if (!headless) nz.iWinKeyClear();
        }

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
        if (ball) {
            const int bx = FRAME_W / 2 + (int)(100 * sin(f * 0.05)), by = 100 + (int)(40 * cos(f * 0.07));
            if (nz.ibitmap_blend) nz.ibitmap_blend(frame, bx, by, ball, 0, 0, ball->w, ball->h, 255, IBLIT_CLIP);
            else nz.ibitmap_blit(frame, bx, by, ball, 0, 0, ball->w, ball->h, KEY, IBLIT_CLIP | IBLIT_MASK);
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
        snprintf(line, sizeof line, "music %s, loops %d", nz.iMidiStatus() != 1 ? "stopped"
                 : offscreen ? "on a silent driver" : "playing", music_loops);
        text(frame, 16, 198, 0x0080FF80u, line);
        showcase_draw(&showcase, frame);
        if (glow && scaled) {
            int size = GLOW + (int)((GLOW_MAX - GLOW) * (0.5 + 0.5 * sin(f / 8.0)));
            nz.ibitmap_stretch(scaled, 0, 0, size, size, glow, 0, 0, GLOW, GLOW, 0, IBLIT_SMOOTH);
            nz.ibitmap_blend(frame, 140 - size / 2 + (int)(50 * cos(f / 20.0)), 105 - size / 2, scaled, 0, 0,
                             size, size, 200, IBLIT_CLIP);
        }

        shown = showcase_present(&showcase, frame);
        dc = nz.iWinGetDC();
        nz.idraw2dc(dc, 0, 0, 640, 480, shown, 0, 0, FRAME_W, FRAME_H);
        if (headless && f % 10 == 0) {
            snprintf(shot, sizeof shot, "%s/demo_frame_%03d.bmp", out, f);
            if (nz.isave_bmp_file(shot, shown, shown->bpp == 8 ? showcase.palette : NULL) == 0)
                printf("demo: frame %d (%d bits) written to %s\n", f, shown->bpp, shot);
        }
        showcase_tick(&showcase);
        sleep_ms(16);
    }

    if (offscreen) printf("demo: %d frames drawn offscreen, none shown\n", f);
    else printf("demo: %d frames shown\n", f);
    showcase_release(&showcase);
    nz.iMidiStop();
    nz.iWinReleaseDC();
    nz.iWinClose();
    if (picture) nz.ibitmap_release(picture);
    if (ball) nz.ibitmap_release(ball);
    nz.ibitmap_release(sprite);
    if (glow) nz.ibitmap_release(glow);
    if (scaled) nz.ibitmap_release(scaled);
    nz.ibitmap_release(frame);
    return 0;
}

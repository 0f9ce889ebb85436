/* info: what a picture file holds, in words. */
#include "options.h"
#include "settings.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Reports on each picture named on the command line. cmd_info parses the options, then info_one
   reads a file once into memory, probes those bytes for facts about the file itself and decodes
   them for size, palette and transparency. An 8-bit picture is decoded twice, and same_colour
   compares the two palettes to find the entries the file set. Printing starts once the loads have
   succeeded, so a file that fails gives no partial report. */
static int same_colour(const IRGB *a, const IRGB *b) { return a->r == b->r && a->g == b->g && a->b == b->b; }

static const char *kind_of_depth(const Probe *p)
{
    if (p->format == FMT_TGA && p->depth == 16) return "15 bits (16-bit pixels: 5-5-5 and an attribute bit)";
    return NULL;
}

static void print_frames(const Probe *p)
{
    int i, shown = p->frames < NZPIC_MAX_FRAMES ? p->frames : NZPIC_MAX_FRAMES;
    printf("frames:         %d\n", p->frames);
    /* A single frame without a delay is a still picture and gets no delay line; a single frame
       with a delay does. */
    if (p->frames <= 1 && (!p->frames || !p->delays[0])) return;
    printf("delays:        ");
    /* Delays are in hundredths of a second: 125 prints as 1.25 s and 7 as 0.07 s. */
    for (i = 0; i < shown && i < 32; ++i) printf("%s %d.%02d s", i ? "," : "", p->delays[i] / 100, p->delays[i] % 100);
    if (shown > 32) printf(" ...");
    printf("\n");
}

static int info_one(const Settings *s, const char *path)
{
    Bytes file;
    Probe *p = (Probe *)malloc(sizeof(Probe));
    Picture a, b;
    IRGB probe_fill[256];
    int i, rc, entries = 0;
    const char *depth_words;

    if (!p) return fail(EXIT_FAILED, "info: out of memory");
    /* read_input has already freed its buffer when it fails, so the probe is all there is to free
       here. */
    if ((rc = read_input(path, &file)) != EXIT_OK) {
        free(p);
        return rc;
    }
    probe_picture(&file, p);
    /* Readers write only the entries the file has: two loads over different
     * fillings tell those entries from the untouched ones. */
    memset(probe_fill, 0x11, sizeof probe_fill);
    rc = load_picture(path, &file, &a, probe_fill);
    if (rc == EXIT_OK && a.bmp->bpp == 8) {
        memset(probe_fill, 0xEE, sizeof probe_fill);
        /* An entry the file sets to 10,20,30 reads the same in both loads and counts. One it
           leaves alone is 0x11 in each channel of the first palette and 0xEE in the second, so it
           does not count. */
        rc = load_picture(path, &file, &b, probe_fill);
        if (rc != EXIT_OK) release_picture(&a);
        else release_picture(&b);
        for (i = 0; rc == EXIT_OK && i < 256; ++i) entries += same_colour(&a.palette[i], &b.palette[i]);
    }
    free(file.data);
    if (rc != EXIT_OK) {
        free(p);
        return rc;
    }

    printf("file:           %s\n", path);
    printf("format:         %s%s%s%s\n", format_info(p->format)->name, *p->variant ? " (" : "", p->variant,
           *p->variant ? ")" : "");
    printf("size:           %d x %d\n", a.bmp->w, a.bmp->h);
    if ((depth_words = kind_of_depth(p)) != NULL) printf("depth:          %s\n", depth_words);
    else printf("depth:          %d bit%s\n", p->depth, p->depth == 1 ? "" : "s");
    if (a.bmp->bpp == 8) printf("palette:        %d entries\n", entries);
    else printf("palette:        none (true colour)\n");
    printf("compression:    %s\n", p->compression);
    if (p->format == FMT_PNG) printf("interlaced:     %s\n", p->interlaced ? "yes (Adam7)" : "no");
    if (p->format == FMT_GIF) {
        /* For a GIF the low 16 bits of mask are the transparent index, 0xFFFF meaning none, and
           the next byte holds the user flags: 0x00050003 is index 3 with flags 0x05. The mode word
           packs two signed 16-bit values, so 0xFFFF0002 prints as -1, 2. */
        unsigned mask = a.bmp->mask, mode = a.bmp->mode;
        printf("interlaced:     %s\n", p->interlaced ? "yes" : "no");
        print_frames(p);
        printf("  transparent:  ");
        if ((mask & 0xFFFF) == 0xFFFF) printf("none\n");
        else printf("index %u\n", mask & 0xFF);
        printf("  user flags:   0x%02X\n", (mask >> 16) & 0xFF);
        printf("  user values:  %d, %d\n", (int)(short)(mode >> 16), (int)(short)(mode & 0xFFFF));
    } else {
        printf("transparency:   %s\n", a.bmp->bpp == 32 && a.alpha ? "alpha channel"
                                 : a.transparent >= 0 ? "index" : "none");
        if (a.transparent >= 0) printf("  transparent:  index %d\n", a.transparent);
    }
    if (s->raw) {
        printf("mask:           0x%08X\n", a.bmp->mask);
        printf("mode:           0x%08X\n", a.bmp->mode);
    }
    /* The depth test must come first: b is loaded only for 8-bit pictures. */
    if (s->list && a.bmp->bpp == 8)
        for (i = 0; i < 256; ++i)
            if (same_colour(&a.palette[i], &b.palette[i]))
                printf("  %3d: %3u %3u %3u\n", i, a.palette[i].r, a.palette[i].g, a.palette[i].b);
    release_picture(&a);
    free(p);
    return EXIT_OK;
}

static const OptionSpec kInfoOptions[] = {
    {"--palette", 0, OPT_LIST}, {"--raw", 0, OPT_RAW}, {"--max-pixels", 1, OPT_MAX_PIXELS}, {NULL, 0, 0}};

int cmd_info(int argc, char **argv)
{
    Settings s;
    char **pos = (char **)malloc(sizeof(char *) * (size_t)(argc + 1));
    int npos = 0, rc, i, first = EXIT_OK;
    settings_init(&s);
    if (!pos) return fail(EXIT_FAILED, "info: out of memory");
    rc = parse_options("info", kInfoOptions, argc, argv, pos, &npos, take_setting, &s);
    if (rc == EXIT_OK && !npos) rc = fail(EXIT_USAGE, "info: no file given (see nzpic --help)");
    /* every file is shown; the first failure gives the exit code */
    for (i = 0; rc == EXIT_OK && i < npos; ++i) {
        int one;
        if (i) printf("\n");
        /* Pushes out the reports so far, so that an error message on stderr does not appear ahead
           of them. */
        fflush(stdout);
        one = info_one(&s, pos[i]);
        if (one != EXIT_OK && first == EXIT_OK) first = one;
    }
    if (rc == EXIT_OK) rc = first;
    free(pos);
    return rc;
}

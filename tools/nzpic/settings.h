/* nzpic: the options the picture commands share. */
#ifndef NZPIC_SETTINGS_H
#define NZPIC_SETTINGS_H

#include "nzpic.h"

enum {
    OPT_BPP, OPT_DITHER, OPT_PALETTE, OPT_SWAPRB, OPT_TO, OPT_OUT, OPT_JOBS, OPT_MAX_PIXELS,
    OPT_STYLE, OPT_COLOR, OPT_BACKGROUND, OPT_LIST, OPT_RAW
};

typedef struct Settings {
    Conversion conv;
    Format to;              /* --to; FMT_NONE: by the output's name */
    const char *out;        /* -o */
    int jobs;               /* -j; 0: every core */
    int style;              /* text */
    unsigned int colour, background;
    int list, raw;          /* info */
} Settings;

void settings_init(Settings *s);
/* Takes one option of the shared table (the `take` of parse_options). */
int take_setting(const char *cmd, int id, const char *value, void *ctx);
int check_depth(const char *cmd, Format fmt, int bpp);

#endif

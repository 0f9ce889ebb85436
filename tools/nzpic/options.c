/* The command line of a command: options from its table, as "--name value",
 * "--name=value" or, for one-letter options, "-jN"; "--" ends the options. */
#include "options.h"

#include <ctype.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

/* Options and positionals may be mixed in any order. `take` runs as each option is met, so earlier
   options have already taken effect when a later one fails, and a repeated option reaches it
   again. Values and positionals are pointers into argv, not copies. */
int parse_options(const char *cmd, const OptionSpec *specs, int argc, char **argv, char **positional, int *npos,
                  int (*take)(const char *cmd, int id, const char *value, void *ctx), void *ctx)
{
    int i, only_positional = 0;
    *npos = 0;
    for (i = 0; i < argc; ++i) {
        const char *arg = argv[i], *value = NULL;
        const OptionSpec *s;
        size_t len;
        int rc;
        /* A lone "-" counts as positional, which lets it name standard input. */
        if (only_positional || arg[0] != '-' || !arg[1]) {
            positional[(*npos)++] = argv[i];
            continue;
        }
        if (!strcmp(arg, "--")) {
            only_positional = 1;
            continue;
        }
        /* The name ends at "=" or at the end of the argument: "--bpp=8" gives len 5, matching
           "--bpp" and leaving "8" as the value. */
        len = strcspn(arg, "=");
        for (s = specs; s->name; ++s) {
            const size_t n = strlen(s->name);
            if (n == len && !strncmp(arg, s->name, n)) break;
            /* -j8: a one-letter option with its value attached */
            if (s->has_value && n == 2 && arg[1] != '-' && !strncmp(arg, s->name, 2) && arg[2]) {
                value = arg + 2;
                break;
            }
        }
        if (!s->name) return fail(EXIT_USAGE, "%s: unknown option \"%s\" (see nzpic --help)", cmd, arg);
        /* "--bpp=" yields an empty value rather than null, so the following argument is not
           consumed. */
        if (!value && arg[len] == '=') value = arg + len + 1;
        if (s->has_value && !value) {
            if (i + 1 >= argc) return fail(EXIT_USAGE, "%s: %s needs a value", cmd, s->name);
            /* The next argument is taken whatever it looks like, so a value may itself begin with
               "-". */
            value = argv[++i];
        } else if (!s->has_value && value) {
            return fail(EXIT_USAGE, "%s: %s takes no value", cmd, s->name);
        }
        if ((rc = take(cmd, s->id, value, ctx)) != EXIT_OK) return rc;
    }
    return EXIT_OK;
}

/* Accepts a whole decimal string within lo..hi, both ends included. On -1, *out is left untouched. */
int parse_int(const char *s, long lo, long hi, long *out)
{
    char *end;
    long v;
    /* strtol reports overflow through errno but doesn't clear it on success, so an old error would
       look like a new one. */
    errno = 0;
    v = strtol(s, &end, 10);
    if (errno || end == s || *end || v < lo || v > hi) return -1;
    *out = v;
    return 0;
}

int parse_colour(const char *s, unsigned int *out)
{
    char *end;
    unsigned long v;
    if (*s == '#') ++s;
    else if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s += 2;
    /* Testing the first digit keeps out a leading space or sign, which strtoul would accept. */
    if (strlen(s) != 6 || !isxdigit((unsigned char)*s)) return -1;
    v = strtoul(s, &end, 16);
    if (*end) return -1;
    *out = (unsigned int)v;
    return 0;
}

/* Dither kernel by name; -1 is "none" (best fit without error diffusion). */
int parse_dither(const char *s, int *out)
{
    static const struct { const char *name; int kernel; } kNames[] = {
        {"fs", IDITHER_FLOYD}, {"floyd", IDITHER_FLOYD}, {"burkes", IDITHER_BURKES},
        {"stucki", IDITHER_STUCKI}, {"none", -1}};
    size_t i;
    for (i = 0; i < sizeof kNames / sizeof kNames[0]; ++i)
        if (!strcmp(s, kNames[i].name)) {
            *out = kNames[i].kernel;
            return 0;
        }
    return -1;
}

/* --max-pixels: a count with an optional K, M or G (powers of 1000). */
int parse_pixel_limit(const char *s)
{
    char *end;
    double v;
    errno = 0;
    v = strtod(s, &end);
    /* The minimum applies before the suffix, so "0.5M" is refused while "1.5M" gives 1500000. */
    if (errno || end == s || v < 1) return -1;
    if (*end == 'K' || *end == 'k') v *= 1e3, ++end;
    else if (*end == 'M' || *end == 'm') v *= 1e6, ++end;
    else if (*end == 'G' || *end == 'g') v *= 1e9, ++end;
    /* The cap also leaves limit_memory room to multiply the count by 4 in a long long. */
    if (*end || v > 9e15) return -1;
    max_pixels = (long long)v;
    return 0;
}

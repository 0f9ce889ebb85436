/* nzpic: command-line options. */
#ifndef NZPIC_OPTIONS_H
#define NZPIC_OPTIONS_H

#include "nzpic.h"

typedef struct OptionSpec {
    const char *name;   /* "--bpp", "-j"; null ends a table */
    int has_value;
    int id;
} OptionSpec;

/* Walks argv: options go to `take`, the rest into `positional` (argc entries
 * of room). Returns EXIT_OK or the exit code of the reported error. */
int parse_options(const char *cmd, const OptionSpec *specs, int argc, char **argv, char **positional, int *npos,
                  int (*take)(const char *cmd, int id, const char *value, void *ctx), void *ctx);

int parse_int(const char *s, long lo, long hi, long *out);
int parse_colour(const char *s, unsigned int *out);
int parse_dither(const char *s, int *out);

#endif

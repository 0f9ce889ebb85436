/* text: UTF-8 text drawn with the library's code page 437 font. */
#include "options.h"
#include "settings.h"

#include <stdlib.h>
#include <string.h>

/* The character each glyph of code page 437 shows, glyphs 1 to 31 and 127
 * to 255 (the others are ASCII). */
static const unsigned short kLow[32] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640,
    0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193,
    0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
static const unsigned short kHigh[129] = {
    0x2302, /* 127 */
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC,
    0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310,
    0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C,
    0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF,
    0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2,
    0x25A0, 0x00A0};

/* The glyph of a character, '?' where the font has none. */
static unsigned char glyph_of(unsigned long c)
{
    int i;
    if (c >= 0x20 && c < 0x7F) return (unsigned char)c;
    for (i = 1; i < 32; ++i)
        if (kLow[i] == c) return (unsigned char)i;
    for (i = 0; i < 129; ++i)
        if (kHigh[i] == c) return (unsigned char)(127 + i);
    return '?';
}

/* Decodes one UTF-8 character at *s; a malformed sequence is one U+FFFD. */
static unsigned long next_char(const unsigned char **s)
{
    const unsigned char *p = *s;
    unsigned long c = *p++;
    int more = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : 0;
    if (c >= 0x80 && !more) c = 0xFFFD;
    else if (more) {
        c &= 0x3F >> more;
        for (; more; --more, ++p) {
            if ((*p & 0xC0) != 0x80) {
                c = 0xFFFD;
                break;
            }
            c = c << 6 | (*p & 0x3F);
        }
    }
    *s = p;
    return c;
}

/* The text as glyphs, `size` bytes with a 0 byte (a glyph no character
 * maps to) between lines: newlines end lines, tabs go to the next column of
 * 8, carriage returns are dropped. */
static unsigned char *glyphs_of(const char *text, size_t *size, int *lines, int *longest)
{
    const unsigned char *s = (const unsigned char *)text;
    size_t cap = strlen(text) * 8 + 1, n = 0;
    unsigned char *out = (unsigned char *)malloc(cap);
    int column = 0;
    *lines = 1;
    *longest = 0;
    if (!out) return NULL;
    while (*s) {
        unsigned long c = next_char(&s);
        if (c == '\r') continue;
        if (c == '\n') {
            out[n++] = 0;
            ++*lines;
            column = 0;
            continue;
        }
        if (c == '\t') {
            do out[n++] = ' ';
            while (++column % 8);
        } else {
            out[n++] = glyph_of(c);
            ++column;
        }
        if (column > *longest) *longest = column;
    }
    *size = n;
    return out;
}

static const OptionSpec kTextOptions[] = {
    {"--style", 1, OPT_STYLE}, {"--color", 1, OPT_COLOR}, {"--colour", 1, OPT_COLOR},
    {"--background", 1, OPT_BACKGROUND}, {"--bpp", 1, OPT_BPP}, {"--dither", 1, OPT_DITHER},
    {"--palette", 1, OPT_PALETTE}, {"--to", 1, OPT_TO}, {NULL, 0, 0}};

int cmd_text(int argc, char **argv)
{
    enum { kPad = 2 };   /* room for the bold and shadow copies around the cells */
    Settings s;
    char *pos[3];
    char **args = (char **)malloc(sizeof(char *) * (size_t)(argc + 1));
    unsigned char *glyphs, *line, *stop;
    size_t size;
    Format fmt;
    Picture pic;
    int npos = 0, rc, lines, longest, y;

    settings_init(&s);
    if (!args) return fail(EXIT_FAILED, "text: out of memory");
    rc = parse_options("text", kTextOptions, argc, argv, args, &npos, take_setting, &s);
    if (rc == EXIT_OK && npos > 2) rc = fail(EXIT_USAGE, "text: wants OUT and one TEXT argument (quote it)");
    if (rc == EXIT_OK && npos < 2) rc = fail(EXIT_USAGE, "text: wants OUT and TEXT (see nzpic --help)");
    if (rc != EXIT_OK) {
        free(args);
        return rc;
    }
    pos[0] = args[0];
    pos[1] = args[1];
    free(args);
    fmt = s.to ? s.to : format_of_path(pos[0]);
    if (fmt == FMT_NONE) {
        if (!strcmp(pos[0], "-")) return fail(EXIT_UNSUPPORTED, "text: give --to for standard output");
        return fail(EXIT_UNSUPPORTED, "text: cannot tell the format of \"%s\": name it %s or give --to", pos[0],
                    format_extensions());
    }
    if (!s.conv.bpp) s.conv.bpp = fmt == FMT_GIF ? 8 : 24;
    if ((rc = check_depth("text", fmt, s.conv.bpp)) != EXIT_OK) return rc;
    if (s.conv.kernel == -2) s.conv.kernel = -1;   /* drawn colours are fitted, not dithered */

    glyphs = glyphs_of(pos[1], &size, &lines, &longest);
    if (!glyphs) return fail(EXIT_FAILED, "text: out of memory");
    if (longest > 4096 || lines > 4096) {
        free(glyphs);
        return fail(EXIT_UNSUPPORTED, "text: at most 4096 lines of 4096 characters");
    }
    if (!longest) longest = 1;

    /* Drawn at 24 bits, where every style blends exactly, then brought to the
     * output depth like any converted picture. */
    memset(&pic, 0, sizeof pic);
    pic.transparent = -1;
    pic.bmp = nz.ibitmap_create(longest * 8 + 2 * kPad, lines * 16 + 2 * kPad, 24);
    if (!pic.bmp) {
        free(glyphs);
        return fail(EXIT_FAILED, "text: out of memory");
    }
    nz.ibitmap_fill(pic.bmp, 0, 0, pic.bmp->w, pic.bmp->h, s.background, 0);
    stop = glyphs + size;
    for (line = glyphs, y = kPad;; y += 16) {
        unsigned char *end = (unsigned char *)memchr(line, 0, (size_t)(stop - line));
        int length = (int)((end ? end : stop) - line);
        int style = s.style;
        if (style == IFONT_OPAQUE) {
            /* the cells take the background colour: ink over filled cells */
            nz.ibitmap_fill(pic.bmp, kPad, y, length * 8, 16, s.background, 0);
            style = IFONT_TRANSPARENT;
        }
        nz._ipixel_font_put(pic.bmp, kPad, y, s.colour, style, (const char *)line, length);
        if (!end) break;
        line = end + 1;
    }
    free(glyphs);
    rc = convert_picture("text", &pic, fmt, &s.conv);
    if (rc == EXIT_OK) rc = save_picture(pos[0], fmt, &pic);
    release_picture(&pic);
    return rc;
}

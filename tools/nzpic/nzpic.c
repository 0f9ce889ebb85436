/* nzpic: picture information, conversion between BMP, TGA, GIF and PNG, frames of
 * animations and text rendering, done by the nzanth library as any host
 * reaches it: loaded at run time through nzanth_loader.h. */
#include "nzpic.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if !defined(_WIN32)
#  include <unistd.h>
#endif

#ifndef NZPIC_LIBDIR_FROM_BINDIR
/* Starts the program: it reads the global options, loads the nzanth library at run time and hands
   the remaining arguments to a command. The command name is checked before the library is loaded,
   so a mistyped one is reported even where no library is installed. After loading, the function
   table nz is filled, and warm_up uses it to make the library build its tables while there is
   still one thread. This macro is the path from the program's directory to the library's; a build
   may define its own. */
#  define NZPIC_LIBDIR_FROM_BINDIR "../lib"
#endif

#if defined(_WIN32)
#  define NZPIC_LIBRARY_NAME "nzanth.dll"
#else
#  define NZPIC_LIBRARY_NAME "libnzanth.so"
#endif

/* Filled by load_library and shared by the whole program; nothing may be called through it before
   that succeeds. */
nz_library nz;

/* Goes to standard output for --help, and to stderr when no command is given. */
static const char kUsage[] =
    "usage: nzpic [--library PATH] [--max-pixels N] COMMAND ...\n"
    "\n"
    "commands:\n"
    "  info FILE... [--palette] [--raw]\n"
    "      format, size, the file's own depth, palette, compression, interlace,\n"
    "      frames and their delays, transparency (for GIFs also the user flag\n"
    "      byte and values); --palette lists the palette entries the file set,\n"
    "      --raw also prints the bitmap's mask and mode words\n"
    "  convert IN OUT [options]\n"
    "  convert IN... -o FOLDER [--to bmp|tga|gif|png] [options]\n"
    "      converts between BMP, TGA, GIF and PNG; the output format comes from\n"
    "      --to or OUT's extension (.bmp, .tga, .gif, .png); - is standard input\n"
    "      or output.\n"
    "      Several inputs go into FOLDER (made when missing) under their own\n"
    "      names, on every core (-j N to choose), with a progress bar on a\n"
    "      terminal. Options:\n"
    "      --bpp N            BMP 8 or 24, TGA 8, 15, 24 or 32, GIF 8, PNG 8, 24 or\n"
    "                         32 (the default keeps the depth where the format\n"
    "                         holds it)\n"
    "      --palette optimal|default\n"
    "                         8-bit outputs of true-colour pictures: a palette\n"
    "                         built for the picture (optimal, the default) or the\n"
    "                         library's fixed one; 8-bit pictures keep their own\n"
    "      --dither fs|burkes|stucki|none\n"
    "                         error diffusion for 8-bit outputs (default: none\n"
    "                         with an optimal palette, fs with the default one)\n"
    "      --swaprb           exchanges red and blue\n"
    "      Transparency is kept: a GIF's or PNG's transparent index, a 32-bit TGA's\n"
    "      or PNG's alpha;\n"
    "      opaque pictures are written opaque.\n"
    "  frames IN OUTDIR [--to FMT] [options]\n"
    "      writes each frame of an animation as it shows, OUTDIR/NAME-000.gif ...\n"
    "  resize IN OUT WxH [--smooth] [--bpp N] [--palette P] [--dither D] [--to FMT]\n"
    "      scales the picture to W x H pixels (1 to 32768 each) by nearest\n"
    "      neighbour, or with --smooth by bilinear filtering (pictures of other\n"
    "      depths than 24 and 32 bits are widened to 32 first, transparency kept\n"
    "      as alpha), then writes it as convert does\n"
    "  text OUT TEXT [--style opaque|transparent|bold|shadow] [--color RRGGBB]\n"
    "       [--background RRGGBB] [--bpp N] [--palette P] [--dither D] [--to FMT]\n"
    "      renders TEXT (UTF-8; newlines start new lines, tabs go to columns of 8)\n"
    "      with the built-in 8x16 code page 437 font, '?' for characters it lacks\n"
    "      (default: transparent style, white on black; --background is the\n"
    "      colour behind the text, in the opaque style that of the cells)\n"
    "\n"
    "options:\n"
    "  --library PATH    the library to load (also the NZANTH_LIBRARY environment\n"
    "                    variable); by default " NZPIC_LIBRARY_NAME " next to nzpic\n"
    "  --max-pixels N    refuse pictures of more than N pixels (default 134217728;\n"
    "                    K, M, G multiply by 1000s), also after a command\n"
    "  --version         nzpic's version\n"
    "  --help            this text\n"
    "  --opt=value is --opt value; -- ends the options\n"
    "\n"
    "exit codes: 0 done, 1 output not written, 2 bad command line, 3 input file\n"
    "missing, 4 not a readable picture, 5 unsupported request, 6 no library,\n"
    "7 picture over the pixel limit\n";

/* ---- finding and loading the library ------------------------------------ */

/* Directory of the running program, with its trailing separator; "" when unknown. */
static void program_dir(char *dir, size_t size)
{
    size_t n = 0;
#if defined(_WIN32)
    /* A result equal to size means the path was cut short, which counts as unknown here. */
    DWORD got = GetModuleFileNameA(NULL, dir, (DWORD)size);
    if (got > 0 && got < size) n = got;
#else
    /* readlink writes no terminating zero, so one byte is held back for it. The loop below then
       drops the program's name: /opt/nz/bin/nzpic becomes /opt/nz/bin/. */
    ssize_t got = readlink("/proc/self/exe", dir, size - 1);
    if (got > 0) n = (size_t)got;
#endif
    while (n > 0 && dir[n - 1] != '/' && dir[n - 1] != '\\') --n;
    dir[n] = '\0';
}

/* Tests by opening for reading, so a file this user cannot read counts as absent and the search
   goes on. */
static int file_exists(const char *path)
{
    FILE *f = fopen(path, "rb");
    if (!f) return 0;
    fclose(f);
    return 1;
}

/* The --library option wins over NZANTH_LIBRARY, and an empty value of either counts as not given.
   An explicit choice that fails to load is an error; the search below is not tried after it. */
static int load_library(const char *option)
{
    char path[4096];
    const char *chosen = option;

    if (!chosen || !*chosen) chosen = getenv("NZANTH_LIBRARY");
    if (!chosen || !*chosen) {
        char dir[2048];
        program_dir(dir, sizeof dir);
        chosen = NZPIC_LIBRARY_NAME;   /* last, the system's own search */
        /* With /opt/nz/bin/ as the directory, this tries /opt/nz/bin/libnzanth.so and then
           /opt/nz/bin/../lib/libnzanth.so. The length checks reject a path that did not fit the
           buffer, since a shortened one could name a different file. */
        if (snprintf(path, sizeof path, "%s%s", dir, NZPIC_LIBRARY_NAME) < (int)sizeof path && file_exists(path))
            chosen = path;
        /* installed trees keep the library in their lib directory */
        else if (snprintf(path, sizeof path, "%s%s/%s", dir, NZPIC_LIBDIR_FROM_BINDIR, NZPIC_LIBRARY_NAME) <
                     (int)sizeof path && file_exists(path))
            chosen = path;
    }
    /* Skips the library's own prefix, because fail already puts "nzpic: " in front. */
    if (nz_load_library(&nz, chosen) != 0) return fail(EXIT_NO_LIBRARY, "%s", nz.error + strlen("nzanth: "));
    return EXIT_OK;
}

/* The library builds some tables on first use, unguarded: one call of each
 * kind here, before any job thread starts. */
static void warm_up(void)
{
    /* The results are thrown away and a failure is not reported; only the calls themselves matter.
       A tiny 16-bit picture is enough to go through widening, dithering to 8 bits and GIF writing. */
    Picture pic;
    Conversion c = {8, IDITHER_FLOYD, 0, 0};
    Bytes out;
    memset(&pic, 0, sizeof pic);
    /* A negative value means no transparent index; the zero left by memset would mean index 0. */
    pic.transparent = -1;
    pic.bmp = nz.ibitmap_create(2, 2, 16);
    if (!pic.bmp) return;
    /* Fills both rows: pitch is the bytes of one row, and the bitmap is 2 pixels high. */
    memset(pic.bmp->pixel, 0x5A, (size_t)pic.bmp->pitch * 2);
    {
        IBITMAP *wide = nz.ipic_convert(pic.bmp, 24, NULL);   /* the 15/16-bit tables */
        if (wide) nz.ibitmap_release(wide);
    }
    convert_picture("warm-up", &pic, FMT_GIF, &c);
    if (encode(FMT_GIF, pic.bmp, pic.palette, &out) == 0) free(out.data);
    release_picture(&pic);
}

/* ---- the command line ----------------------------------------------------- */

#if defined(_WIN32)
/* The wide command line as UTF-8: the narrow one has lost every character
 * outside the ANSI code page. */
static char **utf8_arguments(int *argc)
{
    /* Returns NULL if the command line cannot be split, and main then keeps the narrow arguments.
       The strings are never freed, as the commands use them until the process ends. */
    LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), argc);
    char **argv;
    int i;
    if (!wide) return NULL;
    argv = (char **)calloc((size_t)*argc + 1, sizeof(char *));
    for (i = 0; argv && i < *argc; ++i) {
        /* Passing -1 as the length makes the count include the terminating zero, so n bytes hold
           the whole string. */
        int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, NULL, 0, NULL, NULL);
        argv[i] = (char *)malloc((size_t)n);
        if (argv[i]) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, argv[i], n, NULL, NULL);
    }
    LocalFree(wide);
    return argv;
}
#endif

/* A command receives only what follows its name. For "nzpic --max-pixels 50M info a.gif", argc is
   5 and i stops at 3, so cmd_info gets a count of 1 and an array that starts at a.gif. */
int main(int argc, char **argv)
{
    /* A new command is one row here and its function. */
    static const struct { const char *name; int (*run)(int, char **); } kCommands[] = {
        {"info", cmd_info}, {"convert", cmd_convert}, {"frames", cmd_frames}, {"text", cmd_text},
        {"resize", cmd_resize}};
    const int ncommands = (int)(sizeof kCommands / sizeof kCommands[0]);
    const char *library = NULL;
    int i, c, rc;

    /* Must come first, because fail takes the message lock and can be called from the option loop
       below. */
    messages_init();
#if defined(_WIN32)
    {
        int wargc;
        char **wargv = utf8_arguments(&wargc);
        if (wargv) {
            argc = wargc;
            argv = wargv;
        }
        SetConsoleOutputCP(CP_UTF8);
    }
#endif
    /* Looks through the whole line, also past the command, but stops at "--" so that later
       arguments can be plain text. It runs before the library is loaded, so help and version work
       without one. */
    for (i = 1; i < argc && strcmp(argv[i], "--"); ++i) {
        if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h")) {
            fputs(kUsage, stdout);
            return EXIT_OK;
        }
        if (!strcmp(argv[i], "--version")) {
            printf("nzpic %s\n", NZANTH_VERSION);
            return EXIT_OK;
        }
    }
    /* Takes the options ahead of the command and stops at the first argument without a leading
       dash; later options are left to the command. */
    for (i = 1; i < argc && argv[i][0] == '-'; ++i) {
        const char *eq = strchr(argv[i], '=');
        /* For --library=/a/b.so, len is 9 and value is /a/b.so. For --library /a/b.so, len is
           again 9 and value is the next argument, or NULL at the end of the line. */
        const size_t len = eq ? (size_t)(eq - argv[i]) : strlen(argv[i]);
        const char *value = eq ? eq + 1 : i + 1 < argc ? argv[i + 1] : NULL;
        /* Comparing the length as well refuses shortened names and names with extra letters. */
        if (len == 9 && !strncmp(argv[i], "--library", 9)) {
            if (!value) return fail(EXIT_USAGE, "--library needs a path");
            library = value;
        } else if (len == 12 && !strncmp(argv[i], "--max-pixels", 12)) {
            if (!value) return fail(EXIT_USAGE, "--max-pixels needs a count");
            if (parse_pixel_limit(value) != 0)
                return fail(EXIT_USAGE, "--max-pixels wants a count such as 50000000 or 50M, not \"%s\"", value);
        } else {
            return fail(EXIT_USAGE, "unknown option \"%s\" (see nzpic --help)", argv[i]);
        }
        /* Steps over a value given as its own argument; one joined by = is part of this argument. */
        if (!eq) ++i;
    }
    if (i >= argc) {
        fputs(kUsage, stderr);
        return EXIT_USAGE;
    }
    for (c = 0; c < ncommands; ++c)
        if (!strcmp(argv[i], kCommands[c].name)) break;
    if (c == ncommands) return fail(EXIT_USAGE, "unknown command \"%s\" (see nzpic --help)", argv[i]);

    /* The order matters: warm_up calls through nz, so the library must be loaded first, and it
       must finish before a command can start job threads. */
    if ((rc = load_library(library)) != EXIT_OK) return rc;
    limit_memory();
    warm_up();
    /* The library stays loaded until the process ends: it keeps blocks for
     * the process's lifetime, which unloading would only strand. */
    return kCommands[c].run(argc - i - 1, argv + i + 1);
}

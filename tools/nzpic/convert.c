/* convert and frames: pictures read, brought to an output format and written,
 * one job per output, on as many threads as asked. */
#include "options.h"
#include "settings.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Turns picture files into other formats, with one output per input or one per GIF frame. Both
   commands fill a Settings through take_setting, check the request before reading a picture, and
   hand run_jobs a task function with a shared context. Both task functions end in convert_bytes,
   which loads, converts and saves. The tasks only read the shared context, and the command frees
   what it points to after run_jobs returns. The defaults set here must be in place before the
   options are parsed, since parsing overwrites them. */
void settings_init(Settings *s)
{
    /* Zero means "not given" for several fields: check_depth lets bpp 0 pass, jobs 0 becomes
       cores(), and a zero format is chosen later by plan or cmd_frames. */
    memset(s, 0, sizeof *s);
    s->conv.kernel = -2;
    s->conv.optimal = 1;
    s->style = IFONT_TRANSPARENT;
    s->colour = 0xFFFFFF;
}

static int is_pixel_depth(long bpp) { return bpp == 8 || bpp == 15 || bpp == 16 || bpp == 24 || bpp == 32; }

/* Stores one option in the Settings behind ctx; a repeated option overwrites the earlier value.
   The --output text is kept as a pointer, not copied, so the argument strings must outlive the
   Settings. */
int take_setting(const char *cmd, int id, const char *value, void *ctx)
{
    /* The position in this list is what goes into s->style, so "bold" stores 2. The order must
       stay that of the constants. */
    static const char *const kStyles[] = {"opaque", "transparent", "bold", "shadow"};   /* IFONT_* */
    Settings *s = (Settings *)ctx;
    long v;
    int i;
    switch (id) {
    case OPT_BPP:
        if (parse_int(value, 1, 64, &v) != 0) return fail(EXIT_USAGE, "%s: --bpp wants a number, not \"%s\"", cmd, value);
        /* A number such as 12 parses but matches no pixel format, so it ends as unsupported and
           not as a usage error. */
        if (!is_pixel_depth(v))
            return fail(EXIT_UNSUPPORTED, "%s: no pixel format has %ld bits (8, 15, 16, 24 or 32)", cmd, v);
        s->conv.bpp = (int)v;
        break;
    case OPT_DITHER:
        if (parse_dither(value, &s->conv.kernel) != 0)
            return fail(EXIT_USAGE, "%s: --dither wants fs, burkes, stucki or none, not \"%s\"", cmd, value);
        break;
    case OPT_PALETTE:
        if (strcmp(value, "optimal") && strcmp(value, "default"))
            return fail(EXIT_USAGE, "%s: --palette wants optimal or default, not \"%s\"", cmd, value);
        s->conv.optimal = !strcmp(value, "optimal");
        break;
    case OPT_SWAPRB: s->conv.swaprb = 1; break;
    case OPT_TO:
        if ((s->to = format_by_name(value)) == FMT_NONE)
            return fail(EXIT_USAGE, "%s: --to wants %s, not \"%s\"", cmd, format_names(), value);
        break;
    case OPT_OUT: s->out = value; break;
    case OPT_JOBS:
        if (parse_int(value, 1, 1024, &v) != 0)
            return fail(EXIT_USAGE, "%s: -j wants a number of threads, not \"%s\"", cmd, value);
        s->jobs = (int)v;
        break;
    case OPT_MAX_PIXELS:
        if (parse_pixel_limit(value) != 0)
            return fail(EXIT_USAGE, "%s: --max-pixels wants a count such as 50000000 or 50M, not \"%s\"", cmd, value);
        limit_memory();
        break;
    case OPT_STYLE:
        /* The loop stops at the first match; i reaches 4 only when no name fits. */
        for (i = 0; i < 4 && strcmp(value, kStyles[i]); ++i) {}
        if (i == 4) return fail(EXIT_USAGE, "%s: --style wants opaque, transparent, bold or shadow, not \"%s\"", cmd, value);
        s->style = i;
        break;
    case OPT_COLOR:
    case OPT_BACKGROUND:
        if (parse_colour(value, id == OPT_COLOR ? &s->colour : &s->background) != 0)
            return fail(EXIT_USAGE, "%s: %s wants a colour RRGGBB in hex, not \"%s\"", cmd,
                        id == OPT_COLOR ? "--color" : "--background", value);
        break;
    case OPT_LIST: s->list = 1; break;
    case OPT_RAW: s->raw = 1; break;
    default: break;
    }
    return EXIT_OK;
}

/* The depth asked for fits the format; reports when it does not. */
int check_depth(const char *cmd, Format fmt, int bpp)
{
    const FormatInfo *fi = format_info(fmt);
    /* A depth of 0 means none was asked for, so there is nothing to check. */
    if (bpp && !format_holds(fmt, bpp))
        return fail(EXIT_UNSUPPORTED, "%s: %s files are written with %s bits, not %d", cmd, fi->name, fi->depths, bpp);
    return EXIT_OK;
}

/* Reads, converts and writes one picture held in `file`. */
static int convert_bytes(const Settings *s, const char *name, const Bytes *file, const char *out, Format to)
{
    Picture pic;
    int rc = load_picture(name, file, &pic, NULL);
    if (rc != EXIT_OK) return rc;
    rc = convert_picture(name, &pic, to, &s->conv);
    /* Saving is skipped after a failed conversion, but the loaded picture is released either way.
       The caller gets the code of the step that failed. */
    if (rc == EXIT_OK) rc = save_picture(out, to, &pic);
    release_picture(&pic);
    return rc;
}

/* ---- convert -------------------------------------------------------------- */

typedef struct Task {
    /* Borrowed from the argument list, while out is allocated by plan and freed by cmd_convert. */
    const char *in;
    char *out;
    Format to;
} Task;

/* The one context shared by all convert_task calls; each call picks its own entry of tasks by
   index. */
typedef struct Batch {
    const Settings *settings;
    Task *tasks;
} Batch;

/* Runs one planned job. The file bytes belong to this call and are freed here whether or not the
   conversion worked. */
static int convert_task(int index, void *arg)
{
    const Batch *b = (const Batch *)arg;
    const Task *t = &b->tasks[index];
    Bytes file;
    int rc = read_input(t->in, &file);
    if (rc != EXIT_OK) return rc;
    rc = convert_bytes(b->settings, t->in, &file, t->out, t->to);
    free(file.data);
    return rc;
}

/* `dir`/`name` with the extension replaced by `ext`. */
static char *name_in(const char *dir, const char *name, const char *suffix, const char *ext)
{
    const char *base = base_name(name);
    const char *dot = strrchr(base, '.');
    /* Only the last extension is dropped, so "a.tar.gz" keeps "a.tar". A name that starts with its
       only dot, such as ".art", is kept whole. */
    const size_t stem = dot && dot != base ? (size_t)(dot - base) : strlen(base);
    const size_t dlen = strlen(dir);
    const int sep = dlen && dir[dlen - 1] != '/' && dir[dlen - 1] != '\\';
    /* Room for the separator, the dot and the final zero is counted in. "out", "pics/cat.png",
       "-004" and "gif" give "out/cat-004.gif": 3 + 1 + 3 + 4 + 1 + 3 + 1 = 16 bytes. */
    const size_t size = dlen + 1 + stem + strlen(suffix) + 1 + strlen(ext) + 1;
    char *path = (char *)malloc(size);
    if (path) snprintf(path, size, "%s%s%.*s%s.%s", dir, sep ? "/" : "", (int)stem, base, suffix, ext);
    return path;
}

/* Two spellings of one option share an id, so take_setting sees no difference. The NULL row ends
   the table. */
static const OptionSpec kConvertOptions[] = {
    {"--bpp", 1, OPT_BPP}, {"--dither", 1, OPT_DITHER}, {"--palette", 1, OPT_PALETTE}, {"--swaprb", 0, OPT_SWAPRB},
    {"--to", 1, OPT_TO}, {"-o", 1, OPT_OUT}, {"--output", 1, OPT_OUT}, {"-j", 1, OPT_JOBS}, {"--jobs", 1, OPT_JOBS},
    {"--max-pixels", 1, OPT_MAX_PIXELS}, {NULL, 0, 0}};

/* Where the outputs go: OUT of "IN OUT", or -o naming a file or a folder. */
static int plan(const Settings *s, char **pos, int npos, Task *tasks, int *count)
{
    int i, to_dir;
    const char *out = s->out;
    if (!out) {
        if (npos != 2)
            return fail(EXIT_USAGE, npos < 2 ? "convert: wants IN and OUT files (see nzpic --help)"
                                             : "convert: several inputs want -o FOLDER for their outputs");
        /* The second name is the output, so only pos[0] is left as an input. OUT is taken as a
           file here; only -o can name a folder. */
        out = pos[1];
        npos = 1;
    }
    if (npos < 1) return fail(EXIT_USAGE, "convert: wants IN and OUT files (see nzpic --help)");
    {
        const size_t n = strlen(out);
        to_dir = s->out && (npos > 1 || is_directory(out) || out[n - 1] == '/' || out[n - 1] == '\\');
    }
    if (to_dir && make_directory(out) != 0)
        return fail(EXIT_FAILED, "cannot make the folder \"%s\": %s", out, strerror(errno));
    for (i = 0; i < npos; ++i) {
        Task *t = &tasks[i];
        t->in = pos[i];
        /* --to wins. Without it a single output file decides by its own name, while in a folder
           each picture keeps the format its input name shows. */
        t->to = s->to ? s->to : format_of_path(to_dir ? pos[i] : out);
        if (t->to == FMT_NONE) {
            if (!strcmp(out, "-")) return fail(EXIT_UNSUPPORTED, "convert: give --to for standard output");
            return fail(EXIT_UNSUPPORTED, "convert: cannot tell the format of \"%s\": name it %s or give --to",
                        to_dir ? pos[i] : out, format_extensions());
        }
        t->out = to_dir ? name_in(out, pos[i], "", format_info(t->to)->ext) : strdup(out);
        if (!t->out) return fail(EXIT_FAILED, "convert: out of memory");
        *count = i + 1;
        if (check_depth("convert", t->to, s->conv.bpp) != EXIT_OK) return EXIT_UNSUPPORTED;
    }
    /* Inputs such as a/cat.png and b/cat.png would land on one name in the folder, and two threads
       could then write the same file. Each pair is compared, so the work grows with the square of
       the inputs; the check runs only below 20000 of them. */
    for (i = 1; i < npos && npos < 20000; ++i) {
        int j;
        for (j = 0; j < i; ++j)
            if (!strcmp(tasks[i].out, tasks[j].out))
                return fail(EXIT_USAGE, "convert: \"%s\" and \"%s\" would both be written to \"%s\"", tasks[j].in,
                            tasks[i].in, tasks[i].out);
    }
    return EXIT_OK;
}

/* Plans all outputs before starting any job, so a bad name or depth in the last input stops the
   run before a picture is written. Settings, batch and tasks live here and must stay valid until
   run_jobs is done. */
int cmd_convert(int argc, char **argv)
{
    Settings s;
    char **pos = (char **)malloc(sizeof(char *) * (size_t)(argc + 1));
    Task *tasks = (Task *)calloc((size_t)argc + 1, sizeof(Task));
    Batch batch;
    int npos = 0, count = 0, rc, i;

    settings_init(&s);
    if (!pos || !tasks) return fail(EXIT_FAILED, "convert: out of memory");
    rc = parse_options("convert", kConvertOptions, argc, argv, pos, &npos, take_setting, &s);
    if (rc == EXIT_OK) rc = plan(&s, pos, npos, tasks, &count);
    if (rc == EXIT_OK) {
        batch.settings = &s;
        batch.tasks = tasks;
        rc = run_jobs(count, s.jobs ? s.jobs : cores(), convert_task, &batch);
    }
    /* count covers just the tasks whose out was allocated, also after a failed plan. */
    for (i = 0; i < count; ++i) free(tasks[i].out);
    free(tasks);
    free(pos);
    return rc;
}

/* ---- frames --------------------------------------------------------------- */

typedef struct Frames {
    /* Everything here is borrowed from cmd_frames and shared by the frame tasks, so a task must
       not change it. */
    const Settings *settings;
    const char *in, *dir;
    const Bytes *file;
    const Probe *probe;
    Format to;
} Frames;

/* Frame k is what the decoder shows after image k: the file up to that
 * image's end and a trailer. */
static int frame_task(int k, void *arg)
{
    const Frames *f = (const Frames *)arg;
    char suffix[16], name[4200];
    char *out;
    Bytes part;
    int rc;
    /* Any other input is a single picture, and its whole file is copied unchanged. */
    const int animated = f->probe->format == FMT_GIF && f->probe->frames > 0;

    /* Each task needs its own copy, because the trailer goes where the shared file's later data
       begins. With frame_end[k] = 900 the copy has 901 bytes: 900 from the file and the trailer at
       index 900. */
    part.size = animated ? f->probe->frame_end[k] + 1 : f->file->size;
    part.data = (unsigned char *)malloc(part.size);
    /* Three digits are the minimum, not a limit: frame 4 gives "-004" and frame 1000 gives
       "-1000". */
    snprintf(suffix, sizeof suffix, "-%03d", k);
    out = name_in(f->dir, f->in, suffix, format_info(f->to)->ext);
    if (!part.data || !out) {
        free(part.data);
        free(out);
        return fail(EXIT_FAILED, "frames: out of memory");
    }
    memcpy(part.data, f->file->data, animated ? part.size - 1 : part.size);
    if (animated) part.data[part.size - 1] = 0x3B;
    snprintf(name, sizeof name, "%s, frame %d", f->in, k);
    rc = convert_bytes(f->settings, name, &part, out, f->to);
    free(part.data);
    free(out);
    return rc;
}

/* There is no -o here, since the output folder is the second plain argument. */
static const OptionSpec kFramesOptions[] = {
    {"--bpp", 1, OPT_BPP}, {"--dither", 1, OPT_DITHER}, {"--palette", 1, OPT_PALETTE}, {"--swaprb", 0, OPT_SWAPRB},
    {"--to", 1, OPT_TO}, {"-j", 1, OPT_JOBS}, {"--jobs", 1, OPT_JOBS}, {"--max-pixels", 1, OPT_MAX_PIXELS},
    {NULL, 0, 0}};

/* Reads the file once and lets every task work from those bytes and the one probe. The checks form
   a chain on rc: after the first failure the later steps are skipped and control falls through to
   the frees. */
int cmd_frames(int argc, char **argv)
{
    Settings s;
    char **pos = (char **)malloc(sizeof(char *) * (size_t)(argc + 1));
    Bytes file;
    Probe *probe = (Probe *)malloc(sizeof(Probe));
    Frames f;
    int npos = 0, rc, count;

    settings_init(&s);
    if (!pos || !probe) return fail(EXIT_FAILED, "frames: out of memory");
    rc = parse_options("frames", kFramesOptions, argc, argv, pos, &npos, take_setting, &s);
    if (rc == EXIT_OK && npos != 2) rc = fail(EXIT_USAGE, "frames: wants IN and OUTDIR (see nzpic --help)");
    f.to = s.to ? s.to : FMT_GIF;
    if (rc == EXIT_OK) rc = check_depth("frames", f.to, s.conv.bpp);
    if (rc == EXIT_OK && make_directory(pos[1]) != 0)
        rc = fail(EXIT_FAILED, "cannot make the folder \"%s\": %s", pos[1], strerror(errno));
    if (rc == EXIT_OK && (rc = read_input(pos[0], &file)) == EXIT_OK) {
        probe_picture(&file, probe);
        /* A file that is not a GIF, or a GIF with no frames found, still gives one output,
           numbered 0. */
        count = probe->format == FMT_GIF && probe->frames > 0 ? probe->frames : 1;
        if (count > NZPIC_MAX_FRAMES) {
            warn("\"%s\" has %d frames; the first %d are written", pos[0], count, NZPIC_MAX_FRAMES);
            /* The cut is only warned about; the exit code still comes from run_jobs. */
            count = NZPIC_MAX_FRAMES;
        }
        f.settings = &s;
        f.in = pos[0];
        f.dir = pos[1];
        f.file = &file;
        f.probe = probe;
        rc = run_jobs(count, s.jobs ? s.jobs : cores(), frame_task, &f);
        free(file.data);
    }
    free(probe);
    free(pos);
    return rc;
}

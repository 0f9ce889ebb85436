/* Files: whole inputs into memory, outputs written so that a failure never
 * leaves a part of a picture under the caller's name, and the library's
 * writers run into memory. Names are UTF-8 throughout; on Windows they are
 * opened by their wide form, so any name the system allows works. */
#if !defined(_WIN32)
#  define _GNU_SOURCE 1
#endif
#include "nzpic.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

#if defined(_WIN32)
#  include <fcntl.h>
#  include <io.h>
#  include <direct.h>
#else
#  include <fcntl.h>
#  include <limits.h>
#  include <sys/mman.h>
#  include <unistd.h>
#endif

#if defined(_WIN32)
/* A UTF-8 name as Windows wants it; the caller frees it. */
static wchar_t *wide(const char *s)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, NULL, 0);
    wchar_t *w = n > 0 ? (wchar_t *)malloc(sizeof(wchar_t) * (size_t)n) : NULL;
    if (w) MultiByteToWideChar(CP_UTF8, 0, s, -1, w, n);
    return w;
}

static FILE *open_file(const char *path, const char *mode)
{
    wchar_t wmode[8];
    wchar_t *w = wide(path);
    FILE *f;
    size_t i;
    for (i = 0; mode[i] && i < 7; ++i) wmode[i] = (wchar_t)mode[i];
    wmode[i] = 0;
    f = w ? _wfopen(w, wmode) : NULL;
    free(w);
    return f;
}

typedef struct _stat64 Stat;
static int stat_path(const char *path, Stat *st)
{
    wchar_t *w = wide(path);
    int r = w ? _wstat64(w, st) : -1;
    free(w);
    return r;
}
#  define S_ISREG(m) (((m) & _S_IFMT) == _S_IFREG)
#  define S_ISDIR(m) (((m) & _S_IFMT) == _S_IFDIR)
#else
static FILE *open_file(const char *path, const char *mode) { return fopen(path, mode); }
typedef struct stat Stat;
static int stat_path(const char *path, Stat *st) { return stat(path, st); }
#endif

int path_exists(const char *path)
{
    Stat st;
    return stat_path(path, &st) == 0;
}

int is_directory(const char *path)
{
    Stat st;
    return stat_path(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int make_directory(const char *path)
{
    int r;
    char *name = strdup(path);   /* without trailing separators, which Windows refuses */
    size_t n = name ? strlen(name) : 0;
    if (!name) return -1;
    while (n > 1 && (name[n - 1] == '/' || name[n - 1] == '\\')) name[--n] = '\0';
#if defined(_WIN32)
    {
        wchar_t *w = wide(name);
        r = w ? _wmkdir(w) : -1;
        free(w);
    }
#else
    r = mkdir(name, 0777);
#endif
    if (r != 0 && errno == EEXIST && is_directory(name)) r = 0;
    free(name);
    return r;
}

const char *base_name(const char *path)
{
    const char *s = path, *p;
    for (p = path; *p; ++p)
        if (*p == '/' || *p == '\\') s = p + 1;
    return s;
}

/* Everything a stream holds; -1 with errno on a read error. */
static int slurp(FILE *f, Bytes *out)
{
    size_t cap = 1 << 16;
    out->data = (unsigned char *)malloc(cap);
    out->size = 0;
    if (!out->data) return -1;
    for (;;) {
        size_t got = fread(out->data + out->size, 1, cap - out->size, f);
        out->size += got;
        if (out->size < cap) break;
        {
            unsigned char *more = (unsigned char *)realloc(out->data, cap * 2);
            if (!more) {
                errno = ENOMEM;
                return -1;
            }
            out->data = more;
            cap *= 2;
        }
    }
    return ferror(f) ? -1 : 0;
}

int read_input(const char *path, Bytes *out)
{
    FILE *f;
    Stat st;
    int r, err;

    memset(out, 0, sizeof *out);
    if (!strcmp(path, "-")) {
#if defined(_WIN32)
        _setmode(_fileno(stdin), _O_BINARY);
#endif
        if (slurp(stdin, out) != 0) {
            free(out->data);
            out->data = NULL;
            return fail(EXIT_NO_FILE, "cannot read standard input: %s", strerror(errno));
        }
        if (!out->size) {
            free(out->data);
            out->data = NULL;
            return fail(EXIT_BAD_PICTURE, "standard input is empty");
        }
        return EXIT_OK;
    }
    if (stat_path(path, &st) == 0 && S_ISDIR(st.st_mode))
        return fail(EXIT_NO_FILE, "\"%s\" is a directory, not a picture", path);
    f = open_file(path, "rb");
    if (!f) return fail(EXIT_NO_FILE, "cannot open \"%s\": %s", path, strerror(errno));
    r = slurp(f, out);
    err = errno;
    fclose(f);
    if (r != 0) {
        free(out->data);
        out->data = NULL;
        return fail(EXIT_NO_FILE, "cannot read \"%s\": %s", path, strerror(err));
    }
    if (!out->size) {
        free(out->data);
        out->data = NULL;
        return fail(EXIT_BAD_PICTURE, "\"%s\" is empty", path);
    }
    return EXIT_OK;
}

/* Writes all of `data` to `f` and closes it; 0, or -1 with errno. */
static int write_close(FILE *f, const unsigned char *data, size_t size)
{
    int err = 0;
    if (size && fwrite(data, 1, size, f) != size) err = errno ? errno : EIO;
    if (fflush(f) != 0 && !err) err = errno;
#if !defined(_WIN32)
    /* a regular file must be on the disk before it takes the caller's name */
    if (!err && fsync(fileno(f)) != 0 && errno != EINVAL && errno != EROFS) err = errno;
#endif
    if (fclose(f) != 0 && !err) err = errno;
    errno = err;
    return err ? -1 : 0;
}

/* A new file beside `path`, which receives the picture before the rename;
 * `temp` gets its name. */
static FILE *create_beside(const char *path, char *temp, size_t size)
{
    const char *base = base_name(path);
    int tries;
    for (tries = 0; tries < 100; ++tries) {
        static unsigned counter;   /* shared by the job threads */
        FILE *f;
        unsigned n = __atomic_add_fetch(&counter, 1, __ATOMIC_RELAXED);
#if defined(_WIN32)
        unsigned id = (unsigned)GetCurrentProcessId();
#else
        unsigned id = (unsigned)getpid();
#endif
        if (snprintf(temp, size, "%.*s.%s.%u-%u.tmp", (int)(base - path), path, base, id, n) >= (int)size) {
            errno = ENAMETOOLONG;
            return NULL;
        }
#if defined(_WIN32)
        {
            wchar_t *w = wide(temp);
            HANDLE h = w ? CreateFileW(w, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL)
                         : INVALID_HANDLE_VALUE;
            DWORD why = GetLastError();
            int fd;
            free(w);
            if (h == INVALID_HANDLE_VALUE) {
                if (why == ERROR_FILE_EXISTS) continue;
                errno = why == ERROR_PATH_NOT_FOUND ? ENOENT : why == ERROR_DISK_FULL ? ENOSPC : EACCES;
                return NULL;
            }
            fd = _open_osfhandle((intptr_t)h, _O_WRONLY | _O_BINARY);
            f = fd >= 0 ? _fdopen(fd, "wb") : NULL;
            if (!f) CloseHandle(h);
            return f;
        }
#else
        {
            int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL, 0666);
            if (fd < 0 && errno == EEXIST) continue;
            if (fd < 0) return NULL;
            f = fdopen(fd, "wb");
            if (!f) close(fd);
            return f;
        }
#endif
    }
    errno = EEXIST;
    return NULL;
}

static int rename_over(const char *from, const char *to)
{
#if defined(_WIN32)
    wchar_t *a = wide(from), *b = wide(to);
    int ok = a && b && MoveFileExW(a, b, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    free(a);
    free(b);
    if (!ok) errno = EACCES;
    return ok ? 0 : -1;
#else
    return rename(from, to);
#endif
}

static void remove_file(const char *path)
{
#if defined(_WIN32)
    wchar_t *w = wide(path);
    if (w) DeleteFileW(w);
    free(w);
#else
    unlink(path);
#endif
}

int write_output(const char *path, const unsigned char *data, size_t size)
{
    char temp[4096];
    const char *target = path;
    Stat st;
    FILE *f;
    int existed = 0;
#if !defined(_WIN32)
    char real[PATH_MAX];
#endif

    if (!strcmp(path, "-")) {
#if defined(_WIN32)
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        errno = 0;
        if ((size && fwrite(data, 1, size, stdout) != size) || fflush(stdout) != 0)
            return fail(EXIT_FAILED, "cannot write to standard output: %s", strerror(errno ? errno : EIO));
        return EXIT_OK;
    }
    if (stat_path(path, &st) == 0) {
        existed = 1;
        if (S_ISDIR(st.st_mode)) return fail(EXIT_FAILED, "cannot write \"%s\": it is a directory", path);
        if (!S_ISREG(st.st_mode)) {
            /* a device or a pipe: written in place, never replaced */
            f = open_file(path, "wb");
            if (!f || write_close(f, data, size) != 0)
                return fail(EXIT_FAILED, "cannot write \"%s\": %s", path, strerror(errno));
            return EXIT_OK;
        }
#if !defined(_WIN32)
        /* through a link, the file it names is replaced and the link kept */
        if (realpath(path, real)) target = real;
#endif
    }
    f = create_beside(target, temp, sizeof temp);
    if (!f) return fail(EXIT_FAILED, "cannot write \"%s\": %s", path, strerror(errno));
#if !defined(_WIN32)
    {
        /* the new file gets the old one's permissions, or the usual ones */
        mode_t mask = umask(0);
        umask(mask);
        fchmod(fileno(f), existed ? st.st_mode & 07777 : 0666 & ~mask);
    }
#endif
    if (write_close(f, data, size) != 0 || rename_over(temp, target) != 0) {
        int err = errno;
        remove_file(temp);
        return fail(EXIT_FAILED, "cannot write \"%s\": %s", path, strerror(err));
    }
    return EXIT_OK;
}

/* ---- the library's writers into memory ------------------------------------ */

/* The writers take a file name. On Linux they get a memory file's name, on
 * Windows a temporary file's name in a form its ANSI calls can open. */
int encode(Format fmt, const IBITMAP *bmp, const IRGB *palette, Bytes *out)
{
    int r;
    FILE *f;
    memset(out, 0, sizeof *out);
#if defined(_WIN32)
    {
        wchar_t dir[MAX_PATH], name[MAX_PATH], shortname[MAX_PATH];
        char ansi[MAX_PATH * 2];
        BOOL lossy = FALSE;
        if (!GetTempPathW(MAX_PATH, dir) || !GetTempFileNameW(dir, L"nzp", 0, name)) return -1;
        if (!GetShortPathNameW(name, shortname, MAX_PATH)) wcscpy(shortname, name);
        if (!WideCharToMultiByte(CP_ACP, 0, shortname, -1, ansi, sizeof ansi, NULL, &lossy) || lossy) {
            DeleteFileW(name);
            return -1;
        }
        r = format_info(fmt)->save(ansi, bmp, palette);
        f = r == 0 ? _wfopen(name, L"rb") : NULL;
        r = f ? slurp(f, out) : -1;
        if (f) fclose(f);
        DeleteFileW(name);
    }
#else
    {
        char name[64];
        int fd = memfd_create("nzpic", 0);
        if (fd < 0) {
            /* an older kernel: a temporary file, gone as soon as it is read */
            const char *dir = getenv("TMPDIR");
            char path[4096];
            snprintf(path, sizeof path, "%s/nzpic-XXXXXX", dir && *dir ? dir : "/tmp");
            fd = mkstemp(path);
            if (fd < 0) return -1;
            unlink(path);
        }
        snprintf(name, sizeof name, "/proc/self/fd/%d", fd);
        r = format_info(fmt)->save(name, bmp, palette);
        if (r == 0 && lseek(fd, 0, SEEK_SET) == 0 && (f = fdopen(fd, "rb")) != NULL) {
            r = slurp(f, out);
            fclose(f);
        } else {
            r = -1;
            close(fd);
        }
    }
#endif
    if (r != 0 || !out->size) {
        free(out->data);
        out->data = NULL;
        return -1;
    }
    return 0;
}

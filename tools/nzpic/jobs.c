/* Jobs on every core, messages that do not tear, and a progress bar on a
 * terminal. */
#include "nzpic.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#  include <io.h>
/* Runs numbered jobs on several threads and prints messages and the progress bar to stderr. One
   lock guards both the job counters and the terminal, so a message and a bar redraw cannot mix.
   Each thread in work claims the next index, runs the job without the lock and stores its code.
   messages_init must run before the first message or job, because the Windows lock does not exist
   until then. */
#  define isatty _isatty
#  define fileno _fileno
typedef CRITICAL_SECTION Lock;
static Lock lock;
void messages_init(void) { InitializeCriticalSection(&lock); }
static void take(void) { EnterCriticalSection(&lock); }
static void give(void) { LeaveCriticalSection(&lock); }
#else
#  include <pthread.h>
#  include <unistd.h>
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
void messages_init(void) {}
static void take(void) { pthread_mutex_lock(&lock); }
static void give(void) { pthread_mutex_unlock(&lock); }
#endif

static int bar_shown;   /* a progress line is on the terminal */

/* The text is formatted before the lock is taken, which keeps the locked part short; text beyond
   8191 bytes is cut. */
static void say(const char *prefix, const char *fmt, va_list ap)
{
    char text[8192];
    vsnprintf(text, sizeof text, fmt, ap);
    take();
    /* Goes back to the line start and erases the bar; the next finished job draws it again below
       the message. */
    if (bar_shown) fputs("\r\033[K", stderr);
    fprintf(stderr, "nzpic: %s%s\n", prefix, text);
    give();
}

/* Returns code unchanged, so a caller can report and leave in one statement. */
int fail(int code, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    say("", fmt, ap);
    va_end(ap);
    return code;
}

void warn(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    say("warning: ", fmt, ap);
    va_end(ap);
}

int cores(void)
{
#if defined(_WIN32)
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    return si.dwNumberOfProcessors > 0 ? (int)si.dwNumberOfProcessors : 1;
#else
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? (int)n : 1;
#endif
}

typedef struct Run {
    int count, next, done, worst, bar;
    int *codes;
    int (*job)(int, void *);
    void *arg;
} Run;

static void draw_bar(const Run *r)
{
    enum { kWidth = 30 };
    char cells[kWidth + 1];
    /* With 3 of 8 jobs done, 3 * 30 / 8 gives 11 filled cells; the test for a zero count avoids a
       division by zero. */
    int i, full = r->count ? r->done * kWidth / r->count : kWidth;
    for (i = 0; i < kWidth; ++i) cells[i] = i < full ? '#' : '.';
    cells[kWidth] = '\0';
    fprintf(stderr, "\r[%s] %d/%d", cells, r->done, r->count);
    fflush(stderr);
    bar_shown = 1;
}

static void work(Run *r)
{
    for (;;) {
        int i, code;
        take();
        i = r->next < r->count ? r->next++ : -1;
        give();
        if (i < 0) return;
        /* Runs outside the lock, both to let jobs overlap and because a job may call fail or warn,
           which take the same lock. */
        code = r->job(i, r->arg);
        take();
        r->codes[i] = code;
        ++r->done;
        if (r->bar) draw_bar(r);
        give();
    }
}

#if defined(_WIN32)
static DWORD WINAPI worker(LPVOID arg)
{
    work((Run *)arg);
    return 0;
}
#else
static void *worker(void *arg)
{
    work((Run *)arg);
    return NULL;
}
#endif

int run_jobs(int count, int threads, int (*job)(int, void *), void *arg)
{
    Run r;
    int i, started = 0, rc = EXIT_OK;
#if defined(_WIN32)
    HANDLE *ids;
#else
    pthread_t *ids;
#endif
    memset(&r, 0, sizeof r);
    r.count = count;
    r.job = job;
    r.arg = arg;
    /* The extra element keeps the request above zero bytes when count is 0. */
    r.codes = (int *)calloc((size_t)count + 1, sizeof(int));
    r.bar = count > 1 && isatty(fileno(stderr));
    if (threads > count) threads = count;
    if (threads < 1) threads = 1;
    ids = (void *)calloc((size_t)threads, sizeof *ids);
    if (!r.codes || !ids) {
        free(r.codes);
        free(ids);
        return fail(EXIT_FAILED, "out of memory");
    }
    if (r.bar) draw_bar(&r);
    /* Starts at 1 because the calling thread works too. If a thread cannot be started, the loop
       just stops: those already running and the caller share out the remaining jobs. */
    for (i = 1; i < threads; ++i) {
#if defined(_WIN32)
        ids[started] = CreateThread(NULL, 0, worker, &r, 0, NULL);
        if (!ids[started]) break;
#else
        if (pthread_create(&ids[started], NULL, worker, &r) != 0) break;
#endif
        ++started;
    }
    work(&r);
    /* r lives on this stack frame, so every started thread must end before the function returns. */
    for (i = 0; i < started; ++i) {
#if defined(_WIN32)
        WaitForSingleObject(ids[i], INFINITE);
        CloseHandle(ids[i]);
#else
        pthread_join(ids[i], NULL);
#endif
    }
    if (r.bar) {
        fputs("\n", stderr);
        bar_shown = 0;
    }
    /* the first failure in input order decides the exit code */
    for (i = 0; i < count && rc == EXIT_OK; ++i) rc = r.codes[i];
    free(r.codes);
    free(ids);
    return rc;
}

#include "assert_report.h"

// The report is behaviour, not a debug aid: the runtime's entry points are
// declared whatever NDEBUG says.
#undef NDEBUG
#include <assert.h>
#include <cstdio>
#include <cstdlib>

void nz_assert_report(const char *text, const char *area, unsigned line, const char *func)
{
#if defined(_WIN32)
    (void)func;
    // msvcrt's report: stderr for console hosts, an abort/retry/ignore box for GUI hosts.
    _assert(text, area, line);
#elif defined(__GLIBC__)
    __assert_fail(text, area, line, func);
#else
    std::fprintf(stderr, "%s:%u: %s: Assertion `%s' failed.\n", area, line, func, text);
    std::abort();
#endif
}

// The assertion report for broken preconditions: the runtime's own report,
// active in every build type whatever NDEBUG says.
#pragma once

// Reports the failed expression `text` for source area `area` (e.g. "ibitmapm")
// at `line`. Returns only where the runtime lets the process go on (a Windows
// GUI host's user chose to continue); the caller then returns at once.
void nz_assert_report(const char *text, const char *area, unsigned line, const char *func);

// Checks `cond`; on failure reports `text` and returns from the calling
// routine (with the value given after `area`, if any) without touching memory.
#define NZ_REQUIRE(cond, text, area, ...)                            \
    do {                                                             \
        if (!(cond)) {                                               \
            nz_assert_report(text, area, __LINE__, __func__);        \
            return __VA_ARGS__;                                      \
        }                                                            \
    } while (0)

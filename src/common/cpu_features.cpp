#include "cpu_features.h"

#if defined(__i386__) || defined(__x86_64__)
#  include <cpuid.h>
#endif

namespace {

NzCpuFeatures probe()
{
    NzCpuFeatures f;
#if defined(__i386__) || defined(__x86_64__)
    unsigned a, b, c, d;
    // __get_cpuid tests first that the instruction exists (the i386 build may run without it).
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        f.sse2 = (d >> 26) & 1;
        f.ssse3 = f.sse2 && ((c >> 9) & 1);
        const bool osxsave = (c >> 27) & 1, avx = (c >> 28) & 1;
        if (osxsave && avx && __get_cpuid_max(0, nullptr) >= 7) {
            unsigned lo, hi;
            __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
            (void)hi;
            __cpuid_count(7, 0, a, b, c, d);
            f.avx2 = (lo & 6) == 6 && ((b >> 5) & 1);
        }
    }
#endif
    return f;
}

} // namespace

const NzCpuFeatures &nz_cpu_features()
{
    static const NzCpuFeatures found = probe();
    return found;
}

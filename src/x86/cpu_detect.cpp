#include "x86.h"

std::atomic<unsigned int> x86_feature{0};
std::atomic<int> x86_detected{0};

void x86_detect_with(x86_cpuid_fn cpuid)
{
    if (x86_detected) return;
    // The processor running is identified once, by the probe every area reads.
    x86_feature = cpuid == x86_cpuid ? nz_cpu_feature_word() : nz_cpu_feature_word(cpuid);
    x86_detected = 1;
}

NZ_API void NZ_CDECL x86_detect(void)
{
    x86_detect_with(x86_cpuid);
}

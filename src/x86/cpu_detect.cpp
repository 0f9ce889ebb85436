#include "x86.h"

#include "common/cpu_features.h"

#include <cstdint>

unsigned int x86_feature = 0;
int x86_detected = 0;

int x86_flag_test(unsigned int bits)
{
#if NZ_X86
    std::uintptr_t first, second;
    const std::uintptr_t flip = bits;
    // One asm block, so that no compiled instruction runs on the altered flags.
    // The x86-64 form steps over the red zone (lea leaves the flags alone).
    __asm__ volatile(
#  if defined(__x86_64__)
        "lea -128(%%rsp), %%rsp\n\t"
        "pushfq\n\t"
        "popq %0\n\t"
        "movq %0, %1\n\t"
        "xorq %2, %1\n\t"
        "pushq %1\n\t"
        "popfq\n\t"
        "pushfq\n\t"
        "popq %1\n\t"
        "pushq %0\n\t"
        "popfq\n\t"
        "lea 128(%%rsp), %%rsp"
#  else
        "pushfl\n\t"
        "popl %0\n\t"
        "movl %0, %1\n\t"
        "xorl %2, %1\n\t"
        "pushl %1\n\t"
        "popfl\n\t"
        "pushfl\n\t"
        "popl %1\n\t"
        "pushl %0\n\t"
        "popfl"
#  endif
        : "=&r"(first), "=&r"(second)
        : "r"(flip)
        : "cc", "memory");
    return ((first ^ second) & flip) ? 1 : 0;
#else
    (void)bits;
    return 0;
#endif
}

NZ_API void NZ_CDECL x86_cpuid(int op, int *a, int *b, int *c, int *d)
{
    unsigned int ra = 0, rb = 0, rc = 0, rd = 0;
#if NZ_X86
    __asm__ volatile("cpuid" : "=a"(ra), "=b"(rb), "=c"(rc), "=d"(rd) : "a"(op));
#else
    (void)op;   // no identification instruction: every register reads 0
#endif
    if (a) *a = static_cast<int>(ra);
    if (b) *b = static_cast<int>(rb);
    if (c) *c = static_cast<int>(rc);
    if (d) *d = static_cast<int>(rd);
}

void x86_detect_with(x86_cpuid_fn cpuid)
{
    if (x86_detected) return;
    x86_feature = 0;
    if (x86_flag_test(0x200000u)) {   // the identification flag can be toggled
        int highest = 0, edx = 0;
        cpuid(0, &highest, nullptr, nullptr, nullptr);
        if (highest >= 1) {
            cpuid(1, nullptr, nullptr, nullptr, &edx);
            x86_feature = static_cast<unsigned int>(edx);
        }
    }
    x86_detected = 1;
}

int x86_avx2 = -1;

bool x86_has_avx2()
{
    // -1: as the processor says (the tests pin it to 0 or 1)
    return x86_avx2 < 0 ? nz_cpu_features().avx2 : x86_avx2 != 0;
}

NZ_API void NZ_CDECL x86_detect(void)
{
    x86_detect_with(x86_cpuid);
}

#include "cpu_features.h"

#include <atomic>
#include <cstdint>

namespace {

constexpr unsigned int kIdentificationFlag = 0x200000u;   // bit 21 of the flags register

// Leaf 1 ECX and EDX, with what the probe reads there and in leaf 7.
constexpr unsigned int kEdxSse2 = 1u << 26;
constexpr unsigned int kEcxSsse3 = 1u << 9;
constexpr unsigned int kEcxOsxsave = 1u << 27;
constexpr unsigned int kEcxAvx = 1u << 28;
constexpr unsigned int kLeaf7EbxAvx2 = 1u << 5;
constexpr unsigned int kXcr0SseAvx = 6u;   // XMM and YMM state saved by the system
constexpr unsigned int kLeaf7EbxAvx512 = 1u << 16 | 1u << 30;   // F and BW
constexpr unsigned int kLeaf7EcxVbmi = 1u << 1;
constexpr unsigned int kXcr0Avx512 = 0xE6u;   // and the mask, upper ZMM and ZMM16-31 state

// What leaves 0 and 1 say, all 0 without the identification instruction.
struct Identification {
    int highest = 0;
    unsigned int ecx = 0, edx = 0;
};

Identification identify(nz_x86_cpuid_fn cpuid)
{
    Identification id;
    if (!x86_flag_test(kIdentificationFlag)) return id;
    cpuid(0, &id.highest, nullptr, nullptr, nullptr);
    if (id.highest < 1) return id;
    int c = 0, d = 0;
    cpuid(1, nullptr, nullptr, &c, &d);
    id.ecx = static_cast<unsigned int>(c);
    id.edx = static_cast<unsigned int>(d);
    return id;
}

struct Probe {
    unsigned int word = 0, features = 0;
};

Probe probe()
{
    const Identification id = identify(x86_cpuid);
    Probe p;
    p.word = id.edx;
    if (id.edx & kEdxSse2) {
        p.features |= kCpuSse2;
        if (id.ecx & kEcxSsse3) p.features |= kCpuSsse3;
    }
#if NZ_X86
    if ((id.ecx & kEcxOsxsave) && (id.ecx & kEcxAvx) && id.highest >= 7) {
        unsigned int lo, hi;
        __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        (void)hi;
        int ebx = 0, ecx = 0;
        x86_cpuid(7, nullptr, &ebx, &ecx, nullptr);
        const auto b7 = static_cast<unsigned int>(ebx), c7 = static_cast<unsigned int>(ecx);
        if ((lo & kXcr0SseAvx) == kXcr0SseAvx && (b7 & kLeaf7EbxAvx2)) p.features |= kCpuAvx2;
        if ((lo & kXcr0Avx512) == kXcr0Avx512 && (b7 & kLeaf7EbxAvx512) == kLeaf7EbxAvx512 && (c7 & kLeaf7EcxVbmi))
            p.features |= kCpuAvx512Vbmi;
    }
#endif
    return p;
}

const Probe &probed()
{
    static const Probe found = probe();
    return found;
}

std::atomic<unsigned int> feature_mask{kCpuAll};

} // namespace

unsigned int nz_cpu_features()
{
    return probed().features & feature_mask.load(std::memory_order_relaxed);
}

unsigned int nz_cpu_mask(unsigned int keep)
{
    return feature_mask.exchange(keep, std::memory_order_relaxed);
}

unsigned int nz_cpu_feature_word(nz_x86_cpuid_fn cpuid) { return identify(cpuid).edx; }

unsigned int nz_cpu_feature_word() { return probed().word; }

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
    // ECX 0 selects the first sub-leaf of the leaves that have them (leaf 7 for the probe).
    __asm__ volatile("cpuid" : "=a"(ra), "=b"(rb), "=c"(rc), "=d"(rd) : "a"(op), "c"(0));
#else
    (void)op;   // no identification instruction: every register reads 0
#endif
    if (a) *a = static_cast<int>(ra);
    if (b) *b = static_cast<int>(rb);
    if (c) *c = static_cast<int>(rc);
    if (d) *d = static_cast<int>(rd);
}

// The one processor probe: what the processor and the system offer, found once
// (thread-safe), read by every area that has SIMD code. Tests play a lesser
// processor through one mask.
#pragma once

#include "common/abi.h"

#if defined(__i386__) || defined(__x86_64__)
#  define NZ_X86 1
#else
#  define NZ_X86 0
#endif

// The features that select SIMD code, as bits of nz_cpu_features().
constexpr unsigned int kCpuSse2 = 1u << 0;
constexpr unsigned int kCpuSsse3 = 1u << 1;
constexpr unsigned int kCpuAvx2 = 1u << 2;   // and the system saves the YMM registers
constexpr unsigned int kCpuAvx512Vbmi = 1u << 3;   // AVX-512 F, BW and VBMI, and the system saves the ZMM registers
constexpr unsigned int kCpuAll = ~0u;

// The processor's features less those masked off. The probe runs on the first call.
unsigned int nz_cpu_features();
inline bool nz_cpu_has(unsigned int features) { return (nz_cpu_features() & features) == features; }

// From now on only the features in `keep` are reported (kCpuAll: all again, 0:
// no SIMD at all); returns the mask it replaces. For tests.
unsigned int nz_cpu_mask(unsigned int keep);

// EDX of identification leaf 1 as `cpuid` answers it, or 0 when the flags show
// no identification instruction or leaf 0 reports no leaf 1.
unsigned int nz_cpu_feature_word(nz_x86_cpuid_fn cpuid);
// The same word of the processor running, as the probe found it (never masked).
unsigned int nz_cpu_feature_word();

// 1 when `bits` of the flags register can be changed; the register is restored.
int x86_flag_test(unsigned int bits);

// The identification instruction, with sub-leaf 0 in ECX.
NZ_API void NZ_CDECL x86_cpuid(int op, int *a, int *b, int *c, int *d);

// Processor detection and the MMX, SSE and SSE2 copy routines for the blit slots.
#pragma once

#include "common/abi.h"

#if defined(__i386__) || defined(__x86_64__)
#  define NZ_X86 1
#else
#  define NZ_X86 0
#endif

// Feature-word bits the blitter choice reads.
constexpr unsigned int kX86Mmx = 0x800000u;
constexpr unsigned int kX86Sse = 0x2000000u;
constexpr unsigned int kX86Sse2 = 0x4000000u;

// EDX of identification leaf 1 (0 without it), and whether detection has run.
extern unsigned int x86_feature;
extern int x86_detected;

// 1 when `bits` of the flags register can be changed; the register is restored.
int x86_flag_test(unsigned int bits);

NZ_API void NZ_CDECL x86_cpuid(int op, int *a, int *b, int *c, int *d);
NZ_API void NZ_CDECL x86_detect(void);
NZ_API void NZ_CDECL x86_choose_blitter(void);

// The detection steps with the identification instruction passed in, so that a
// processor other than the one running can be played.
using x86_cpuid_fn = void(NZ_CDECL *)(int op, int *a, int *b, int *c, int *d);
void x86_detect_with(x86_cpuid_fn cpuid);

// Whether the SSE routines move 32 bytes per register (AVX2 on the processor and
// saved by the system). -1, the default, follows the processor; tests set 0 or 1
// to play either kind.
extern int x86_avx2;
bool x86_has_avx2();

// The slot choice of x86_choose_blitter for a given feature word.
void x86_install_blitters(unsigned int feature);

NZ_API int NZ_CDECL iblit_386(unsigned char *dst, int dpitch, const unsigned char *src,
        int w, int h, int spitch, int pixelbytes, int linebytes);
NZ_API int NZ_CDECL iblit_mmx(unsigned char *dst, int dpitch, const unsigned char *src,
        int w, int h, int spitch, int pixelbytes, int linebytes);
NZ_API int NZ_CDECL iblit_sse(unsigned char *dst, int dpitch, const unsigned char *src,
        int w, int h, int spitch, int pixelbytes, int linebytes);

NZ_API int NZ_CDECL iblit_mask_mmx(unsigned char *dst, int dpitch, const unsigned char *src,
        int w, int h, int spitch, int pixelbytes, int linebytes, unsigned int mask);
NZ_API int NZ_CDECL iblit_mask_sse(unsigned char *dst, int dpitch, const unsigned char *src,
        int w, int h, int spitch, int pixelbytes, int linebytes, unsigned int mask);
NZ_API int NZ_CDECL iblit_mask_mix(unsigned char *dst, int dpitch, const unsigned char *src,
        int w, int h, int spitch, int pixelbytes, int linebytes, unsigned int mask);
NZ_API int NZ_CDECL iblit_mask_xmm(unsigned char *dst, int dpitch, const unsigned char *src,
        int w, int h, int spitch, int pixelbytes, int linebytes, unsigned int mask);

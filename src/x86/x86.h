// Processor detection and the MMX, SSE and SSE2 copy routines for the blit slots.
#pragma once

#include "common/cpu_features.h"

#include <atomic>

// Feature-word bits the blitter choice reads.
constexpr unsigned int kX86Mmx = 0x800000u;
constexpr unsigned int kX86Sse = 0x2000000u;
constexpr unsigned int kX86Sse2 = 0x4000000u;

// EDX of identification leaf 1 (0 without it), and whether detection has run.
// Atomic, so that first calls on several threads at once write them safely.
extern std::atomic<unsigned int> x86_feature;
extern std::atomic<int> x86_detected;

NZ_API void NZ_CDECL x86_detect(void);
NZ_API void NZ_CDECL x86_choose_blitter(void);

// The detection steps with the identification instruction passed in, so that a
// processor other than the one running can be played. x86_cpuid itself means the
// processor running, as the probe found it.
using x86_cpuid_fn = nz_x86_cpuid_fn;
void x86_detect_with(x86_cpuid_fn cpuid);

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

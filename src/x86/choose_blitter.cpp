/*
 * Fills the copy and keyed-copy slots from the processor's feature word, which must be detected
 * before the choice is made.
 */
#include "x86.h"

#include "core/core.h"

void x86_install_blitters(unsigned int feature)
{
    ibitmap_funcset(IBITMAP_SLOT_BLIT, reinterpret_cast<void *>(iblit_386));
    ibitmap_funcset(IBITMAP_SLOT_MASK, nullptr);
    if (!(feature & kX86Mmx)) return;
    const bool sse = feature & kX86Sse;
    ibitmap_funcset(IBITMAP_SLOT_BLIT, reinterpret_cast<void *>(sse ? iblit_sse : iblit_mmx));
    iblit_mask_proc keyed = iblit_mask_mmx;
    // SSE2 is considered only when SSE is present; MMX alone keeps iblit_mask_mmx.
    if (sse) keyed = (feature & kX86Sse2) ? iblit_mask_xmm : iblit_mask_mix;
    ibitmap_funcset(IBITMAP_SLOT_MASK, reinterpret_cast<void *>(keyed));
}

NZ_API void NZ_CDECL x86_choose_blitter(void)
{
    x86_detect();
    x86_install_blitters(x86_feature);
}

/*
 * Checks which copy and keyed-copy routines get installed for a given processor feature word, and
 * that installing them changes no pixels. The first two tests fill the slots with host routines,
 * run the installer and compare the addresses found there, which also shows that the flip and fill
 * slots are left alone. The last one blits with the built-in routines and again after the choice.
 * The slots are global, so each test ends by resetting them.
 */
#include "core/core.h"
#include "nz_test_util.h"
#include "x86/x86.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

// Only the addresses of these four matter; the tests reset the slots before any blit runs.
int NZ_CDECL host_blit(unsigned char *, int, const unsigned char *, int, int, int, int, int) { return 0; }
int NZ_CDECL host_mask(unsigned char *, int, const unsigned char *, int, int, int, int, int, unsigned) { return 0; }
int NZ_CDECL host_flip(unsigned char *, int, const unsigned char *, int, int, int, int, int, unsigned, int) { return 0; }
int NZ_CDECL host_fill(unsigned char *, int, int, int, int, unsigned) { return 0; }

void *as_ptr(iblit_proc f) { return reinterpret_cast<void *>(f); }
void *as_ptr(iblit_mask_proc f) { return reinterpret_cast<void *>(f); }

void install_host_routines()
{
    ibitmap_funcset(IBITMAP_SLOT_BLIT, reinterpret_cast<void *>(host_blit));
    ibitmap_funcset(IBITMAP_SLOT_MASK, reinterpret_cast<void *>(host_mask));
    ibitmap_funcset(IBITMAP_SLOT_FLIP, reinterpret_cast<void *>(host_flip));
    ibitmap_funcset(IBITMAP_SLOT_FILL, reinterpret_cast<void *>(host_fill));
}

void reset_slots()
{
    for (int type = 0; type <= 3; ++type) ibitmap_funcset(type, nullptr);
}

TEST(ChooseBlitter, SlotsForEachFeatureWord)
{
    struct Choice { unsigned feature; iblit_proc blit; iblit_mask_proc mask; };
    // Each step needs the one before it: SSE2 without SSE stays on the MMX pair, and SSE2 on top
    // of SSE changes only the keyed routine, from mix to xmm.
    const Choice cases[] = {
        {0, iblit_386, iblit_mask_generic},
        {kX86Sse | kX86Sse2, iblit_386, iblit_mask_generic},   // no MMX bit: nothing else counts
        {kX86Mmx, iblit_mmx, iblit_mask_mmx},
        {kX86Mmx | kX86Sse2, iblit_mmx, iblit_mask_mmx},
        {kX86Mmx | kX86Sse, iblit_sse, iblit_mask_mix},
        {kX86Mmx | kX86Sse | kX86Sse2, iblit_sse, iblit_mask_xmm},
        {0xFFFFFFFFu, iblit_sse, iblit_mask_xmm},
    };
    for (const Choice &c : cases) {
        // Refilled for every case, so a slot the installer skipped shows the host routine and not
        // the previous case's choice.
        install_host_routines();
        x86_install_blitters(c.feature);
        EXPECT_EQ(ibitmap_funcget(IBITMAP_SLOT_BLIT, 0), as_ptr(c.blit)) << std::hex << c.feature;
        EXPECT_EQ(ibitmap_funcget(IBITMAP_SLOT_MASK, 0), as_ptr(c.mask)) << std::hex << c.feature;
        EXPECT_EQ(ibitmap_funcget(IBITMAP_SLOT_FLIP, 0), reinterpret_cast<void *>(host_flip));
        EXPECT_EQ(ibitmap_funcget(IBITMAP_SLOT_FILL, 0), reinterpret_cast<void *>(host_fill));
    }
    reset_slots();
}

TEST(ChooseBlitter, RealProcessor)
{
    install_host_routines();
    x86_choose_blitter();
    EXPECT_EQ(x86_detected, 1);
    const void *blit = ibitmap_funcget(IBITMAP_SLOT_BLIT, 0);
    const void *mask = ibitmap_funcget(IBITMAP_SLOT_MASK, 0);
    // Installing again from the published feature word must reproduce the choice just made.
    x86_install_blitters(x86_feature);
    EXPECT_EQ(blit, ibitmap_funcget(IBITMAP_SLOT_BLIT, 0));
    EXPECT_EQ(mask, ibitmap_funcget(IBITMAP_SLOT_MASK, 0));
    // Holds on any processor, since even feature word 0 installs iblit_mask_generic.
    EXPECT_NE(mask, reinterpret_cast<void *>(host_mask));
    EXPECT_EQ(ibitmap_funcget(IBITMAP_SLOT_FLIP, 0), reinterpret_cast<void *>(host_flip));
    reset_slots();
}

// Keyed and plain blits through ibitmap_blit give the same pixels before and
// after the choice, for every depth (24 bits through a decline where it happens).
TEST(ChooseBlitter, BlitsUnchangedForEveryDepth)
{
    std::mt19937 rng(21);
    for (int bpp : {8, 16, 24, 32}) {
        BitmapPtr src(ibitmap_create(77, 9, bpp));
        nz_fill_random(src.get(), rng);
        // The low three bytes of the key used below are 0x3C, so at 8, 16 and 24 bits these rows
        // open with 40, 20 and 13 whole key pixels.
        for (int y = 0; y < 9; y += 2) std::memset(src->line[y], 0x3C, 40);   // key runs
        for (int flags : {0, IBLIT_MASK, IBLIT_MASK | IBLIT_CLIP}) {
            BitmapPtr before(ibitmap_create(80, 12, bpp)), after(ibitmap_create(80, 12, bpp));
            nz_fill_random(before.get(), rng);
            // Both destinations start out equal, because pixels skipped by a keyed blit keep their
            // old contents and are compared too.
            std::memcpy(after->pixel, before->pixel, static_cast<size_t>(before->pitch) * 12);
            // The previous round left the chosen routines installed; without this the first blit
            // would not use the built-in ones.
            reset_slots();
            ibitmap_blit(before.get(), 2, 1, src.get(), 1, 0, 75, 9, 0xFF3C3C3Cu, flags);
            x86_choose_blitter();
            ibitmap_blit(after.get(), 2, 1, src.get(), 1, 0, 75, 9, 0xFF3C3C3Cu, flags);
            EXPECT_EQ(nz_pixels(before.get()), nz_pixels(after.get())) << "bpp " << bpp << " flags " << flags;
        }
    }
    reset_slots();
}

} // namespace

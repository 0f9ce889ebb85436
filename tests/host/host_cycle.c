/* A host program as users write them: loads the library by path at run time,
 * fetches every routine through zodiru_rozuru and drives a bitmap cycle. On
 * 32-bit x86 each call is also made on a deliberately misaligned stack, as
 * hosts built by other compilers do. Exit code 0 when every check holds. */
#include "nzanth_loader.h"   /* only its platform wrappers: every routine comes through the export */

#include <stdio.h>
#include <string.h>

/* Counts failed checks across the whole run; main turns it into the exit code. */
static int failures;
/* A failed check is reported and the run goes on, so code that needs the checked value must test
   it again and return. The do-while makes the macro a single statement. */
#define CHECK(cond) do { if (!(cond)) { ++failures; fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); } } while (0)

/* Set once in main and needed by every routine below. */
static nz_zodiru_rozuru_fn lookup;

#if defined(__i386__) && defined(__GNUC__)
/* Calls fn(args[0..n-1]) (cdecl) so that the stack at the call is `skew` bytes
 * (4, 8 or 12) off the 16-byte alignment that gcc assumes. */
static unsigned call_skewed(void *fn, const unsigned *args, int n, unsigned skew)
{
    /* d1 to d3 are thrown away. They tell the compiler that esi, ecx and edx do not keep their
       input values. */
    unsigned result, d1, d2, d3;
    /* Padding plus arguments must equal skew modulo 16. With n 3 and skew 4, (4 - 12) & 15 is 8,
       and 8 + 12 = 20 leaves esp 4 bytes below a boundary. */
    unsigned sub = (skew - 4u * (unsigned)n) & 15u;
    /* The old esp waits in edi, which a cdecl callee preserves, so one move afterwards drops
       padding and arguments together. Arguments are pushed last to first; with n 0 the loop ends
       at once. */
    __asm__ volatile(
        "mov %%esp, %%edi\n\t"
        "and $-16, %%esp\n\t"
        "sub %%eax, %%esp\n\t"
        "lea -4(%%esi,%%ecx,4), %%esi\n\t"
        "1:\n\t"
        "test %%ecx, %%ecx\n\t"
        "jz 2f\n\t"
        "pushl (%%esi)\n\t"
        "sub $4, %%esi\n\t"
        "dec %%ecx\n\t"
        "jmp 1b\n\t"
        "2:\n\t"
        "call *%%edx\n\t"
        "mov %%edi, %%esp\n\t"
        : "=a"(result), "=S"(d1), "=c"(d2), "=d"(d3)
        : "a"(sub), "S"(args), "c"(n), "d"(fn)
        : "edi", "memory", "cc");
    return result;
}

static void ibitmap_funcset_reset(void)
{
    /* Called on the ordinary stack, since only the cycle's own calls are meant to be skewed. */
    nz_ibitmap_funcset_fn set = (nz_ibitmap_funcset_fn)lookup("ibitmap_funcset");
    set(IBITMAP_SLOT_BLIT, NULL);
    set(IBITMAP_SLOT_MASK, NULL);
}

/* One bitmap cycle with every call on a stack skewed by `skew`. */
static void skewed_cycle(unsigned skew)
{
    /* Ten slots fit the longest call, the blit. The array is reused, so slots not rewritten keep
       their values from the call before. */
    unsigned a[10];
    IBITMAP *src, *dst;
    a[0] = 9; a[1] = 7; a[2] = 32;
    /* Pointers pass through unsigned, which works because this branch is built for 32-bit x86
       only. */
    src = (IBITMAP *)call_skewed(lookup("ibitmap_create"), a, 3, skew);
    dst = (IBITMAP *)call_skewed(lookup("ibitmap_create"), a, 3, skew);
    CHECK(src && dst);
    if (!src || !dst) return;
    a[0] = (unsigned)src; a[1] = 0; a[2] = 0; a[3] = 9; a[4] = 7; a[5] = 0x00ABCDEFu; a[6] = 0;
    call_skewed(lookup("ibitmap_fill"), a, 7, skew);
    a[0] = (unsigned)dst; a[1] = 0; a[2] = 0; a[3] = (unsigned)src; a[4] = 0; a[5] = 0;
    a[6] = 9; a[7] = 7; a[8] = 0; a[9] = IBLIT_HFLIP | IBLIT_VFLIP;
    CHECK(call_skewed(lookup("ibitmap_blit"), a, 10, skew) == 0);
    /* The source is one flat colour, so both flips leave the expected pixel unchanged. The last
       pixel, (8,6), is checked, with its low byte first. */
    CHECK(memcmp(dst->line[6] + 8 * 4, "\xEF\xCD\xAB\x00", 4) == 0);
    /* the processor-specific copies and conversions, entered on the same stack */
    call_skewed(lookup("_x86_choose_blitter"), a, 0, skew);
    a[0] = (unsigned)dst; a[1] = 0; a[2] = 0; a[3] = (unsigned)src; a[4] = 0; a[5] = 0;
    /* The mask colour equals the source's only colour, so the masked path runs with every pixel
       transparent. */
    a[6] = 9; a[7] = 7; a[8] = 0x00ABCDEFu; a[9] = IBLIT_MASK;
    CHECK(call_skewed(lookup("ibitmap_blit"), a, 10, skew) == 0);
    /* Same arguments without flags, which makes it a plain copy. */
    a[9] = 0;
    CHECK(call_skewed(lookup("ibitmap_blit"), a, 10, skew) == 0);
    CHECK(memcmp(dst->line[6] + 8 * 4, "\xEF\xCD\xAB\x00", 4) == 0);
    {
        IBITMAP *hi;
        unsigned short px;
        a[0] = 9; a[1] = 7; a[2] = 16;
        hi = (IBITMAP *)call_skewed(lookup("ibitmap_create"), a, 3, skew);
        CHECK(hi != NULL);
        if (hi) {
            a[0] = (unsigned)hi; a[1] = 0; a[2] = 0; a[3] = 9; a[4] = 7; a[5] = 0xF800u; a[6] = 0;
            call_skewed(lookup("ibitmap_fill"), a, 7, skew);
            a[0] = (unsigned)dst; a[1] = 0; a[2] = 0; a[3] = (unsigned)hi; a[4] = 0; a[5] = 0;
            a[6] = 9; a[7] = 7; a[8] = 0; a[9] = 0;
            CHECK(call_skewed(lookup("_iconvert_blit"), a, 10, skew) == 0);
            /* Skips to the upper two bytes of pixel (4,3); read as a little-endian short, red is
               the low byte and alpha the high one. */
            memcpy(&px, dst->line[3] + 4 * 4 + 2, 2);
            CHECK(px == 0x00FF);     /* red 255 from the table path, alpha 0 */
            a[0] = (unsigned)hi;
            call_skewed(lookup("ibitmap_release"), a, 1, skew);
        }
    }
    ibitmap_funcset_reset();
    a[0] = (unsigned)src;
    call_skewed(lookup("ibitmap_release"), a, 1, skew);
    a[0] = (unsigned)dst;
    call_skewed(lookup("ibitmap_release"), a, 1, skew);
}
#endif

static void lookup_rules(void)
{
    /* Names must match exactly: case, a trailing space and a missing letter all matter. The
       leading underscore is part of some names and absent from others. The lookup does not list
       itself, and NULL or an empty name yields NULL. */
    CHECK(lookup("ibitmap_create") != NULL);
    CHECK(lookup("IBITMAP_CREATE") == NULL);
    CHECK(lookup("ibitmap_create ") == NULL);
    CHECK(lookup("ibitmap_creat") == NULL);
    CHECK(lookup("") == NULL);
    CHECK(lookup("zodiru_rozuru") == NULL);
    CHECK(lookup(NULL) == NULL);
    CHECK(lookup("_ibestfit_color") != NULL);
    CHECK(lookup("ibestfit_color") == NULL);
    CHECK(lookup("_x86_detect") != NULL);
    CHECK(lookup("x86_detect") == NULL);
    CHECK(lookup("iblit_386") != NULL);
    CHECK(lookup("_iblit_386") == NULL);
    CHECK(lookup("iWinCreate") != NULL);
    CHECK(lookup("iwincreate") == NULL);
}

static void bitmap_cycle(void)
{
    nz_ibitmap_create_fn create = (nz_ibitmap_create_fn)lookup("ibitmap_create");
    nz_ibitmap_release_fn release = (nz_ibitmap_release_fn)lookup("ibitmap_release");
    nz_ibitmap_fill_fn fill = (nz_ibitmap_fill_fn)lookup("ibitmap_fill");
    nz_ibitmap_blit_fn blit = (nz_ibitmap_blit_fn)lookup("ibitmap_blit");
    IBITMAP *frame, *sprite;
    int x, y, bad = 0;
    CHECK(create && release && fill && blit);
    /* CHECK has already counted the failure; this only prevents a call through a null pointer. */
    if (!create || !release || !fill || !blit) return;

    frame = create(64, 48, 16);
    sprite = create(8, 8, 16);
    CHECK(frame && sprite);
    if (!frame || !sprite) return;
    /* 64 pixels of 2 bytes give 128, so this row needs no padding. */
    CHECK(frame->pitch == 128 && frame->bpp == 16);
    fill(frame, 0, 0, 64, 48, 0x001F, 0);          /* blue background */
    fill(sprite, 0, 0, 8, 8, 0xF800, 0);           /* red square ... */
    fill(sprite, 2, 2, 4, 4, 0x0000, 0);           /* ... with a transparent hole */
    /* At (60,44) only the sprite's top left 4 by 4 pixels fit, so clipping and masking are tested
       in one call. */
    CHECK(blit(frame, 60, 44, sprite, 0, 0, 8, 8, 0x0000, IBLIT_CLIP | IBLIT_MASK) == 0);
    for (y = 0; y < 48; ++y) {
        for (x = 0; x < 64; ++x) {
            unsigned short v, want = 0x001F;
            memcpy(&v, frame->line[y] + 2 * x, 2);
            /* The hole covers sprite pixels 2 to 5, frame columns 62 to 65 and rows 46 to 49. Four
               of its pixels are visible and stay blue, leaving 12 red. */
            if (x >= 60 && y >= 44 && !(x >= 62 && x < 66 && y >= 46 && y < 50)) want = 0xF800;
            if (v != want) ++bad;
        }
    }
    /* Wrong pixels are tallied first, so a bad blit gives one message instead of thousands. */
    CHECK(bad == 0);
    release(sprite);
    release(frame);
}

int main(int argc, char **argv)
{
    const char *path = argc > 1 ? argv[1] : "nzanth.dll";
    void *lib = nz_loader_open(path);
    if (!lib) {
        fprintf(stderr, "cannot load %s\n", path);
        /* 2 means the checks never ran, as opposed to 1 for failed checks. */
        return 2;
    }
    lookup = nz_loader_export(lib);
    if (!lookup) {
        fprintf(stderr, "%s has no zodiru_rozuru\n", path);
        return 2;
    }
    lookup_rules();
    bitmap_cycle();
#if defined(__i386__) && defined(__GNUC__)
    /* The three offsets a stack aligned to 4 bytes can have from a 16-byte boundary. */
    skewed_cycle(4);
    skewed_cycle(8);
    skewed_cycle(12);
#endif
    if (failures) fprintf(stderr, "%d checks failed\n", failures);
    else printf("host cycle: all checks passed\n");
    /* The count itself is not returned, since many systems keep only the low 8 bits and 256
       failures would look like success. */
    return failures ? 1 : 0;
}

// The bitmap core: bitmap object, clipping, blitting, fill and routine slots.
#pragma once

#include "common/abi.h"
#include "common/pixel_format.h"

#include <cstddef>
#include <cstdint>

#define NZ_AREA_IBITMAPM "ibitmapm"

NZ_API IBITMAP *NZ_CDECL ibitmap_create(int w, int h, int bpp);
NZ_API void NZ_CDECL ibitmap_release(IBITMAP *bmp);

NZ_API int NZ_CDECL ibitmap_clip(int dstw, int dsth, int srcw, int srch,
        int *dx, int *dy, int *sl, int *st, int *sr, int *sb);
// The clipping rule of ibitmap_clip on 64-bit values (no sum can wrap), for
// callers whose rectangles come as a corner and a size.
int nz_clip64(int dstw, int dsth, int srcw, int srch, std::int64_t &dx, std::int64_t &dy,
              std::int64_t &sl, std::int64_t &st, std::int64_t &sr, std::int64_t &sb);
NZ_API int NZ_CDECL ibitmap_blit(IBITMAP *dst, int dx, int dy, const IBITMAP *src,
        int sx, int sy, int w, int h, unsigned int mask, int flags);

NZ_API int NZ_CDECL iblit_generic(unsigned char *dst, int dpitch, const unsigned char *src,
        int w, int h, int spitch, int pixelbytes, int linebytes);
NZ_API int NZ_CDECL iblit_mask_generic(unsigned char *dst, int dpitch, const unsigned char *src,
        int w, int h, int spitch, int pixelbytes, int linebytes, unsigned int mask);
NZ_API int NZ_CDECL iblit_flip_generic(unsigned char *dst, int dpitch, const unsigned char *src,
        int w, int h, int spitch, int pixelbytes, int linebytes, unsigned int mask, int flags);

NZ_API int NZ_CDECL ibitmap_fill(IBITMAP *dst, int x, int y, int w, int h,
        unsigned int color, int noclip);
NZ_API int NZ_CDECL ifill_generic(unsigned char *dst, int pitch, int w, int h,
        int pixelbytes, unsigned int color);

NZ_API int NZ_CDECL ibitmap_funcset(int type, void *fn);
NZ_API void *NZ_CDECL ibitmap_funcget(int type, int builtin);

// The memory slots, for the few internal callers that allocate bitmap-owned blocks.
void *nz_slot_malloc(size_t size);
void nz_slot_free(void *block);

// Bytes per pixel of a depth: (bpp + 7) / 8.
inline int nz_pixelbytes(int bpp) { return (bpp + 7) / 8; }

// The host's byte order (the rule of the blit and fill routines).
inline bool nz_host_little_endian() { return nz::kHostLittleEndian; }

// Whether two rows of n bytes share a byte. Rows that do go through the
// built-in copies, whose forward order defines the result.
inline bool nz_rows_overlap(const unsigned char *a, const unsigned char *b, int n)
{
    const auto pa = reinterpret_cast<std::uintptr_t>(a);
    const auto pb = reinterpret_cast<std::uintptr_t>(b);
    return pa < pb + static_cast<unsigned>(n) && pb < pa + static_cast<unsigned>(n);
}

// Clips a source rectangle (origin and size) and its destination origin to
// both bitmaps by the rule of ibitmap_clip, with edges summed in 64 bits:
// 0 with the values clipped in place, or the clipper's negative code with
// nothing changed. The blit and the conversions clip through it.
int nz_clip_blit(const IBITMAP *dst, const IBITMAP *src, int &dx, int &dy, int &sx, int &sy, int &w, int &h);

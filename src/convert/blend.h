// Alpha-blended and scaled blits.
#pragma once

#include "pixel_formats.h"

// Declares two C-callable bitmap blits: one takes an opacity and copies size for size, the other
// takes separate source and destination sizes.
NZ_API int NZ_CDECL ibitmap_blend(IBITMAP *dst, int dx, int dy, const IBITMAP *src,
        int sx, int sy, int w, int h, int opacity, int flags);
NZ_API int NZ_CDECL ibitmap_stretch(IBITMAP *dst, int dx, int dy, int dw, int dh,
        const IBITMAP *src, int sx, int sy, int sw, int sh, unsigned int mask, int flags);

// Shared colour tables and palette helpers of every conversion; the pixel
// layouts themselves are the common vocabulary's.
#pragma once

#include "common/abi.h"
#include "common/pixel_format.h"

#define NZ_AREA_IBMCOLS "ibmcols"

// The palette used wherever a palette pointer is null.
extern IRGB ishared_palette[256];
// Format index by bpp 0..32: 8 -> 1, 15 -> 2, 16 -> 3, 24 -> 4, 32 -> 5, else 0.
extern const int iformat_index[33];

NZ_API int NZ_CDECL ibestfit_color(const IRGB *palette, int r, int g, int b, int count);
int idefault_palette(IRGB *palette);
unsigned int ipixel_to_argb(unsigned int value, int bpp, int swap, const IRGB *palette);

inline const IRGB *nz_palette_or_shared(const IRGB *pal) { return pal ? pal : ishared_palette; }
inline IRGB *nz_palette_or_shared(IRGB *pal) { return pal ? pal : ishared_palette; }

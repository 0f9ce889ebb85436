// Pixel layouts, shared colour tables and palette helpers of every conversion.
#pragma once

#include "common/abi.h"

#define NZ_AREA_IBMCOLS "ibmcols"

// Shifts of the three stored bytes of a 24-bit pixel (0, 8, 16 on little-endian hosts).
extern int ibyteshift[3];
// The palette used wherever a palette pointer is null.
extern IRGB ishared_palette[256];
// Component widening, entry x = floor(x * 255 / 31) and floor(x * 255 / 63).
extern const unsigned int iexpand5[32];
extern const unsigned int iexpand6[64];
// Format index by bpp 0..32: 8 -> 1, 15 -> 2, 16 -> 3, 24 -> 4, 32 -> 5, else 0.
extern const int iformat_index[33];

void ibyteorder_init(void);
void ibestfit_init(void);
NZ_API int NZ_CDECL ibestfit_color(const IRGB *palette, int r, int g, int b, int count);
int idefault_palette(IRGB *palette);
unsigned int ipixel_to_argb(unsigned int value, int bpp, int swap, const IRGB *palette);

inline const IRGB *nz_palette_or_shared(const IRGB *pal) { return pal ? pal : ishared_palette; }
inline IRGB *nz_palette_or_shared(IRGB *pal) { return pal ? pal : ishared_palette; }

// Reading and writing a 24-bit pixel through ibyteshift.
inline unsigned int iread24(const unsigned char *p)
{
    return static_cast<unsigned int>(p[0]) << ibyteshift[0] |
           static_cast<unsigned int>(p[1]) << ibyteshift[1] |
           static_cast<unsigned int>(p[2]) << ibyteshift[2];
}
inline unsigned int iwrite24(unsigned char *p, unsigned int v)
{
    p[0] = static_cast<unsigned char>(v >> ibyteshift[0]);
    p[1] = static_cast<unsigned char>(v >> ibyteshift[1]);
    p[2] = static_cast<unsigned char>(v >> ibyteshift[2]);
    return v;
}

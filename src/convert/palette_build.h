// The palette builder: a palette of up to 256 colours fitted to a picture.
#pragma once

#include "pixel_formats.h"

NZ_API int NZ_CDECL ipalette_build(const IBITMAP *src, const IRGB *srcpal, int flags, IRGB *palette, int count);

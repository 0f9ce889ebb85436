// The built-in 8x16 font: glyph table and the clipped glyph plotter of every depth.
#pragma once

#include "common/abi.h"

// Code page 437, 16 bytes per glyph, glyph c at 16 * c; bit 7 is the leftmost column.
extern const unsigned char ipixel_font_glyphs[4096];

// Draws `length` bytes of `text` (zero-terminated when `length` is negative) from
// cell (x, y) in style `mode` (IFONT_*); `color` is 0xRRGGBB.
NZ_API void NZ_CDECL ipixel_font_put(IBITMAP *bmp, int x, int y, unsigned int color,
        int mode, const char *text, int length);

// One character in one style; `color` and `background` are pixel values of the bitmap.
void ipixel_font_char(IBITMAP *bmp, int x, int y, int character, unsigned int color,
        unsigned int background, int mode);

// Rules of ipixel_font_glyph.
enum { IFONT_RULE_OPAQUE = 0, IFONT_RULE_TRANSPARENT = 1, IFONT_RULE_BLEND = 2 };

// One glyph with one colour rule, clipped to the bitmap; depths other than
// 8, 15, 16, 24 and 32 are left untouched.
void ipixel_font_glyph(IBITMAP *bmp, int x, int y, int character, unsigned int foreground,
        unsigned int background, int rule);

/*
 * Defines the tables the conversions share.
 */
#include "pixel_formats.h"

// All zero until written, as by idefault_palette(nullptr).
IRGB ishared_palette[256];

const int iformat_index[33] = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 2,
    3, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 5,
};

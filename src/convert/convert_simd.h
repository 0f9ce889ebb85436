// Processor-specific row converters of the fast paths, each bit-exact to the
// scalar loop it replaces; chosen once from the processor's features.
#pragma once

#include "nzanth.h"

namespace nz {

// Converts one row of `w` pixels.
using RowConverter = void (*)(const unsigned char *src, unsigned char *dst, int w);

enum class RowPath {
    shift,   // the per-format converters (shift decoding), plain loop
    table,   // the table-driven 15/16-bit converter, plain order
};

// The accelerated row for a path and a pair of depths, or null.
RowConverter accelerated_row(RowPath path, int sbpp, int dbpp);

// A palette search with the result of ibestfit_color for count >= 1.
using BestFitSearch = int (*)(const IRGB *palette, int r, int g, int b, int count);
BestFitSearch accelerated_bestfit();

// Instruction-set tiers of the rows, lowest first.
enum class RowTier { none, sse2, ssse3, avx2 };

// The highest tier the processor offers.
RowTier available_row_tier();
// Caps the tier used from now on (tests compare each tier with the scalar
// loops, `none`); the cap starts at the highest tier.
void limit_row_tier(RowTier cap);

} // namespace nz

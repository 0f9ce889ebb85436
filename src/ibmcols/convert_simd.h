// Processor-specific row converters of the fast paths, each bit-exact to the
// scalar loop it replaces; chosen once from the processor's features.
#pragma once

namespace nz {

// Converts one row of `w` pixels.
using RowConverter = void (*)(const unsigned char *src, unsigned char *dst, int w);

enum class RowPath {
    shift,   // the per-format converters (shift decoding), plain loop
    table,   // the table-driven 15/16-bit converter, plain order
};

// The accelerated row for a path and a pair of depths, or null.
RowConverter accelerated_row(RowPath path, int sbpp, int dbpp);

// Tests compare the accelerated rows with the scalar loops: off forces the latter.
void set_accelerated_rows(bool on);

} // namespace nz

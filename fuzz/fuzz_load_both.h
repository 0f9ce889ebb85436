// Loading through both kinds of stream: the library's own memory stream (bulk
// paths) and a host stream driven a byte at a time must give the same picture,
// palette and byte count.
#pragma once

#include "nzanth.h"

#include <cstddef>
#include <cstdint>

// Loads `data` on the memory stream into `pal` and, when the result is at
// most `host_limit` bytes of pixels (or null), again on a host stream; aborts
// when the two differ. Returns the memory stream's picture.
IBITMAP *nz_fuzz_load_both(const std::uint8_t *data, size_t size, IRGB *pal, long long host_limit);

// Same size, depth, key, mode and pixel bytes (nulls equal only to null).
bool nz_fuzz_same(const IBITMAP *a, const IBITMAP *b);

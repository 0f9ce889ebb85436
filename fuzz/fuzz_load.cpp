// Any bytes through the loading front end, always with their real size, on
// both kinds of stream.
#include "fuzz_alloc_cap.h"
#include "fuzz_load_both.h"

#include "core/core.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    nz_fuzz_install_alloc_cap();
    if (size == 0 || size > 0x7FFFFFFF) return 0;   // size 0 would mean a block of unstated length
    IRGB pal[256];
    if (IBITMAP *a = nz_fuzz_load_both(data, size, pal, 4 << 20)) ibitmap_release(a);
    return 0;
}

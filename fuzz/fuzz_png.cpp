// Any bytes that start with the PNG signature through the front end, on the library's
// memory stream and on a host stream (same picture, palette and byte count);
// every picture read is written back and must read back the same.
#include "fuzz_alloc_cap.h"
#include "fuzz_load_both.h"

#include "core/core.h"
#include "codec/codec.h"
#include "codec/png.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    nz_fuzz_install_alloc_cap();
    // Other first bytes go to the other readers, which fuzz_load covers.
    if (size < 8 || size > (1u << 20) || std::memcmp(data, kPngSignature, 8) != 0) return 0;
    const std::vector<unsigned char> file(data, data + size);

    IRGB pal_mem[256];
    IBITMAP *a = nz_fuzz_load_both(file.data(), file.size(), pal_mem, 1LL << 40);
    if (!a) return 0;

    // Round trip through the writer.
    const long long bound = static_cast<long long>(a->w) * a->h * 5 + a->h * 8 + 4096;
    if (bound < (8 << 20)) {
        std::vector<unsigned char> out(static_cast<size_t>(bound));
        ISTREAM s{};
        is_init_mem(&s, out.data(), static_cast<int>(out.size()));
        if (isave_png(&s, a, pal_mem) != 0) std::abort();
        IRGB back_pal[256];
        std::memset(back_pal, 0x5A, sizeof back_pal);   // the unused fourth byte is left as it was
        IBITMAP *r = ipic_load_mem(out.data(), s.pos, back_pal);
        if (!r || !nz_fuzz_same(a, r)) std::abort();
        if (a->bpp == 8 && std::memcmp(back_pal, pal_mem, sizeof back_pal) != 0) std::abort();
        ibitmap_release(r);
    }
    ibitmap_release(a);
    return 0;
}

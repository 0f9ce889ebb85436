// 8-bit pictures built from the input, written as GIF and read back: the
// pixels, the transparent index and the user block must come back.
#include "fuzz_alloc_cap.h"

#include "core/core.h"
#include "codec/codec.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    nz_fuzz_install_alloc_cap();
    if (size < 9) return 0;
    // Width is 1 to 512 and height 1 to 256: the bytes FF 01 give a width of 1 + 511.
    const int w = 1 + (data[0] | (data[1] & 1) << 8), h = 1 + data[2];
    unsigned mask, mode;
    std::memcpy(&mask, data + 4, 4);
    // An odd byte gives mode 0; an even one is repeated in all four bytes, 0x12 becoming
    // 0x12121212.
    mode = data[8] & 1 ? 0u : static_cast<unsigned>(data[8]) * 0x01010101u;
    data += 9;
    size -= 9;
    IBITMAP *bmp = ibitmap_create(w, h, 8);
    if (!bmp) return 0;
    const unsigned char levels = size ? data[0] : 0;   // how many low bits of each index are kept
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            const unsigned char v = size ? data[i % size] : 0;
            // Level 0 keeps all eight bits, 3 the low five (0xFF >> 3 is 0x1F), 7 just one.
            bmp->line[y][x] = static_cast<unsigned char>(v & (0xFF >> (levels & 7)));
        }
    bmp->mask = mask;
    bmp->mode = mode;
    IRGB pal[256];
    for (int i = 0; i < 256; ++i) pal[i] = {static_cast<unsigned char>(i), static_cast<unsigned char>(i ^ 0x55), 0, 0};

    std::vector<unsigned char> out(static_cast<size_t>(w) * h * 2 + 4096);
    ISTREAM s{};
    is_init_mem(&s, out.data(), static_cast<int>(out.size()));
    if (isave_gif(&s, bmp, pal) != 0) std::abort();
    // Zeroed to match the fourth byte of pal, since whole entries are compared below.
    IRGB back[256] = {};
    IBITMAP *r = ipic_load_mem(out.data(), s.pos, back);
    if (!r || r->w != w || r->h != h) std::abort();
    for (int y = 0; y < h; ++y)
        if (std::memcmp(r->line[y], bmp->line[y], static_cast<size_t>(w)) != 0) std::abort();
    if (std::memcmp(back, pal, sizeof pal) != 0) std::abort();

    // The key survives only if the extension is written, which a mode, a user byte or bit 24 of
    // the mask brings about. Mask 5 with mode 0 reads back as 0xFFFF, 0x01000005 as 5, and
    // 0x00020005 unchanged. A low half of 0x8000 or more is negative and means no key.
    const unsigned user = (mask >> 16) & 0xFF;
    const bool v89a = mode != 0 || user != 0 || (mask >> 24) & 1;
    const int transparent = static_cast<std::int16_t>(mask & 0xFFFF);
    const unsigned want_t = v89a && transparent >= 0 ? static_cast<unsigned>(transparent & 0xFF) : 0xFFFFu;
    if (r->mask != (user << 16 | want_t)) std::abort();
    // The mode travels with the user block, so without a user byte it reads back as 0.
    if (r->mode != (user ? mode : 0u)) std::abort();
    ibitmap_release(r);
    ibitmap_release(bmp);
    return 0;
}

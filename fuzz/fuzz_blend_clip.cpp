// The rectangle arithmetic of ibitmap_blend and ibitmap_stretch with any
// coordinates and sizes (INT_MIN to INT_MAX) over small bitmaps: no access
// outside them, no overflow under UBSan, and a refusal (-1) writes nothing.
#include "fuzz_alloc_cap.h"

#include "core/core.h"
#include "convert/blend.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Reader {
    const std::uint8_t *p;
    size_t n;
    // Big-endian, with zeros once the input runs out: the bytes 12 34 (hex) alone give 0x12340000,
    // so a short input still fills every parameter.
    std::uint32_t u32()
    {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | (n ? (--n, *p++) : 0);
        return v;
    }
    // Mostly small values, now and then an extreme one.
    int coord()
    {
        const std::uint32_t v = u32();
        // The top three bits choose the range: 0 gives 0 to 0x1FFFFFFF, 1 the lowest 256 ints, 2
        // the highest 256, and the other five values -24 to 39. Exhausted input therefore yields
        // 0.
        switch (v >> 29) {
        case 0: return static_cast<int>(v);
        case 1: return static_cast<int>(0x80000000u + (v & 0xFF));
        case 2: return static_cast<int>(0x7FFFFFFFu - (v & 0xFF));
        default: return static_cast<int>(v & 0x3F) - 24;
        }
    }
};

// Takes in the padding at the end of each row too, so a refused call that touched nothing but
// padding is still caught.
std::vector<unsigned char> bytes_of(const IBITMAP *b)
{
    return std::vector<unsigned char>(b->pixel, b->pixel + static_cast<size_t>(b->pitch) * b->h);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    static const bool capped = (nz_fuzz_install_alloc_cap(), true);
    (void)capped;
    Reader r{data, size};
    const std::uint32_t shape = r.u32();
    static const int kDepths[] = {8, 15, 16, 24, 32, 12};
    const int bpp = kDepths[(shape & 0xFF) % 6];
    IBITMAP *src = ibitmap_create(1 + (shape >> 8 & 15), 1 + (shape >> 12 & 15), (shape >> 16 & 1) ? 32 : bpp);
    IBITMAP *dst = ibitmap_create(1 + (shape >> 20 & 15), 1 + (shape >> 24 & 15), bpp);
    for (size_t i = 0; i < static_cast<size_t>(src->pitch) * src->h; ++i) src->pixel[i] = static_cast<unsigned char>(i * 37 + shape);
    std::memset(dst->pixel, 0x5A, static_cast<size_t>(dst->pitch) * dst->h);
    const int flags = static_cast<int>(shape >> 27) & (IBLIT_CLIP | IBLIT_MASK | IBLIT_HFLIP | IBLIT_VFLIP | IBLIT_SMOOTH);

    // Separate declarators are evaluated in order, so input bytes map to coordinates the same way
    // under every compiler; reads inside one argument list would not.
    const int dx = r.coord(), dy = r.coord(), sx = r.coord(), sy = r.coord();
    const int w = r.coord(), h = r.coord(), dw = r.coord(), dh = r.coord();
    const std::vector<unsigned char> before = bytes_of(dst);
    // Opacity runs from 0 to 299, past the 8-bit range.
    if (ibitmap_blend(dst, dx, dy, src, sx, sy, w, h, static_cast<int>(r.u32() % 300), flags) == -1 && bytes_of(dst) != before)
        std::abort();
    // Taken anew because a blend that went through may have changed dst.
    const std::vector<unsigned char> middle = bytes_of(dst);
    if (ibitmap_stretch(dst, dx, dy, dw, dh, src, sx, sy, w, h, r.u32(), flags) == -1 && bytes_of(dst) != middle)
        std::abort();
    ibitmap_release(src);
    ibitmap_release(dst);
    return 0;
}

#include "pixel_formats.h"

#include "convert_rows.h"

namespace {

// Weights by component difference d = -255..255, indexed d + 255.
int weight_r[511], weight_g[511], weight_b[511];
bool weights_built = false;

} // namespace

void ibestfit_init(void)
{
    if (weights_built) return;
    for (int d = -255; d <= 255; ++d) {
        weight_r[d + 255] = 900 * d * d;
        weight_g[d + 255] = 3481 * d * d;
        weight_b[d + 255] = 121 * d * d;
    }
    weights_built = true;
}

NZ_API int NZ_CDECL ibestfit_color(const IRGB *palette, int r, int g, int b, int count)
{
    if (!weights_built) ibestfit_init();
    r &= 0xFF; g &= 0xFF; b &= 0xFF;
    int best = 0x7FFFFFFF, found = 0, n = 0;
    // Whole blocks of entries through the SIMD search; the rest below goes on from its result.
    if (count >= nz::kBestFitBlock)
        if (const nz::BestFitSearch search = nz::accelerated_bestfit()) {
            n = count - count % nz::kBestFitBlock;
            found = search(palette, r, g, b, n, &best);
            if (n == count) return found;
        }
    const int *wr = weight_r + 255 - r, *wg = weight_g + 255 - g, *wb = weight_b + 255 - b;
    for (; n < count; ++n) {
        const IRGB &e = palette[n];
        int dist = wg[e.g];
        if (dist >= best) continue;
        dist += wr[e.r];
        if (dist >= best) continue;
        dist += wb[e.b];
        if (dist >= best) continue;
        found = n;
        if (dist == 0) break;
        best = dist;
    }
    return found;
}

int idefault_palette(IRGB *palette)
{
    palette = nz_palette_or_shared(palette);
    for (int n = 0; n < 256; ++n) {
        palette[n].r = static_cast<unsigned char>(((n >> 5) & 7) * 255 / 7);
        palette[n].g = static_cast<unsigned char>(((n >> 2) & 7) * 255 / 7);
        palette[n].b = static_cast<unsigned char>((n & 3) * 85);
    }
    palette[0].r = 255; palette[0].g = 0; palette[0].b = 255;
    palette[255].r = 0; palette[255].g = 0; palette[255].b = 0;
    return 0;
}

unsigned int ipixel_to_argb(unsigned int value, int bpp, int swap, const IRGB *palette)
{
    unsigned int r, g, b, a = 0xFF;
    switch (bpp) {
    case 8: {
        const IRGB &e = nz_palette_or_shared(palette)[value & 0xFF];
        return (value == 0 ? 0u : 0xFF000000u) | e.r << 16 | e.g << 8 | e.b;
    }
    case 15:
        r = iexpand5[(value >> 10) & 31]; g = iexpand5[(value >> 5) & 31]; b = iexpand5[value & 31];
        break;
    case 16:
        r = iexpand5[(value >> 11) & 31]; g = iexpand6[(value >> 5) & 63]; b = iexpand5[value & 31];
        break;
    case 24:
        r = (value >> 16) & 0xFF; g = (value >> 8) & 0xFF; b = value & 0xFF;
        break;
    case 32:
        a = value >> 24; r = (value >> 16) & 0xFF; g = (value >> 8) & 0xFF; b = value & 0xFF;
        break;
    default:
        return 0;
    }
    if (swap) { const unsigned int t = r; r = b; b = t; }
    return a << 24 | r << 16 | g << 8 | b;
}

#include "pixel_formats.h"

#include "convert_rows.h"
#include "pixel_traits.h"

namespace {

// Distances weigh each component difference by the square of its share of
// luminance (0.30, 0.59, 0.11, in hundredths). The largest distance,
// (900 + 3481 + 121) * 255 * 255, fits a signed 32-bit int.
constexpr int kWeightRed = 30 * 30, kWeightGreen = 59 * 59, kWeightBlue = 11 * 11;

// Weights by component difference d = -255..255, indexed d + 255. Built when
// compiling: no first call builds them, so none can race.
struct Weights {
    int r[511], g[511], b[511];
};

constexpr Weights make_weights()
{
    Weights w{};
    for (int d = -255; d <= 255; ++d) {
        w.r[d + 255] = kWeightRed * d * d;
        w.g[d + 255] = kWeightGreen * d * d;
        w.b[d + 255] = kWeightBlue * d * d;
    }
    return w;
}

constexpr Weights kWeights = make_weights();

} // namespace

NZ_API int NZ_CDECL ibestfit_color(const IRGB *palette, int r, int g, int b, int count)
{
    r &= 0xFF; g &= 0xFF; b &= 0xFF;
    int best = 0x7FFFFFFF, found = 0, n = 0;
    // Whole blocks of entries through the SIMD search; the rest below goes on from its result.
    if (count >= nz::kBestFitBlock)
        if (const nz::BestFitSearch search = nz::accelerated_bestfit()) {
            n = count - count % nz::kBestFitBlock;
            found = search(palette, r, g, b, n, &best);
            if (n == count) return found;
        }
    const int *wr = kWeights.r + 255 - r, *wg = kWeights.g + 255 - g, *wb = kWeights.b + 255 - b;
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
    unsigned int argb = 0;
    nz::with_argb_source(bpp, nz_palette_or_shared(palette), [&](auto s) {
        nz::Argb c = s.decode(value);
        // The exchange does not apply to palette colours.
        if (swap && bpp != 8) c = nz::ordered<true>(c);
        argb = nz::encode_argb8888(c);
    });
    return argb;
}

// Pixels and peer set-up shared by the blend and stretch benchmarks.
#pragma once

#include "core/core.h"

#include <SDL.h>
#include <pixman.h>
#if NZ_BENCH_ALLEGRO
#  define ALLEGRO_NO_MAGIC_MAIN
#  include <allegro.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace bench {

// 32-bit pixels with straight alpha: 40% clear, 40% opaque, the rest partial
// (a sprite's edges and shadows).
inline std::vector<std::uint32_t> sprite_pixels(int w, int h, unsigned seed)
{
    std::vector<std::uint32_t> px(static_cast<size_t>(w) * h);
    std::mt19937 rng(seed);
    for (auto &p : px) {
        const unsigned k = rng() % 10;
        // k is 0 to 9: 0 to 3 give alpha 0, 4 to 7 give 255, and 8 or 9 draw a random alpha, which
        // may itself be 0 or 255.
        const std::uint32_t a = k < 4 ? 0 : k < 8 ? 255 : rng() % 256;
        p = a << 24 | (rng() & 0xFFFFFF);
    }
    return px;
}

// `px` must hold at least w * h values. Rows are copied one by one through `line`, so padding
// between bitmap rows does not matter.
inline void fill_bitmap(IBITMAP *b, const std::vector<std::uint32_t> &px)
{
    for (int y = 0; y < b->h; ++y) std::memcpy(b->line[y], &px[static_cast<size_t>(y) * b->w], static_cast<size_t>(b->w) * 4);
}

// SDL's pitch is in bytes and may exceed w * 4, so the destination steps by pitch and the source
// by width.
inline void fill_surface(SDL_Surface *s, const std::vector<std::uint32_t> &px)
{
    for (int y = 0; y < s->h; ++y)
        std::memcpy(static_cast<unsigned char *>(s->pixels) + static_cast<size_t>(y) * s->pitch,
                    &px[static_cast<size_t>(y) * s->w], static_cast<size_t>(s->w) * 4);
}

#if NZ_BENCH_ALLEGRO
inline bool allegro_started()
{
    // The function-local static runs install_allegro once; later calls reuse the result, even a
    // failure.
    static const bool started = install_allegro(SYSTEM_NONE, &errno, atexit) == 0;
    return started;
}
#endif

inline Uint32 sdl_format(int bpp, bool alpha)
{
    // `alpha` matters only for 32 bits; 16 is RGB565 either way.
    return bpp == 16 ? SDL_PIXELFORMAT_RGB565 : alpha ? SDL_PIXELFORMAT_ARGB8888 : SDL_PIXELFORMAT_RGB888;
}

} // namespace bench

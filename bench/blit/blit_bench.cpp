// Plain and colour-keyed blits, 8 to 32 bits, one full frame and many 64x64
// sprites, through the built-in routines, every accelerated routine, per-row
// memcpy, SDL2 and Allegro 4, in one run. ratios.py turns the output into ratios.
#include "core/core.h"
#include "x86/x86.h"

#include <benchmark/benchmark.h>

#include <SDL.h>
#define ALLEGRO_NO_MAGIC_MAIN
#include <allegro.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

// One sprite iteration covers 64 * 64 * 256 = 1,048,576 pixels, about half of a 1920x1080 frame.
constexpr int kSprite = 64, kSpritesPerFrame = 256;

// The key every peer can use: Allegro's fixed mask colours.
unsigned key_of(int bpp)
{
    // 24 and 32 bits share one key. make_pixels therefore leaves the top byte of 32-bit pixels at
    // zero, so that a keyed pixel is the same number at both depths.
    switch (bpp) {
    case 8: return MASK_COLOR_8;
    case 16: return MASK_COLOR_16;
    default: return MASK_COLOR_24;
    }
}

// Rows of key runs and opaque runs (1 to 24 pixels each), about half keyed.
std::vector<unsigned char> make_pixels(int w, int h, int bpp, unsigned seed)
{
    const int pb = bpp / 8;
    std::vector<unsigned char> px(static_cast<size_t>(w) * h * pb);
    std::mt19937 rng(seed);
    const unsigned key = key_of(bpp);
    for (int y = 0; y < h; ++y) {
        // Each row starts at random with a keyed or an opaque run, and the two kinds then
        // alternate, so run edges do not line up from row to row.
        bool keyed = rng() & 1;
        for (int x = 0; x < w;) {
            // The length is 1 to 24; the inner loop also stops at the row end, so a run never
            // spills into the next row.
            int run = 1 + static_cast<int>(rng() % 24);
            for (; run > 0 && x < w; --run, ++x) {
                // A keyed run keeps v = key and skips the redraw loop. An opaque run redraws until
                // v differs from the key, so no opaque pixel is keyed by accident. The range is (1
                // << bpp) - 1, for example 255 at 8 bits; 32 bits is handled apart because
                // shifting a 32-bit value by 32 is undefined.
                unsigned v = key;
                while (!keyed && v == key) v = rng() & (bpp == 32 ? 0xFFFFFFu : (1u << bpp) - 1);
                // Copies the low `pb` bytes of v, which relies on a little-endian machine: at 24
                // bits 0x123456 is stored as 56 34 12.
                std::memcpy(&px[(static_cast<size_t>(y) * w + x) * pb], &v, pb);
            }
            keyed = !keyed;
        }
    }
    return px;
}

// The input of one benchmark row, with source and destination at the same depth. `pixels` has no
// row padding, so row y starts at y * sw * bpp / 8. Each run copies it into its own bitmap, except
// run_memcpy, which reads it directly.
struct Scene {
    int bpp, sw, sh;   // source size
    int dw, dh;        // destination size
    std::vector<unsigned char> pixels;
    std::vector<std::pair<int, int>> spots;   // top-left corners of the blits of one iteration
};

// One full-frame blit, or sprites at many positions on a frame of dw x dh
// (1920x1080 leaves the frame in the last-level cache, 640x480 in the second level).
Scene make_scene(int bpp, bool sprites, int dw, int dh)
{
    // A full-frame scene has a source as large as its destination; a sprite scene has one 64x64
    // source drawn at many places.
    Scene s{bpp, sprites ? kSprite : dw, sprites ? kSprite : dh, dw, dh, {}, {}};
    // The seed depends on the depth alone, so both sprite scenes of one depth draw the same sprite
    // and differ only in frame size and positions.
    s.pixels = make_pixels(s.sw, s.sh, bpp, 77u + bpp);
    if (!sprites) {
        s.spots.push_back({0, 0});
    } else {
        // Positions leave room for a whole sprite: on 640x480, x is at most 575 and y at most 415,
        // so the last pixel touched is at 639, 479. run_memcpy does no clipping and depends on
        // this.
        std::mt19937 rng(5);
        for (int i = 0; i < kSpritesPerFrame; ++i)
            s.spots.push_back({static_cast<int>(rng() % (dw - kSprite)),
                               static_cast<int>(rng() % (dh - kSprite))});
    }
    return s;
}

void finish(benchmark::State &state, const Scene &s)
{
    // Bytes of source covered, whether or not a keyed pixel is skipped, so plain and keyed rows
    // share one scale. A 1080p frame at 32 bits counts 8,294,400 per iteration.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * s.sw * s.sh * (s.bpp / 8) *
                            static_cast<int64_t>(s.spots.size()));
}

// ---- nzanth -------------------------------------------------------------

// `slot_fn` null: the slots as they are after `setup` (built-in or chosen).
void run_nzanth(benchmark::State &state, const Scene &s, bool keyed, const std::function<void()> &setup)
{
    IBITMAP *src = ibitmap_create(s.sw, s.sh, s.bpp);
    IBITMAP *dst = ibitmap_create(s.dw, s.dh, s.bpp);
    const int rowbytes = s.sw * (s.bpp / 8);
    for (int y = 0; y < s.sh; ++y) std::memcpy(src->line[y], &s.pixels[static_cast<size_t>(y) * rowbytes], rowbytes);
    std::memset(dst->pixel, 0x40, static_cast<size_t>(dst->pitch) * dst->h);
    // Clears the four slots before `setup` fills any of them. The slots outlast a single run, so
    // without this a routine set by an earlier benchmark could be measured under the wrong name.
    for (int t = 0; t <= 3; ++t) ibitmap_funcset(t, nullptr);
    setup();
    // The key is passed to every blit, but IBLIT_MASK is set only for the keyed rows.
    const int flags = IBLIT_CLIP | (keyed ? IBLIT_MASK : 0);
    const unsigned key = key_of(s.bpp);
    for (auto _ : state) {
        for (const auto &p : s.spots) ibitmap_blit(dst, p.first, p.second, src, 0, 0, s.sw, s.sh, key, flags);
        benchmark::DoNotOptimize(dst->pixel);
        benchmark::ClobberMemory();
    }
    // Clears the slots again, so nothing chosen here stays in place for later blits.
    for (int t = 0; t <= 3; ++t) ibitmap_funcset(t, nullptr);
    ibitmap_release(src);
    ibitmap_release(dst);
    finish(state, s);
}

void run_memcpy(benchmark::State &state, const Scene &s)
{
    // The destination has no row padding. At 32 bits on a 1920-wide frame, spot (10, 2) starts at
    // byte 2 * 7680 + 40 = 15400.
    const int pb = s.bpp / 8, rowbytes = s.sw * pb, pitch = s.dw * pb;
    std::vector<unsigned char> dst(static_cast<size_t>(pitch) * s.dh, 0x40);
    for (auto _ : state) {
        for (const auto &p : s.spots)
            for (int y = 0; y < s.sh; ++y)
                std::memcpy(&dst[static_cast<size_t>(p.second + y) * pitch + p.first * pb],
                            &s.pixels[static_cast<size_t>(y) * rowbytes], rowbytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    finish(state, s);
}

// ---- SDL2 ---------------------------------------------------------------

Uint32 sdl_format(int bpp)
{
    // The 32-bit format has no alpha channel, so the top byte takes no part in the blit. Source
    // and destination use the same format, so no conversion is timed.
    switch (bpp) {
    case 8: return SDL_PIXELFORMAT_INDEX8;
    case 16: return SDL_PIXELFORMAT_RGB565;
    case 24: return SDL_PIXELFORMAT_RGB24;
    default: return SDL_PIXELFORMAT_RGB888;
    }
}

// How SDL treats the key: not at all, as a colour key tested while blitting, or as a colour key
// with the source run-length encoded.
enum class SdlKey { None, ColorKey, Rle };

void run_sdl(benchmark::State &state, const Scene &s, SdlKey mode)
{
    SDL_Surface *src = SDL_CreateRGBSurfaceWithFormat(0, s.sw, s.sh, s.bpp, sdl_format(s.bpp));
    SDL_Surface *dst = SDL_CreateRGBSurfaceWithFormat(0, s.dw, s.dh, s.bpp, sdl_format(s.bpp));
    // SkipWithError reports the row as failed, and returning here keeps null surfaces away from
    // the code below.
    if (!src || !dst) { state.SkipWithError(SDL_GetError()); return; }
    if (s.bpp == 8) {
        // One palette for both: SDL then copies the indices unchanged.
        SDL_Palette *pal = SDL_AllocPalette(256);
        SDL_Color colors[256];
        for (int i = 0; i < 256; ++i) colors[i] = {Uint8(i), Uint8(255 - i), Uint8(i * 7), 255};
        SDL_SetPaletteColors(pal, colors, 0, 256);
        SDL_SetSurfacePalette(src, pal);
        SDL_SetSurfacePalette(dst, pal);
        // Each surface took its own reference in SDL_SetSurfacePalette, so this drops only the
        // local one and the palette lives until both surfaces are freed.
        SDL_FreePalette(pal);
    }
    SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
    const int rowbytes = s.sw * (s.bpp / 8);
    for (int y = 0; y < s.sh; ++y)
        std::memcpy(static_cast<unsigned char *>(src->pixels) + static_cast<size_t>(y) * src->pitch,
                    &s.pixels[static_cast<size_t>(y) * rowbytes], rowbytes);
    if (mode != SdlKey::None) SDL_SetColorKey(src, SDL_TRUE, key_of(s.bpp));
    // SDL encodes an RLE surface at its first blit, after which the pixels may not be touched
    // without a lock. The rows are therefore copied in first, and the encoding falls inside the
    // first iteration.
    if (mode == SdlKey::Rle) SDL_SetSurfaceRLE(src, 1);
    for (auto _ : state) {
        for (const auto &p : s.spots) {
            // Built anew for each blit because SDL_BlitSurface overwrites it with the clipped
            // rectangle.
            SDL_Rect r{p.first, p.second, s.sw, s.sh};
            SDL_BlitSurface(src, nullptr, dst, &r);
        }
        benchmark::DoNotOptimize(dst->pixels);
        benchmark::ClobberMemory();
    }
    SDL_FreeSurface(src);
    SDL_FreeSurface(dst);
    finish(state, s);
}

// ---- Allegro 4 ----------------------------------------------------------

void run_allegro(benchmark::State &state, const Scene &s)
{
    // Allegro is installed once for the process; later runs reuse the stored result.
    static const bool started = install_allegro(SYSTEM_NONE, &errno, atexit) == 0;
    if (!started) { state.SkipWithError("install_allegro failed"); return; }
    BITMAP *src = create_bitmap_ex(s.bpp, s.sw, s.sh);
    BITMAP *dst = create_bitmap_ex(s.bpp, s.dw, s.dh);
    const int rowbytes = s.sw * (s.bpp / 8);
    for (int y = 0; y < s.sh; ++y) std::memcpy(src->line[y], &s.pixels[static_cast<size_t>(y) * rowbytes], rowbytes);
    clear_to_color(dst, 0x40);
    for (auto _ : state) {
        // masked_blit takes no key argument: it skips Allegro's fixed mask colour for the depth,
        // the value key_of returns.
        for (const auto &p : s.spots) masked_blit(src, dst, 0, 0, p.first, p.second, s.sw, s.sh);
        benchmark::DoNotOptimize(dst->line[0]);
        benchmark::ClobberMemory();
    }
    destroy_bitmap(src);
    destroy_bitmap(dst);
    finish(state, s);
}

// ---- registration -------------------------------------------------------

void slot(int type, void *fn) { ibitmap_funcset(type, fn); }

void register_all()
{
    static std::vector<Scene> scenes;   // kept alive for the run
    // The 8192x4096 32-bit frame (128 MiB each way) is far beyond the last-level
    // cache: the case the streaming stores of the SSE copy exist for.
    struct Kind { const char *name; bool sprites; int dw, dh; bool only32; };
    // Three layouts run at each depth and the largest one only at 32 bits, which makes 3 * 4 + 1 =
    // 13 scenes. Their source pixels all stay in memory for the whole run.
    const Kind kinds[] = {{"frame1080", false, 1920, 1080, false}, {"sprite64_on1080", true, 1920, 1080, false},
                          {"sprite64_on480", true, 640, 480, false}, {"frame8192x4096", false, 8192, 4096, true}};
    // Room for 4 depths times 4 kinds, 16, more than the 13 used. The lambdas keep pointers to the
    // elements, so the vector must never reallocate; a fifth depth needs a larger factor.
    scenes.reserve(4 * std::size(kinds));
    for (int bpp : {8, 16, 24, 32}) {
        for (const Kind &k : kinds) {
            if (k.only32 && bpp != 32) continue;
            scenes.push_back(make_scene(bpp, k.sprites, k.dw, k.dh));
            const Scene *s = &scenes.back();
            const std::string tail = "/" + std::to_string(bpp) + "/" + k.name;
            auto add = [&](const std::string &name, std::function<void(benchmark::State &)> fn) {
                benchmark::RegisterBenchmark(name.c_str(), [fn](benchmark::State &st) { fn(st); })
                    ->Unit(benchmark::kMicrosecond);
            };
            const auto nothing = [] {};
            const auto chosen = [] { x86_choose_blitter(); };
            // A routine together with the slot it belongs in. The pointer is stored as void *
            // because that is what ibitmap_funcset takes, so nothing checks that the function's
            // signature fits the slot.
            struct Routine { const char *name; int type; void *fn; };
            const Routine plain[] = {
                {"iblit_386", IBITMAP_SLOT_BLIT, reinterpret_cast<void *>(iblit_386)},
                {"iblit_mmx", IBITMAP_SLOT_BLIT, reinterpret_cast<void *>(iblit_mmx)},
                {"iblit_sse", IBITMAP_SLOT_BLIT, reinterpret_cast<void *>(iblit_sse)},
            };
            const Routine keyed[] = {
                {"iblit_mask_mmx", IBITMAP_SLOT_MASK, reinterpret_cast<void *>(iblit_mask_mmx)},
                {"iblit_mask_sse", IBITMAP_SLOT_MASK, reinterpret_cast<void *>(iblit_mask_sse)},
                {"iblit_mask_mix", IBITMAP_SLOT_MASK, reinterpret_cast<void *>(iblit_mask_mix)},
                {"iblit_mask_xmm", IBITMAP_SLOT_MASK, reinterpret_cast<void *>(iblit_mask_xmm)},
            };

            add("plain/builtin" + tail, [s, nothing](benchmark::State &st) { run_nzanth(st, *s, false, nothing); });
            add("plain/chosen" + tail, [s, chosen](benchmark::State &st) { run_nzanth(st, *s, false, chosen); });
            // `r` is captured by value, in the inner lambda too: the table is local to this pass
            // of the loop and is gone when the benchmark runs.
            for (const Routine &r : plain)
                add(std::string("plain/") + r.name + tail,
                    [s, r](benchmark::State &st) { run_nzanth(st, *s, false, [r] { slot(r.type, r.fn); }); });
            add("plain/memcpy_rows" + tail, [s](benchmark::State &st) { run_memcpy(st, *s); });
            add("plain/sdl_blit" + tail, [s](benchmark::State &st) { run_sdl(st, *s, SdlKey::None); });

            add("keyed/builtin" + tail, [s, nothing](benchmark::State &st) { run_nzanth(st, *s, true, nothing); });
            add("keyed/chosen" + tail, [s, chosen](benchmark::State &st) { run_nzanth(st, *s, true, chosen); });
            for (const Routine &r : keyed)
                add(std::string("keyed/") + r.name + tail,
                    [s, r](benchmark::State &st) { run_nzanth(st, *s, true, [r] { slot(r.type, r.fn); }); });
            add("keyed/sdl_colorkey" + tail, [s](benchmark::State &st) { run_sdl(st, *s, SdlKey::ColorKey); });
            add("keyed/sdl_rle" + tail, [s](benchmark::State &st) { run_sdl(st, *s, SdlKey::Rle); });
            add("keyed/allegro_masked_blit" + tail, [s](benchmark::State &st) { run_allegro(st, *s); });
        }
    }
}

// Runs register_all during static initialisation, so the benchmarks exist before main looks for
// them.
const int registered = (register_all(), 0);

} // namespace

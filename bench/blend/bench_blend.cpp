// Alpha blending of a 32-bit straight-alpha source, 32 -> 32 and 32 -> 16, one
// 1080p frame and 256 sprites of 64x64 on a 1080p frame: nzanth's chosen tier
// and its scalar rows, SDL_BlitSurface (SDL_BLENDMODE_BLEND), Allegro 4
// draw_trans_sprite (alpha blender) and pixman OVER (premultiplied source: a
// speed reference with other arithmetic), in one run.
#include "peers.h"

#include "convert/blend.h"
#include "common/cpu_features.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <utility>

namespace {

using bench::sprite_pixels;

// One workload shared by the peers. `pixels` holds sw * sh values with no row padding, and `spots`
// lists the top-left corner of each blend done in one iteration. The runs take it by const
// reference, so every peer reads the same input.
struct Scene {
    int dbpp, sw, sh, dw, dh;
    std::vector<std::uint32_t> pixels;
    std::vector<std::pair<int, int>> spots;
};

// The seeds are fixed and do not depend on `dbpp`, so the 32-bit and 16-bit rows blend the same
// pixels at the same places.
Scene make_scene(int dbpp, bool sprites)
{
    Scene s{dbpp, sprites ? 64 : 1920, sprites ? 64 : 1080, 1920, 1080, {}, {}};
    s.pixels = sprite_pixels(s.sw, s.sh, 7);
    if (!sprites) s.spots.push_back({0, 0});
    std::mt19937 rng(5);
    // The remainders keep each sprite wholly inside the frame: x is at most 1855 and 1855 + 64 =
    // 1919, y is at most 1015 and 1015 + 64 = 1079.
    for (int i = 0; sprites && i < 256; ++i)
        s.spots.push_back({static_cast<int>(rng() % (s.dw - 64)), static_cast<int>(rng() % (s.dh - 64))});
    return s;
}

void finish(benchmark::State &state, const Scene &s)
{
    // Items are source pixels blended, clear ones included: 1920 * 1080 = 2,073,600 per iteration
    // for the frame, 64 * 64 * 256 = 1,048,576 for the sprites.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * s.sw * s.sh * static_cast<int64_t>(s.spots.size()));
}

void run_nzanth(benchmark::State &state, const Scene &s, unsigned features)
{
    IBITMAP *src = ibitmap_create(s.sw, s.sh, 32), *dst = ibitmap_create(s.dw, s.dh, s.dbpp);
    bench::fill_bitmap(src, s.pixels);
    // Filled once, before timing. Later iterations blend over the result of earlier ones, so the
    // destination values drift while the source alpha, and with it the mix of cases, stays the
    // same.
    std::memset(dst->pixel, 0x40, static_cast<size_t>(dst->pitch) * dst->h);
    nz_cpu_mask(features);
    for (auto _ : state) {
        for (const auto &p : s.spots) ibitmap_blend(dst, p.first, p.second, src, 0, 0, s.sw, s.sh, 255, IBLIT_CLIP);
        benchmark::DoNotOptimize(dst->pixel);
        benchmark::ClobberMemory();
    }
    // The mask is given no bitmap or handle, so it outlives this run. Putting back kCpuAll keeps a
    // restricted tier from leaking into the benchmarks that follow.
    nz_cpu_mask(kCpuAll);
    ibitmap_release(src);
    ibitmap_release(dst);
    finish(state, s);
}

void run_sdl(benchmark::State &state, const Scene &s)
{
    SDL_Surface *src = SDL_CreateRGBSurfaceWithFormat(0, s.sw, s.sh, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Surface *dst = SDL_CreateRGBSurfaceWithFormat(0, s.dw, s.dh, s.dbpp, bench::sdl_format(s.dbpp, false));
    bench::fill_surface(src, s.pixels);
    std::memset(dst->pixels, 0x40, static_cast<size_t>(dst->pitch) * dst->h);
    SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_BLEND);
    for (auto _ : state) {
        for (const auto &p : s.spots) {
            // SDL_BlitSurface writes the clipped rectangle back through its last argument, so each
            // blit gets a fresh one.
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

#if NZ_BENCH_ALLEGRO
void run_allegro(benchmark::State &state, const Scene &s)
{
    if (!bench::allegro_started()) { state.SkipWithError("install_allegro failed"); return; }
    BITMAP *src = create_bitmap_ex(32, s.sw, s.sh), *dst = create_bitmap_ex(s.dbpp, s.dw, s.dh);
    for (int y = 0; y < s.sh; ++y) std::memcpy(src->line[y], &s.pixels[static_cast<size_t>(y) * s.sw], static_cast<size_t>(s.sw) * 4);
    clear_to_color(dst, 0x40);
    // Makes draw_trans_sprite take the alpha from each 32-bit source pixel instead of one global
    // level. It has to be set before the loop.
    set_alpha_blender();
    for (auto _ : state) {
        for (const auto &p : s.spots) draw_trans_sprite(dst, src, p.first, p.second);
        benchmark::DoNotOptimize(dst->line[0]);
        benchmark::ClobberMemory();
    }
    destroy_bitmap(src);
    destroy_bitmap(dst);
    finish(state, s);
}
#endif

void run_pixman(benchmark::State &state, const Scene &s)
{
    // OVER expects colours already multiplied by alpha. The scene is const and shared with the
    // other peers, so the conversion works on a copy and stays outside the timed loop.
    std::vector<std::uint32_t> pre(s.pixels);
    for (auto &p : pre) {
        const std::uint32_t a = p >> 24;
        // Adding 127 rounds to nearest: c = 200, a = 128 gives 25727 / 255 = 100. With a = 255 the
        // colour comes back unchanged, with a = 0 it becomes 0.
        const auto m = [a](std::uint32_t c) { return (c * a + 127) / 255; };
        p = a << 24 | m(p >> 16 & 255) << 16 | m(p >> 8 & 255) << 8 | m(p & 255);
    }
    // Row size in bytes, rounded up to the multiple of 4 that pixman needs, as its buffers are
    // made of 32-bit words. At 16 bits 1920 * 2 = 3840 is already one; a width of 3 would go from
    // 6 to 8.
    const int dpitch = (s.dw * (s.dbpp / 8) + 3) & ~3;
    std::vector<std::uint32_t> dbuf(static_cast<size_t>(dpitch / 4) * s.dh, 0x40404040u);
    pixman_image_t *src = pixman_image_create_bits(PIXMAN_a8r8g8b8, s.sw, s.sh, pre.data(), s.sw * 4);
    pixman_image_t *dst = pixman_image_create_bits(s.dbpp == 16 ? PIXMAN_r5g6b5 : PIXMAN_x8r8g8b8, s.dw, s.dh, dbuf.data(), dpitch);
    for (auto _ : state) {
        for (const auto &p : s.spots)
            pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, p.first, p.second, s.sw, s.sh);
        benchmark::DoNotOptimize(dbuf.data());
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    finish(state, s);
}

void register_all()
{
    static std::vector<Scene> scenes;
    // The lambdas below keep pointers to elements, so the vector must not reallocate. Two depths
    // times two layouts make exactly 4; raise this with any new scene. The vector is static
    // because the benchmarks run after this function has returned.
    scenes.reserve(4);
    for (const int dbpp : {32, 16})
        for (const bool sprites : {false, true}) {
            scenes.push_back(make_scene(dbpp, sprites));
            const Scene *s = &scenes.back();
            const std::string tail = "/32to" + std::to_string(dbpp) + (sprites ? "/sprite64_on1080" : "/frame1080");
            const auto add = [&](const std::string &who, std::function<void(benchmark::State &)> fn) {
                benchmark::RegisterBenchmark(("blend/" + who + tail).c_str(), [fn](benchmark::State &st) { fn(st); })
                    ->Unit(benchmark::kMicrosecond);
            };
            add("nzanth", [s](benchmark::State &st) { run_nzanth(st, *s, kCpuAll); });
            add("nzanth_sse2", [s](benchmark::State &st) { run_nzanth(st, *s, kCpuSse2); });
            add("nzanth_scalar", [s](benchmark::State &st) { run_nzanth(st, *s, 0u); });
            add("sdl_blend", [s](benchmark::State &st) { run_sdl(st, *s); });
#if NZ_BENCH_ALLEGRO
            add("allegro_draw_trans_sprite", [s](benchmark::State &st) { run_allegro(st, *s); });
#endif
            add("pixman_over", [s](benchmark::State &st) { run_pixman(st, *s); });
        }
}

// The initialiser runs register_all during static initialisation, so the benchmarks are registered
// before main starts. The comma expression only supplies a value to store.
const int registered = (register_all(), 0);

} // namespace

// Scaled blits at 32 bits: nearest 320x240 -> 1280x960 (a whole factor) and
// 1920x1080 -> 1280x720 against SDL_BlitScaled and Allegro 4 stretch_blit;
// bilinear on the same sizes against SDL_SoftStretchLinear and pixman with
// PIXMAN_FILTER_BILINEAR; one run.
#include "peers.h"

#include "convert/blend.h"
#include "common/cpu_features.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <string>

namespace {

// One scaling job: source size, destination size and sw * sh source pixels without row padding.
// The runs only read it, so all peers scale the same picture.
struct Case {
    int sw, sh, dw, dh;
    std::vector<std::uint32_t> pixels;
};

void finish(benchmark::State &state, const Case &c)
{
    // Items are destination pixels, unlike the blend benchmark, which counts source pixels: 1280 *
    // 960 = 1,228,800 per iteration when enlarging, 1280 * 720 = 921,600 when shrinking.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * c.dw * c.dh);
}

// `flags` picks the filter: the registrations pass 0 for the nearest rows and IBLIT_SMOOTH for the
// bilinear ones. `features` limits the CPU tiers during the loop and is reset to kCpuAll
// afterwards, so the next benchmark starts unrestricted.
void run_nzanth(benchmark::State &state, const Case &c, int flags, unsigned features)
{
    IBITMAP *src = ibitmap_create(c.sw, c.sh, 32), *dst = ibitmap_create(c.dw, c.dh, 32);
    bench::fill_bitmap(src, c.pixels);
    nz_cpu_mask(features);
    for (auto _ : state) {
        ibitmap_stretch(dst, 0, 0, c.dw, c.dh, src, 0, 0, c.sw, c.sh, 0, flags);
        benchmark::DoNotOptimize(dst->pixel);
        benchmark::ClobberMemory();
    }
    nz_cpu_mask(kCpuAll);
    ibitmap_release(src);
    ibitmap_release(dst);
    finish(state, c);
}

void run_sdl(benchmark::State &state, const Case &c, bool linear)
{
    SDL_Surface *src = SDL_CreateRGBSurfaceWithFormat(0, c.sw, c.sh, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Surface *dst = SDL_CreateRGBSurfaceWithFormat(0, c.dw, c.dh, 32, SDL_PIXELFORMAT_ARGB8888);
    bench::fill_surface(src, c.pixels);
    // SDL turns blending on by default for a surface with an alpha channel. Without this line
    // SDL_BlitScaled would blend the pixels instead of copying them, which is different work from
    // the other peers.
    SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
    SDL_Rect sr{0, 0, c.sw, c.sh}, dr{0, 0, c.dw, c.dh};
    for (auto _ : state) {
        // SDL_BlitScaled may write the clipped rectangle back, so each iteration passes a copy and
        // `dr` stays as set.
        SDL_Rect d = dr;
        const int rc = linear ? SDL_SoftStretchLinear(src, &sr, dst, &d) : SDL_BlitScaled(src, &sr, dst, &d);
        // Leaving by break rather than return lets the surfaces below still be freed.
        if (rc) { state.SkipWithError(SDL_GetError()); break; }
        benchmark::DoNotOptimize(dst->pixels);
        benchmark::ClobberMemory();
    }
    SDL_FreeSurface(src);
    SDL_FreeSurface(dst);
    finish(state, c);
}

#if NZ_BENCH_ALLEGRO
void run_allegro(benchmark::State &state, const Case &c)
{
    if (!bench::allegro_started()) { state.SkipWithError("install_allegro failed"); return; }
    BITMAP *src = create_bitmap_ex(32, c.sw, c.sh), *dst = create_bitmap_ex(32, c.dw, c.dh);
    for (int y = 0; y < c.sh; ++y) std::memcpy(src->line[y], &c.pixels[static_cast<size_t>(y) * c.sw], static_cast<size_t>(c.sw) * 4);
    for (auto _ : state) {
        // The source bitmap comes first here, the reverse of ibitmap_stretch above.
        stretch_blit(src, dst, 0, 0, c.sw, c.sh, 0, 0, c.dw, c.dh);
        benchmark::DoNotOptimize(dst->line[0]);
        benchmark::ClobberMemory();
    }
    destroy_bitmap(src);
    destroy_bitmap(dst);
    finish(state, c);
}
#endif

void run_pixman(benchmark::State &state, const Case &c)
{
    // pixman takes a non-const pixel pointer, so it gets its own copy of the shared, const source.
    std::vector<std::uint32_t> sbuf(c.pixels), dbuf(static_cast<size_t>(c.dw) * c.dh);
    pixman_image_t *src = pixman_image_create_bits(PIXMAN_a8r8g8b8, c.sw, c.sh, sbuf.data(), c.sw * 4);
    pixman_image_t *dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, c.dw, c.dh, dbuf.data(), c.dw * 4);
    pixman_transform_t t;
    // The transform maps destination coordinates back to the source, hence source size over
    // destination size: 320 / 1280 = 0.25, or 16384 in 16.16 fixed point, and 1920 / 1280 = 1.5,
    // or 98304. The inverse ratio would scale the wrong way.
    pixman_transform_init_scale(&t, pixman_double_to_fixed(static_cast<double>(c.sw) / c.dw),
                                pixman_double_to_fixed(static_cast<double>(c.sh) / c.dh));
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    // Bilinear samples at the border reach outside the picture. At 0.25 the centre of destination
    // column 0 falls on source x = 0.125, between the centres of columns -1 and 0. PAD repeats the
    // edge pixel there; the default would mix in transparent black.
    pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, c.dw, c.dh);
        benchmark::DoNotOptimize(dbuf.data());
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    finish(state, c);
}

void register_all()
{
    static std::vector<Case> cases;
    // One slot for each row of `sizes`. The lambdas hold pointers to the elements, so a
    // reallocation would leave them dangling; a third size needs a larger reserve.
    cases.reserve(2);
    // Each row is source width, source height, destination width, destination height: a factor of
    // 4 up, then 1.5 down.
    const int sizes[][4] = {{320, 240, 1280, 960}, {1920, 1080, 1280, 720}};
    for (const auto &z : sizes) {
        cases.push_back({z[0], z[1], z[2], z[3], bench::sprite_pixels(z[0], z[1], 3)});
        const Case *c = &cases.back();
        const std::string tail = "/" + std::to_string(z[0]) + "x" + std::to_string(z[1]) + "_to_" +
                                 std::to_string(z[2]) + "x" + std::to_string(z[3]);
        const auto add = [&](const std::string &name, std::function<void(benchmark::State &)> fn) {
            benchmark::RegisterBenchmark((name + tail).c_str(), [fn](benchmark::State &st) { fn(st); })
                ->Unit(benchmark::kMicrosecond);
        };
        add("nearest/nzanth", [c](benchmark::State &st) { run_nzanth(st, *c, 0, kCpuAll); });
        add("nearest/sdl_blitscaled", [c](benchmark::State &st) { run_sdl(st, *c, false); });
#if NZ_BENCH_ALLEGRO
        add("nearest/allegro_stretch_blit", [c](benchmark::State &st) { run_allegro(st, *c); });
#endif
        add("bilinear/nzanth", [c](benchmark::State &st) { run_nzanth(st, *c, IBLIT_SMOOTH, kCpuAll); });
        add("bilinear/nzanth_scalar", [c](benchmark::State &st) { run_nzanth(st, *c, IBLIT_SMOOTH, 0u); });
        add("bilinear/sdl_softstretchlinear", [c](benchmark::State &st) { run_sdl(st, *c, true); });
        add("bilinear/pixman_bilinear", [c](benchmark::State &st) { run_pixman(st, *c); });
    }
}

// Registers the benchmarks during static initialisation, before main runs them.
const int registered = (register_all(), 0);

} // namespace

// Conversions between depths on a 1920 x 1080 picture, side by side with
// pixman (composite with the SRC operator) and SDL2 (SDL_ConvertPixels, or a
// surface blit for indexed sources); dithering in Mpix/s; the palette search.
#include "core/core.h"
#include "convert/convert.h"
#include "convert/palette_build.h"
#include "common/cpu_features.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <pixman.h>
#include <stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <random>
#include <vector>

namespace {

// Times pixel-depth conversions, dithering and nearest-colour lookup. At start-up register_all
// walks the pair table and registers, for each pair, the library's run and its two peers. Each
// conversion run builds its own seeded source and destination, so all contenders read identical
// bytes. Setup stays outside the timed loop, and the pixel total is reported after it. Names and
// kernel numbers are tied to their tables by position, so a change to one table has to be matched
// in the other.
constexpr int kW = 1920, kH = 1080;

struct Pair {
    int sbpp, dbpp;
    // pixman names a format from the high bits of the word down, SDL names its 24-bit formats by
    // byte order in memory. That is why r8g8b8 is paired with BGR24: both put blue first on a
    // little-endian host.
    pixman_format_code_t spix, dpix;
    Uint32 ssdl, dsdl;
};

// The library's layouts on a little-endian host: 24 bits are B, G, R in memory.
const Pair kPairs[] = {
    {16, 32, PIXMAN_r5g6b5, PIXMAN_x8r8g8b8, SDL_PIXELFORMAT_RGB565, SDL_PIXELFORMAT_XRGB8888},
    {15, 24, PIXMAN_x1r5g5b5, PIXMAN_r8g8b8, SDL_PIXELFORMAT_RGB555, SDL_PIXELFORMAT_BGR24},
    {32, 16, PIXMAN_x8r8g8b8, PIXMAN_r5g6b5, SDL_PIXELFORMAT_XRGB8888, SDL_PIXELFORMAT_RGB565},
    {32, 24, PIXMAN_x8r8g8b8, PIXMAN_r8g8b8, SDL_PIXELFORMAT_XRGB8888, SDL_PIXELFORMAT_BGR24},
    {24, 32, PIXMAN_r8g8b8, PIXMAN_x8r8g8b8, SDL_PIXELFORMAT_BGR24, SDL_PIXELFORMAT_XRGB8888},
    {8, 32, PIXMAN_c8, PIXMAN_x8r8g8b8, SDL_PIXELFORMAT_INDEX8, SDL_PIXELFORMAT_XRGB8888},
};

// Owns both bitmaps and releases them in the destructor. A copy would release them a second time,
// so the benchmarks keep one as a local for the whole run.
struct Pictures {
    IBITMAP *src, *dst;
    IRGB pal[256];
    explicit Pictures(const Pair &p, int w = kW, int h = kH)
        : src(ibitmap_create(w, h, p.sbpp)), dst(ibitmap_create(w, h, p.dbpp))
    {
        // The fixed seed gives every contender and every run the same source. The loop covers
        // pitch * h bytes, so any row padding is filled as well.
        std::mt19937 rng(1);
        for (int i = 0; i < src->pitch * h; ++i) src->pixel[i] = static_cast<unsigned char>(rng());
        idefault_palette(pal);
    }
    ~Pictures()
    {
        ibitmap_release(src);
        ibitmap_release(dst);
    }
};

void set_pixels(benchmark::State &state, int w, int h)
{
    // The cast makes the product 64-bit. One iteration at 1920 x 1080 counts 2,073,600 pixels, and
    // the iteration count is read once the timed loop is over.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(w) * h);
}

void BM_nzanth(benchmark::State &state, Pair p, int flags, unsigned features)
{
    Pictures pic(p);
    // The mask outlives this function, so it is set before the loop and put back to kCpuAll after
    // it. Without the reset, later benchmarks would run with the reduced feature set.
    nz_cpu_mask(features);
    for (auto _ : state) {
        iconvert_blit(pic.dst, 0, 0, pic.src, 0, 0, kW, kH, pic.pal, flags);
        benchmark::ClobberMemory();
    }
    nz_cpu_mask(kCpuAll);
    set_pixels(state, kW, kH);
}

void BM_pixman(benchmark::State &state, Pair p)
{
    Pictures pic(p);
    // The pixman images wrap the pixels of pic without owning them. They are unreferenced below
    // while pic is still alive, and pic then frees the memory.
    pixman_image_t *s = pixman_image_create_bits(p.spix, kW, kH, reinterpret_cast<uint32_t *>(pic.src->pixel), pic.src->pitch);
    pixman_image_t *d = pixman_image_create_bits(p.dpix, kW, kH, reinterpret_cast<uint32_t *>(pic.dst->pixel), pic.dst->pitch);
    // pixman keeps the pointer to this table, not a copy, so it has to live until the last
    // composite. It therefore sits at function scope and not inside the if.
    pixman_indexed_t indexed{};
    if (p.sbpp == 8) {
        // Packs each entry as opaque A, R, G, B from the high byte down: r = 1, g = 2, b = 3
        // becomes 0xFF010203.
        for (int i = 0; i < 256; ++i)
            indexed.rgba[i] = 0xFF000000u | pic.pal[i].r << 16 | pic.pal[i].g << 8 | pic.pal[i].b;
        pixman_image_set_indexed(s, &indexed);
    }
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, kW, kH);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(s);
    pixman_image_unref(d);
    set_pixels(state, kW, kH);
}

void BM_sdl(benchmark::State &state, Pair p)
{
    Pictures pic(p);
    if (p.sbpp == 8) {
        // SDL_ConvertPixels takes no palette: indexed pictures go through a surface blit.
        SDL_Surface *s = SDL_CreateRGBSurfaceWithFormatFrom(pic.src->pixel, kW, kH, 8, pic.src->pitch, p.ssdl);
        SDL_Surface *d = SDL_CreateRGBSurfaceWithFormatFrom(pic.dst->pixel, kW, kH, 32, pic.dst->pitch, p.dsdl);
        SDL_Color colors[256];
        for (int i = 0; i < 256; ++i) colors[i] = {pic.pal[i].r, pic.pal[i].g, pic.pal[i].b, 255};
        SDL_SetPaletteColors(s->format->palette, colors, 0, 256);
        SDL_Rect r{0, 0, kW, kH};
        for (auto _ : state) {
            // SDL_LowerBlit does no clipping, so both rectangles must already lie inside their
            // surfaces. They do: both start at 0, 0 and have the full picture size.
            SDL_Rect dr = r;
            SDL_LowerBlit(s, &r, d, &dr);
            benchmark::ClobberMemory();
        }
        // These surfaces were made from existing pixels, so freeing them leaves the pixel memory
        // to pic.
        SDL_FreeSurface(s);
        SDL_FreeSurface(d);
    } else {
        for (auto _ : state) {
            SDL_ConvertPixels(kW, kH, p.ssdl, pic.src->pixel, pic.src->pitch, p.dsdl, pic.dst->pixel, pic.dst->pitch);
            benchmark::ClobberMemory();
        }
    }
    set_pixels(state, kW, kH);
}

void BM_dither(benchmark::State &state, int dbpp, int kernel)
{
    constexpr int w = 1024, h = 768;
    // Pictures reads only the two depths of the pair, so the pixman and SDL formats can stay zero.
    Pictures pic(Pair{24, dbpp, {}, {}, 0, 0}, w, h);
    // The work buffer grows with the width, 48 * (1024 + 6) = 49,440 bytes here. It is allocated
    // once, ahead of the loop, and its size is passed along with it.
    std::vector<unsigned char> work(48 * (w + 6));
    for (auto _ : state) {
        iconvert_dither(pic.dst, 0, 0, pic.src, 0, 0, w, h, pic.pal, 0, kernel, work.data(), static_cast<int>(work.size()));
        benchmark::ClobberMemory();
    }
    set_pixels(state, w, h);
}

// A photo-like 24-bit picture (bench/data/make.sh) dithered to 8 bits with the
// 256-colour palette the palette builder fits to it: the colours spread as in
// a real picture, unlike random pixels against the default palette.
void BM_dither_photo(benchmark::State &state, int kernel)
{
    int w = 0, h = 0, n = 0;
    const char *path = NZ_BENCH_DATA "/photo_plasma.jpg";
    // The last argument makes stb_image return three channels whatever the file holds; n only
    // receives the file's own count.
    unsigned char *rgb = stbi_load(path, &w, &h, &n, 3);
    if (!rgb) {
        std::fprintf(stderr, "bench_conversions: cannot read %s\n", path);
        std::exit(1);
    }
    IBITMAP *src = ibitmap_create(w, h, 24), *dst = ibitmap_create(w, h, 8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // stb_image packs its rows without padding, so the offset follows from w alone: with w
            // = 100, pixel (5, 2) starts at (200 + 5) * 3 = 615. The bitmap side goes through
            // line[y], which respects its pitch.
            const unsigned char *p = rgb + (static_cast<size_t>(y) * w + x) * 3;
            unsigned char *q = src->line[y] + x * 3;
            q[0] = p[2], q[1] = p[1], q[2] = p[0];   // B, G, R in memory
        }
    stbi_image_free(rgb);
    IRGB pal[256];
    // The palette is fitted before the loop, so only the dithering is timed.
    ipalette_build(src, nullptr, 0, pal, 256);
    std::vector<unsigned char> work(48 * (w + 6));
    for (auto _ : state) {
        iconvert_dither(dst, 0, 0, src, 0, 0, w, h, pal, 0, kernel, work.data(), static_cast<int>(work.size()));
        benchmark::ClobberMemory();
    }
    ibitmap_release(src);
    ibitmap_release(dst);
    set_pixels(state, w, h);
}

void BM_bestfit(benchmark::State &state)
{
    IRGB pal[256];
    idefault_palette(pal);
    std::mt19937 rng(2);
    std::vector<unsigned> colours(4096);
    for (unsigned &c : colours) c = rng();
    // The colours are drawn beforehand to keep the generator out of the timing. Masking with 4095
    // works because 4096 is a power of two: index 4096 wraps to 0.
    size_t i = 0;
    for (auto _ : state) {
        const unsigned c = colours[i++ & 4095];
        // Takes the three low bytes and drops the top one: 0x00123456 is passed as 0x56, 0x34,
        // 0x12. DoNotOptimize keeps the otherwise unused result from being removed.
        benchmark::DoNotOptimize(ibestfit_color(pal, c & 255, (c >> 8) & 255, (c >> 16) & 255, 256));
    }
    state.SetItemsProcessed(state.iterations());
}

// Finds the index by pointer subtraction, so p must refer to an element of kPairs itself, never to
// a copy. The names follow the order of that table: &kPairs[2] gives "8888_to_565".
const char *pair_name(const Pair &p)
{
    static const char *names[] = {"565_to_8888", "555_to_888", "8888_to_565", "8888_to_888", "888_to_8888", "8_to_8888"};
    return names[&p - kPairs];
}

int register_all()
{
    // Bound by reference because pair_name needs the element's address. The benchmarks receive the
    // pair by value.
    for (const Pair &p : kPairs) {
        const std::string n = pair_name(p);
        benchmark::RegisterBenchmark(("convert/" + n + "/nzanth").c_str(), BM_nzanth, p, 0, kCpuAll)->Unit(benchmark::kMillisecond);
        if (p.sbpp == 15 || p.sbpp == 16)
            benchmark::RegisterBenchmark(("convert/" + n + "/nzanth_notable").c_str(), BM_nzanth, p, ICONV_NOTABLE, kCpuAll)
                ->Unit(benchmark::kMillisecond);
        if (p.sbpp == 8)   // what a processor without AVX-512 VBMI gets
            benchmark::RegisterBenchmark(("convert/" + n + "/nzanth_sse2").c_str(), BM_nzanth, p, 0, kCpuSse2 | kCpuSsse3 | kCpuAvx2)
                ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("convert/" + n + "/pixman").c_str(), BM_pixman, p)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("convert/" + n + "/sdl2").c_str(), BM_sdl, p)->Unit(benchmark::kMillisecond);
    }
    // The position of a name here is the kernel number handed to iconvert_dither, so reordering
    // the list would mislabel the results.
    const char *kernels[] = {"floyd", "burkes", "stucki"};
    for (int dbpp : {8, 16})
        for (int k = 0; k < 3; ++k)
            benchmark::RegisterBenchmark(("dither/24_to_" + std::to_string(dbpp) + "/" + kernels[k]).c_str(), BM_dither, dbpp, k)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();   // the dithering may run on threads of its own
    for (int k = 0; k < 3; ++k)
        benchmark::RegisterBenchmark((std::string("dither/photo_own_palette/") + kernels[k]).c_str(), BM_dither_photo, k)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    benchmark::RegisterBenchmark("bestfit/default_palette", BM_bestfit);
    return 0;
}

// The initialiser exists for its side effect: registration happens during static initialisation.
// kPairs is defined above it in the same file and is ready by then.
const int registered = register_all();

} // namespace

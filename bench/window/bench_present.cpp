// Frames per second presenting a 640x480 frame scaled to 1280x960: idraw2dc
// through the SDL2 module (renderer, streaming texture; on the software
// renderer the doubling is done while the texture is written), and
// SDL_BlitScaled into a plain SDL window's surface as the peer (the software
// path). Both push the frame to the window system. SDL_VIDEODRIVER picks the
// display (offscreen when unset; x11 under Xvfb shows the X cost).
#include "core/core.h"
#include "window/window.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>

namespace {

void fill_random(IBITMAP *b)
{
    std::mt19937 rng(7);
    for (int i = 0; i < b->pitch * b->h; ++i) b->pixel[i] = static_cast<unsigned char>(rng());
}

void count_frames(benchmark::State &state)
{
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_idraw2dc(benchmark::State &state)
{
    const int bpp = static_cast<int>(state.range(0));
    if (iWinCreate(640, 480, "bench", 0) != 0) {
        state.SkipWithError("no window");
        return;
    }
    iWinSizeClient(1280, 960);
    while (iWinMessage()) {
    }
    IBITMAP *frame = ibitmap_create(640, 480, bpp);
    fill_random(frame);
    void *dc = iWinGetDC();
    for (auto _ : state) {
        benchmark::DoNotOptimize(idraw2dc(dc, 0, 0, 1280, 960, frame, 0, 0, 640, 480));
        iWinMessage();
    }
    count_frames(state);
    iWinReleaseDC();
    iWinClose();
    ibitmap_release(frame);
}

void BM_SDL_BlitScaled(benchmark::State &state)
{
    const int bpp = static_cast<int>(state.range(0));
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");   // the same presentation path as the layer's
    SDL_Window *win = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 ? SDL_CreateWindow("peer", 0, 0, 1280, 960, 0) : nullptr;
    if (!win) {
        state.SkipWithError("no window");
        return;
    }
    const Uint32 format = bpp == 32 ? SDL_PIXELFORMAT_RGB888 : SDL_PIXELFORMAT_RGB565;
    SDL_Surface *frame = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, bpp, format);
    std::mt19937 rng(7);
    auto *p = static_cast<unsigned char *>(frame->pixels);
    for (int i = 0; i < frame->pitch * frame->h; ++i) p[i] = static_cast<unsigned char>(rng());
    SDL_Rect all = {0, 0, 1280, 960};
    for (auto _ : state) {
        SDL_Surface *screen = SDL_GetWindowSurface(win);
        SDL_BlitScaled(frame, nullptr, screen, &all);
        SDL_UpdateWindowSurface(win);
        SDL_PumpEvents();
    }
    count_frames(state);
    SDL_FreeSurface(frame);
    SDL_DestroyWindow(win);
}

BENCHMARK(BM_idraw2dc)->Arg(32)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SDL_BlitScaled)->Arg(32)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// Chosen before the first window: SDL picks its driver once.
const int kDriverChosen = setenv("SDL_VIDEODRIVER", "offscreen", 0);

} // namespace

// Presents a known frame and keeps it on screen while a screenshot is taken:
// writes the expected client image (expected.ppm) and the client's place on
// the screen (place.txt), then pumps until the file "taken" appears.
#include "core/core.h"
#include "win32_probe.h"
#include "window/window.h"

#if NZ_SHOT_SDL2
#include <SDL.h>
#endif

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

unsigned colour(int x, int y)
{
    // Bands that show orientation and scaling at a glance, plus a fine checker.
    const unsigned r = static_cast<unsigned>(x * 255 / 319), g = static_cast<unsigned>(y * 255 / 199);
    const unsigned b = ((x / 8 + y / 8) & 1) ? 0xFF : 0x00;
    return r << 16 | g << 8 | b;
}

bool exists(const char *path)
{
    if (FILE *f = std::fopen(path, "rb")) {
        std::fclose(f);
        return true;
    }
    return false;
}

} // namespace

int main()
{
    if (iWinCreate(640, 480, "nzanth screenshot", 0) != 0) {
        // Say why, so a failure on a loaded test machine can be told from a fault.
#if NZ_SHOT_SDL2
        std::fprintf(stderr, "window creation failed: %s\n", SDL_GetError());
#else
        std::fprintf(stderr, "window creation failed\n");
#endif
        return 2;
    }
    iWinSizeClient(640, 400);
    HWND hwnd = static_cast<HWND>(iWinHandle());

    IBITMAP *frame = ibitmap_create(320, 200, 32);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) reinterpret_cast<unsigned *>(frame->line[y])[x] = colour(x, y);

    FILE *ppm = std::fopen("expected.ppm", "wb");
    if (!ppm) return 3;
    std::fprintf(ppm, "P6\n640 400\n255\n");
    std::vector<unsigned char> row(640 * 3);
    for (int y = 0; y < 400; ++y) {
        for (int x = 0; x < 640; ++x) {
            const unsigned c = colour(x / 2, y / 2);
            row[x * 3] = static_cast<unsigned char>(c >> 16);
            row[x * 3 + 1] = static_cast<unsigned char>(c >> 8);
            row[x * 3 + 2] = static_cast<unsigned char>(c);
        }
        std::fwrite(row.data(), 1, row.size(), ppm);
    }
    std::fclose(ppm);

    bool placed = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!exists("taken") && std::chrono::steady_clock::now() < end) {
        while (iWinMessage()) {
        }
        idraw2dc(iWinGetDC(), 0, 0, 640, 400, frame, 0, 0, 320, 200);
        if (!placed) {
            // Announce the place once a frame has been on screen for a moment.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            POINT p = {0, 0};
            ClientToScreen(hwnd, &p);
            FILE *f = std::fopen("place.tmp", "w");
            if (!f) return 3;
            std::fprintf(f, "%ld %ld\n", static_cast<long>(p.x), static_cast<long>(p.y));
            std::fclose(f);
            std::rename("place.tmp", "place.txt");
            placed = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    iWinReleaseDC();
    iWinClose();
    ibitmap_release(frame);
    return exists("taken") ? 0 : 4;
}

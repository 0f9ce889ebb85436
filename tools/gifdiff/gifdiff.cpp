// Writes the same seeded pictures with one build of the library into a folder,
// so that two builds' GIF files can be compared byte for byte (compare.sh).
//   gifdiff LIBRARY FOLDER COUNT
#include "nzanth_loader.h"

#include <cstdio>
#include <random>
#include <string>
#include <vector>

// Builds COUNT pictures from fixed seeds and has the loaded library save each as a numbered GIF in
// FOLDER. Each picture draws its size, pixel pattern, row layout, header values and palette from
// one generator, so the order of the draws is part of the result: adding or moving one changes
// what follows it. The bitmap handed over is a hand-filled IBITMAP that points into local vectors.
// The exit code is 2 for wrong arguments, 1 for a library that fails to load or for failed writes,
// and 0 otherwise.
int main(int argc, char **argv)
{
    if (argc != 4) return 2;
    nz_library nz;
    if (nz_load_library(&nz, argv[1]) != 0) {
        std::fprintf(stderr, "%s\n", nz.error);
        return 1;
    }
    const int count = std::atoi(argv[3]);
    int failed = 0;
    for (int n = 0; n < count; ++n) {
        // Seeding per picture keeps picture n the same whatever COUNT is. The standard fixes the
        // output of mt19937, and pick uses a plain remainder because std::uniform_int_distribution
        // may differ between standard libraries.
        std::mt19937 rng(1000 + n);
        auto pick = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
        int w, h;
        switch (n % 5) {
        case 0: w = pick(1, 8); h = pick(1, 8); break;
        case 1: w = pick(1, 64); h = pick(1, 64); break;
        case 4: w = pick(200, 420); h = pick(150, 400); break;   // several table resets
        default: w = pick(1, 300); h = pick(1, 300); break;
        }
        const int colours = pick(2, 256);
        const int kind = pick(0, 4);
        const int pad = pick(0, 3) * 4;
        // Rows are rounded up to four bytes and then padded: w = 5 with pad = 4 gives 8 + 4 = 12.
        // The unused bytes hold 0xEE.
        const int pitch = (w + 3) / 4 * 4 + pad;
        std::vector<unsigned char> pixels(static_cast<size_t>(pitch) * h, 0xEE);
        std::vector<unsigned char *> lines(h);
        const bool reversed = pick(0, 3) == 0;
        // A reversed picture stores its top row last, so rows are found correctly only through
        // line[], not by stepping from pixel.
        for (int y = 0; y < h; ++y) lines[y] = pixels.data() + static_cast<size_t>(reversed ? h - 1 - y : y) * pitch;
        int run_left = 0, run_value = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int v;
                switch (kind) {
                case 0: v = static_cast<int>(rng() % colours); break;                         // noise
                case 1: v = ((x / 9 + y / 7) % colours) ^ (rng() % 53 == 0); break;           // smooth bands, grain
                case 2:                                                                       // runs
                    // The pixel that draws the length is not counted in it, so a draw of 5 gives 6
                    // equal pixels. Runs carry on across row ends.
                    if (run_left-- <= 0) {
                        run_left = pick(1, 40);
                        run_value = static_cast<int>(rng() % colours);
                    }
                    v = run_value;
                    break;
                case 3: v = (rng() % 4 == 0) ? static_cast<int>(rng() % colours) : colours - 1; break;
                default: v = static_cast<int>((x * x + y * 3) % colours); break;
                }
                lines[y][x] = static_cast<unsigned char>(v % colours);
            }
        IBITMAP b{};
        b.w = w;
        b.h = h;
        b.bpp = 8;
        b.pitch = pitch;
        b.pixel = pixels.data();
        b.line = lines.data();
        // Transparency or none, user flag byte, the 89a writer bit, user values.
        const unsigned transparent = pick(0, 1) ? 0xFFFFu : static_cast<unsigned>(pick(0, 255));
        const unsigned user = pick(0, 2) == 0 ? static_cast<unsigned>(pick(1, 255)) : 0u;
        const unsigned writer = pick(0, 2) == 0 ? 1u : 0u;
        // Transparent 7, user 5 and writer 1 give 0x01050007.
        b.mask = transparent | user << 16 | writer << 24;
        b.mode = pick(0, 2) == 0 ? rng() : 0u;
        std::vector<IRGB> pal(256);
        for (IRGB &c : pal) c = {static_cast<unsigned char>(rng()), static_cast<unsigned char>(rng()), static_cast<unsigned char>(rng()), 0};
        const std::string name = std::string(argv[2]) + "/" + std::to_string(n) + ".gif";
        const int r = nz.isave_gif_file(name.c_str(), &b, pick(0, 4) == 0 ? nullptr : pal.data());
        if (r != 0) ++failed;
    }
    // A write that cannot happen is refused.
    IBITMAP one{};
    unsigned char px = 1, *row = &px;
    one.w = one.h = 1;
    one.bpp = 8;
    one.pitch = 4;
    one.pixel = &px;
    one.line = &row;
    std::printf("%d pictures, %d failed writes, missing folder gives %d\n", count, failed,
                nz.isave_gif_file("/nonexistent-folder/x.gif", &one, nullptr));
    nz_unload_library(&nz);
    return failed != 0;
}

// The cell search of the dithering gives ibestfit_color's answer for every
// colour: palettes that crowd many entries into one cell, repeat colours (ties
// go to the lowest index), spread evenly, or hold a few entries; with cells
// listed as met, and with all listed up front the way threads share them; by
// one channel at a time and, where the build has SSE2, by lanes.
#include "convert/convert.h"
#include "convert/nearest_colour.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

struct PaletteCase {
    const char *name;
    int count;
    void (*fill)(IRGB *pal, std::mt19937 &rng);
};

void random_colours(IRGB *pal, std::mt19937 &rng)
{
    for (int i = 0; i < 256; ++i) pal[i] = {static_cast<unsigned char>(rng()), static_cast<unsigned char>(rng()),
                                            static_cast<unsigned char>(rng()), 0};
}

const PaletteCase kPalettes[] = {
    {"random", 256, random_colours},
    {"random, 17 entries", 17, random_colours},
    {"one entry", 1, random_colours},
    {"default", 256, [](IRGB *pal, std::mt19937 &) { idefault_palette(pal); }},
    {"crowded in one corner", 256,
     [](IRGB *pal, std::mt19937 &rng) {
         for (int i = 0; i < 256; ++i)
             pal[i] = {static_cast<unsigned char>(rng() % 8), static_cast<unsigned char>(rng() % 4),
                       static_cast<unsigned char>(rng() % 8), 0};
     }},
    {"64 colours, each four times", 256,
     [](IRGB *pal, std::mt19937 &rng) {
         for (int i = 0; i < 256; ++i) {
             const unsigned v = rng();
             pal[i] = {static_cast<unsigned char>((v & 3) * 85), static_cast<unsigned char>((v >> 2 & 3) * 85),
                       static_cast<unsigned char>((v >> 4 & 3) * 85), 0};
         }
     }},
    {"grey ramp", 256,
     [](IRGB *pal, std::mt19937 &) {
         for (int i = 0; i < 256; ++i) pal[i] = {static_cast<unsigned char>(i), static_cast<unsigned char>(i),
                                                 static_cast<unsigned char>(i), 0};
     }},
    {"one colour", 256,
     [](IRGB *pal, std::mt19937 &) {
         for (int i = 0; i < 256; ++i) pal[i] = {200, 10, 90, 0};
     }},
};

// Both sides of every cell edge, and values between.
std::vector<int> channel_values()
{
    std::vector<int> v;
    for (int c = 0; c < 256; ++c)
        if (c % 16 == 0 || c % 16 == 15 || c % 7 == 3) v.push_back(c);
    return v;
}

TEST(NearestColour, SameAnswerAsBestFitForEveryPaletteShape)
{
    const std::vector<int> values = channel_values();
    std::mt19937 rng(9);
    for (const PaletteCase &p : kPalettes)
        for (bool shared : {false, true}) {
            SCOPED_TRACE(std::string(p.name) + (shared ? ", listed up front" : ", listed as met"));
            IRGB pal[256];
            p.fill(pal, rng);
            auto search = std::make_unique<nz::NearestColour>(pal, p.count);
            if (shared) {
                nz::NearestColour::Sharing sharing;
                search->share_begin();
                search->list_shared(sharing);
            }
            int wrong = 0;
            for (int r : values)
                for (int g : values)
                    for (int b : values) {
                        const int want = ibestfit_color(pal, r, g, b, p.count);
                        if (search->find(r, g, b) != want && ++wrong <= 5)
                            ADD_FAILURE() << "colour " << r << "," << g << "," << b;
#if defined(__SSE2__)
                        const __m128i lanes = _mm_setr_epi16(static_cast<short>(r), static_cast<short>(g),
                                                             static_cast<short>(b), 0, 0, 0, 0, 0);
                        if (static_cast<int>(search->find_entry_lanes(lanes) >> 24) != want && ++wrong <= 5)
                            ADD_FAILURE() << "colour " << r << "," << g << "," << b << " by lanes";
#endif
                    }
            EXPECT_EQ(wrong, 0);
        }
}

} // namespace

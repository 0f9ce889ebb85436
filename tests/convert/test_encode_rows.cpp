// Whole rows in the byte layouts of picture files, against the reference
// model's exact decoding pixel by pixel.
#include "convert_fixture.h"
#include "convert/convert.h"
#include "reference_model.h"

#include <vector>

namespace {

// Checks the row encoder against the reference model for five source depths, three byte layouts
// and both red-blue exchange settings, then checks the null palette and the refused inputs. For
// each pixel the first test reads the stored value back, decodes it with the model into expected
// alpha, red, green and blue, and compares these with the bytes written. The second test changes
// the shared palette in place, so it saves the entries first and puts them back after the call.
struct Want {
    unsigned a, r, g, b;
};

Want expected(int bpp, std::uint32_t v, const IRGB *pal, bool swap)
{
    const ref::Rgb c = ref::decode_exact(bpp, v, pal);
    // Only a 32-bit pixel carries its own alpha, in the top byte. An 8-bit pixel has alpha 0 at
    // index 0 and 255 at any other index; the remaining depths are opaque.
    Want w{bpp == 32 ? v >> 24 : bpp == 8 && v == 0 ? 0u : 255u, unsigned(c.r), unsigned(c.g), unsigned(c.b)};
    // Palette colours are not exchanged, so an 8-bit row must come out the same for either
    // setting.
    if (swap && bpp != 8) std::swap(w.r, w.b);
    return w;
}

TEST(EncodeFileRow, EveryDepthLayoutAndExchange)
{
    std::mt19937 rng(77);
    std::vector<IRGB> pal(256);
    for (IRGB &e : pal) e = IRGB{static_cast<unsigned char>(rng()), static_cast<unsigned char>(rng()), static_cast<unsigned char>(rng()), 0};
    const int w = 37;
    for (int bpp : {8, 15, 16, 24, 32}) {
        Bitmap src = make_random(w, 2, bpp, rng);
        ref::put(src.get(), 3, 1, 0);   // index 0 reads as transparent
        for (IFileRow layout : {IFileRow::bgr888, IFileRow::bgra8888, IFileRow::le555})
            for (int swap : {0, 1}) {
                const int bytes = layout == IFileRow::bgr888 ? 3 : layout == IFileRow::bgra8888 ? 4 : 2;
                std::vector<unsigned char> out(static_cast<size_t>(w * bytes + 1), 0xA5);
                ASSERT_EQ(iconvert_file_row(src->line[1], bpp, w, pal.data(), swap, layout, out.data()), w * bytes);
                EXPECT_EQ(out.back(), 0xA5) << "written past the row";
                for (int x = 0; x < w; ++x) {
                    const Want c = expected(bpp, ref::get(src.get(), x, 1), pal.data(), swap != 0);
                    const unsigned char *p = out.data() + x * bytes;
                    if (layout == IFileRow::le555) {
                        // Keeps the top five bits of each channel, red highest: 255, 128, 8 become
                        // 31, 16, 1, and the word is 0x7C00 | 0x0200 | 1 = 0x7E01.
                        const unsigned word = (c.r >> 3) << 10 | (c.g >> 3) << 5 | c.b >> 3;
                        ASSERT_EQ(p[0] | p[1] << 8, word) << "bpp " << bpp << " x " << x << " swap " << swap;
                    } else {
                        ASSERT_EQ(p[0], c.b) << "bpp " << bpp << " x " << x << " swap " << swap;
                        ASSERT_EQ(p[1], c.g);
                        ASSERT_EQ(p[2], c.r);
                        if (bytes == 4) {
                            ASSERT_EQ(p[3], c.a) << "bpp " << bpp << " x " << x;
                        }
                    }
                }
            }
    }
}

TEST(EncodeFileRow, NullPaletteIsTheSharedOneAndOtherDepthsWriteNothing)
{
    IRGB saved[256];
    std::memcpy(saved, ishared_palette, sizeof saved);
    ishared_palette[7] = IRGB{10, 20, 30, 0};
    const unsigned char index = 7;
    unsigned char out[4] = {0, 0, 0, 0};
    EXPECT_EQ(iconvert_file_row(&index, 8, 1, nullptr, 1, IFileRow::bgra8888, out), 4);
    EXPECT_EQ(out[0], 30);
    EXPECT_EQ(out[2], 10);
    EXPECT_EQ(out[3], 255);
    std::memcpy(ishared_palette, saved, sizeof saved);

    const unsigned char pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    unsigned char untouched[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    for (int bpp : {0, 1, 12, 31, 33})
        EXPECT_EQ(iconvert_file_row(pixels, bpp, 2, nullptr, 0, IFileRow::bgr888, untouched), 0) << bpp;
    // Zero width returns 0 even at a supported depth.
    EXPECT_EQ(iconvert_file_row(pixels, 24, 0, nullptr, 0, IFileRow::bgr888, untouched), 0);
    for (unsigned char b : untouched) EXPECT_EQ(b, 9);
}

} // namespace

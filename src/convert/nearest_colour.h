// Nearest palette entry for many colours against one palette, with the same
// answer as ibestfit_color: least weighted squared distance, lowest index on ties.
// The cube of colours is cut into cells; a cell keeps the entries that can be
// nearest to some colour in it, so a colour is compared with those only. Cells
// are listed when first met: 16-wide cells from the list of the 32-wide cell
// they lie in, which comes from the whole palette.
#pragma once

#include "convert.h"

#include <cstdint>

namespace nz {

class NearestColour {
public:
    NearestColour(const IRGB *palette, int count);

    // r, g, b in 0..255.
    int find(int r, int g, int b)
    {
        const int cell = (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4);
        if (fine_.size[cell] == kUnbuilt) build_fine(cell);
        const int n = fine_.size[cell];
        if (n == kEveryEntry) return ibestfit_color(pal_, r, g, b, count_);
        const unsigned char *list = fine_.pool + fine_.start[cell];
        // Every candidate in full: the comparison compiles to a conditional
        // move, not a branch the data decides.
        int best = 0x7FFFFFFF, found = list[0];
        for (int i = 0; i < n; ++i) {
            const IRGB &e = pal_[list[i]];
            const int dr = e.r - r, dg = e.g - g, db = e.b - b;
            const int dist = kRed * dr * dr + kGreen * dg * dg + kBlue * db * db;
            const bool nearer = dist < best;   // strictly: an equal distance keeps the lower index
            best = nearer ? dist : best;
            found = nearer ? list[i] : found;
        }
        return found;
    }

    // The best-fit weights (the squares of each channel's share of luminance in hundredths).
    static constexpr int kRed = 30 * 30, kGreen = 59 * 59, kBlue = 11 * 11;

private:
    static constexpr std::uint16_t kUnbuilt = 0xFFFF, kEveryEntry = 0xFFFE;

    // Cells of one size: each one's candidates, in palette order, in a shared pool.
    template <int Cells, int Pool> struct Level {
        std::uint16_t start[Cells];
        std::uint16_t size[Cells];
        int used;
        unsigned char pool[Pool];
    };

    void build_fine(int cell);
    void build_coarse(int cell);
    template <class L>
    void keep(L &level, int cell, int r0, int g0, int b0, int side, const unsigned char *from, int n);

    const IRGB *pal_;
    int count_;
    unsigned char all_[256];   // the entries, repeated colours left out (they never win)
    int distinct_ = 0;
    Level<512, 16384> coarse_;
    Level<4096, 49152> fine_;
};

} // namespace nz

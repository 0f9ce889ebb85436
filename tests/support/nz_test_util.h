// Small helpers shared by the test suites.
#pragma once

#include "nzanth.h"

#include <cstdint>
#include <random>
#include <vector>

// A bitmap released at scope end.
struct BitmapPtr {
    IBITMAP *p = nullptr;
    explicit BitmapPtr(IBITMAP *b) : p(b) {}
    BitmapPtr(const BitmapPtr &) = delete;
    BitmapPtr &operator=(const BitmapPtr &) = delete;
    ~BitmapPtr();
    IBITMAP *operator->() const { return p; }
    IBITMAP *get() const { return p; }
};

// Fills every byte of the bitmap's buffer (padding included) from `rng`.
void nz_fill_random(IBITMAP *bmp, std::mt19937 &rng);

// The bytes of the pixel area of a bitmap, row by row, without padding.
std::vector<unsigned char> nz_pixels(const IBITMAP *bmp);
